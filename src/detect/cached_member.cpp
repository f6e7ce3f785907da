/*
 * Serves a member's sectors to detection through a cache of eight-sector blocks keyed by block
 * number. fill reads whole blocks in one read and keeps each run's buffer in runs_ for the
 * object's life, so the raw pointers in the cache stay valid. sector reads one block on a miss,
 * and prefetch reads only the missing stretch between held blocks at its two ends. scan and
 * readUncached read into scratch or the caller's buffer and leave the cache alone.
 */
#include "detect/cached_member.h"

#include <algorithm>
#include <cstring>

namespace quarnel::detect {
namespace {

// Room for the blocks a detection mostly reads (32 MiB), so the map seldom grows.
constexpr std::size_t kExpectedBlocks = 8192;

}  // namespace

CachedMember::CachedMember(std::unique_ptr<readWriteInterface> source, std::int64_t sectors)
    : source_(std::move(source)), sectors_(sectors) {
  cache_.reserve(kExpectedBlocks);
}

const std::byte* CachedMember::sector(std::int64_t s) {
  // One shared zero sector is returned for any s outside the member, so callers need not check the
  // bounds.
  static const Sector zeros{};
  if (s < 0 || s >= sectors_) return zeros.data();
  const std::int64_t block = s / kBlockSectors;
  auto it = cache_.find(block);
  if (it == cache_.end()) {
    // fill does the insertion, so the block is looked up again afterwards.
    fill(block, 1);
    it = cache_.find(block);
  }
  // Sector 21 is block 2, five sectors into it.
  return it->second + (s % kBlockSectors) * kSectorBytes;
}

void CachedMember::scan(std::int64_t first, std::int64_t count,
                        const std::function<void(std::int64_t, ByteSpan)>& look) {
  // look gets a span into scratch_, which the next run overwrites, so it must copy whatever it
  // keeps.
  const std::int64_t end = std::min(first + count, sectors_);
  scratch_.resize(static_cast<std::size_t>(kRunSectors) * kSectorBytes);
  // A negative first is raised to 0: no sector before the start is handed to look.
  for (std::int64_t at = std::max<std::int64_t>(first, 0); at < end; at += kRunSectors) {
    const std::int64_t n = std::min(kRunSectors, end - at);
    readUncached(at, MutableByteSpan(scratch_.data(), static_cast<std::size_t>(n) * kSectorBytes));
    for (std::int64_t k = 0; k < n; ++k)
      look(at + k, ByteSpan(scratch_.data() + static_cast<std::size_t>(k) * kSectorBytes, kSectorBytes));
  }
}

void CachedMember::readUncached(std::int64_t first, MutableByteSpan out) {
  // The whole buffer is zeroed first, so the parts outside the member stay zero.
  std::memset(out.data(), 0, out.size());
  const auto count = static_cast<std::int64_t>(out.size() / kSectorBytes);
  const std::int64_t from = std::max<std::int64_t>(first, 0), to = std::min(first + count, sectors_);
  // For first = -2 and four sectors out, sectors 0 and 1 are read into out two sectors in.
  if (from < to)
    source_->readAt(from * kSectorSize, out.subspan(static_cast<std::size_t>(from - first) * kSectorBytes,
                                                     static_cast<std::size_t>(to - from) * kSectorBytes));
}

void CachedMember::prefetch(std::int64_t first, std::int64_t count) {
  std::int64_t block = std::max<std::int64_t>(first, 0) / kBlockSectors;
  const std::int64_t end = (std::min(first + count, sectors_) + kBlockSectors - 1) / kBlockSectors;
  while (block < end && cache_.count(block)) ++block;
  std::int64_t last = end;
  while (last > block && cache_.count(last - 1)) --last;
  // Each read takes at most 1024 / 8 = 128 blocks.
  for (constexpr std::int64_t most = kRunSectors / kBlockSectors; block < last; block += most)
    fill(block, std::min(most, last - block));
}

// Blocks first .. first + blocks - 1 in one read, straight into a run the cache keeps; a block
// held already keeps its first copy.
void CachedMember::fill(std::int64_t firstBlock, std::int64_t blocks) {
  const std::int64_t from = firstBlock * kBlockSectors;
  // have counts only bytes inside the member: with 20 sectors, fill(2, 1) reads sectors 16..19 and
  // zero-fills the other four.
  const auto have = static_cast<std::size_t>(std::min(blocks * kBlockSectors, sectors_ - from)) * kSectorBytes;
  const auto bytes = static_cast<std::size_t>(blocks * kBlockSectors) * kSectorBytes;
  auto run = std::make_unique_for_overwrite<std::byte[]>(bytes);
  source_->readAt(from * kSectorSize, MutableByteSpan(run.get(), have));  // what cannot be read comes as zeros
  std::memset(run.get() + have, 0, bytes - have);
  for (std::int64_t b = 0; b < blocks; ++b)
    cache_.emplace(firstBlock + b, run.get() + static_cast<std::size_t>(b * kBlockSectors) * kSectorBytes);
  // The run is owned here, so the pointers that cache_ holds into it stay valid.
  runs_.push_back(std::move(run));
}

}  // namespace quarnel::detect
