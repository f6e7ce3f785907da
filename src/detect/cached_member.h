// A present member as detection reads it: every trial reads the same few places again, so
// sectors come through a cache of page-sized blocks; a scan that will visit a stretch whole
// says so first and gets it in one read; a search that reads far more than all trials
// together reads past the cache.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "detect/sector_content.h"
#include "storage/read_write_interface.h"

namespace quarnel::detect {

// The cache's unit: a page, as most reads are scattered.
inline constexpr std::int64_t kBlockSectors = 8;
// What a scan straight on reads at once: 512 KiB.
inline constexpr std::int64_t kRunSectors = 1024;

class CachedMember {
 public:
  CachedMember(std::unique_ptr<readWriteInterface> source, std::int64_t sectors);
  std::int64_t sectors() const { return sectors_; }

  // Sector s of the member (not counting any offset); zeros past its ends.
  const std::byte* sector(std::int64_t s);

  // Sectors first .. first + count - 1 into the cache, those not held yet in one read.
  void prefetch(std::int64_t first, std::int64_t count);

  // Sectors first .. first + count - 1 handed to look in turn, read in runs past the cache.
  void scan(std::int64_t first, std::int64_t count, const std::function<void(std::int64_t, ByteSpan)>& look);

  // Sectors from first on into out, past the cache; zeros before the start and past the end.
  void readUncached(std::int64_t first, MutableByteSpan out);

  // Blocks held: for tests of what was read once.
  std::size_t cachedBlocks() const { return cache_.size(); }

 private:
  void fill(std::int64_t firstBlock, std::int64_t blocks);

  std::unique_ptr<readWriteInterface> source_;
  std::int64_t sectors_;
  std::vector<std::unique_ptr<std::byte[]>> runs_;
  std::vector<std::byte> scratch_;
  std::unordered_map<std::int64_t, const std::byte*> cache_;
};

}  // namespace quarnel::detect
