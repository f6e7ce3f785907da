// Which numbers of a range are taken, and each taken one's place among them: two bits per
// number, so the millions of free inode slots of a large volume cost next to nothing.
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

namespace quarnel::ext {

class SlotIndex {
 public:
  void reset(std::uint64_t count) {
    words_.assign((count + 63) / 64, 0);
    ranks_.clear();
  }
  std::uint64_t capacity() const { return words_.size() * 64; }
  void take(std::uint64_t n) { words_[n / 64] |= std::uint64_t{1} << (n % 64); }
  bool taken(std::uint64_t n) const {
    return n < capacity() && (words_[n / 64] >> (n % 64) & 1) != 0;
  }
  // After the last take: makes place() answer.
  void seal() {
    ranks_.resize(words_.size());
    std::uint64_t r = 0;
    for (std::size_t i = 0; i < words_.size(); ++i) {
      ranks_[i] = r;
      r += static_cast<std::uint64_t>(std::popcount(words_[i]));
    }
  }
  // How many taken numbers lie below n.
  std::uint64_t place(std::uint64_t n) const {
    const std::uint64_t below = words_[n / 64] & ((std::uint64_t{1} << (n % 64)) - 1);
    return ranks_[n / 64] + static_cast<std::uint64_t>(std::popcount(below));
  }

 private:
  std::vector<std::uint64_t> words_;
  std::vector<std::uint64_t> ranks_;
};

}  // namespace quarnel::ext
