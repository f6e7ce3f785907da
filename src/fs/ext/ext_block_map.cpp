/*
 * Turns an inode's block area into the runs of a BlockMap. mapBlocks picks either the classic
 * pointer walk or the extent tree walk; both hand each mapped piece to Mapper::add, and finish
 * then sorts the runs and trims overlaps. One Mapper serves one file: map_ collects the runs and
 * the complete flag, and visited_ remembers the extent nodes already read. Any pointer outside the
 * file system, any unreadable block and any malformed node is left out and clears complete, so the
 * caller still gets whatever could be mapped.
 */
#include "fs/ext/ext_block_map.h"

#include <algorithm>
#include <set>

namespace quarnel::ext {
namespace {

constexpr int kDirectBlocks = 12;
// This is the byte offset of the single indirect pointer, right after the twelve direct ones; the
// double and triple pointers follow it at 52 and 56.
constexpr std::size_t kSingleIndirect = 12 * 4;

constexpr std::size_t kHeaderSize = 12;
constexpr std::size_t kEntrySize = 12;
constexpr std::size_t kHeaderMagic = 0;
constexpr std::size_t kHeaderEntries = 2;
constexpr std::size_t kHeaderDepth = 6;
constexpr std::size_t kEntryLogical = 0;
constexpr std::size_t kExtentLength = 4;
constexpr std::size_t kExtentStartHi = 6;
constexpr std::size_t kExtentStartLo = 8;
constexpr std::size_t kIndexChildLo = 4;
constexpr std::size_t kIndexChildHi = 8;
constexpr std::uint16_t kMaxDepth = 5;
// A bound on index nodes read for one file: far more than any real tree holds.
constexpr std::size_t kMaxTreeNodes = 1 << 20;

class Mapper {
 public:
  Mapper(const MapLimits& limits, BlockReader& reader) : limits_(limits), reader_(reader) {}

  // Clips the run to the file's length and refuses block 0 or any run reaching past the file
  // system. It merges with the previous run when the two continue each other both in the file and
  // on disk: a last run {10, 500, 4} followed by add(14, 504, 2) becomes {10, 500, 6}. Zeroed runs
  // never merge.
  void add(std::uint64_t logical, std::uint64_t physical, std::uint64_t count, bool zeroed) {
    if (logical >= limits_.fileBlocks || count == 0) return;
    count = std::min(count, limits_.fileBlocks - logical);
    if (physical == 0 || physical >= limits_.fileSystemBlocks || count > limits_.fileSystemBlocks - physical) {
      map_.complete = false;
      return;
    }
    // dummy_ only gives the reference something to bind to while there are no runs; the test below
    // checks emptiness before using it.
    BlockRun& last = map_.runs.empty() ? dummy_ : map_.runs.back();
    if (!map_.runs.empty() && !zeroed && !last.zeroed && last.logical + last.count == logical &&
        last.physical + last.count == physical) {
      last.count += count;
      return;
    }
    map_.runs.push_back({logical, physical, count, zeroed});
  }

  // Block map: a pointer at level 0 is a data block, above that a block of pointers.
  void indirect(std::uint64_t block, int level, std::uint64_t& logical) {
    // span is how many file blocks one pointer at this level covers: with 1024-byte blocks
    // perBlock is 256, so a level-2 pointer spans 65536 blocks.
    const std::uint64_t perBlock = limits_.blockSize / 4;
    std::uint64_t span = 1;
    for (int i = 0; i < level; ++i) span *= perBlock;
    if (logical >= limits_.fileBlocks) return;
    if (block == 0) {  // a hole as wide as everything below the pointer
      logical += span;
      return;
    }
    if (level == 0) {
      add(logical, block, 1, false);
      ++logical;
      return;
    }
    if (block >= limits_.fileSystemBlocks) {
      map_.complete = false;
      logical += span;
      return;
    }
    // A pointer block that cannot be read skips its whole span, which then reads as a hole.
    std::vector<std::byte> buf(limits_.blockSize);
    if (!reader_.readBlocks(block, buf)) {
      map_.complete = false;
      logical += span;
      return;
    }
    const std::uint64_t child = span / perBlock;
    for (std::uint64_t i = 0; i < perBlock && logical < limits_.fileBlocks; ++i) {
      const std::uint32_t p = le32(buf, i * 4);
      if (p == 0) logical += child;
      else indirect(p, level - 1, logical);
    }
  }

  void blockMap(const Inode& inode) {
    std::uint64_t logical = 0;
    // Twelve direct pointers come first, then the single, double and triple indirect ones. logical
    // is threaded through all of them, so each pointer starts where the previous one ended.
    for (int i = 0; i < kDirectBlocks; ++i) indirect(le32(inode.blockArea, i * 4), 0, logical);
    for (int level = 1; level <= 3; ++level)
      indirect(le32(inode.blockArea, kSingleIndirect + (level - 1) * 4), level, logical);
  }

  void extentNode(ByteSpan node, int expectedDepth) {
    const ExtentHeader h = ExtentHeader::decode(node);
    // The root is called with -1 because it may have any depth. Every child must sit exactly one
    // level lower, which ends the recursion within kMaxDepth levels. The entry count must also fit
    // the node's bytes: a 60-byte block area holds at most 4 entries.
    if (!h.valid() || h.depth > kMaxDepth || (expectedDepth >= 0 && h.depth != expectedDepth) ||
        kHeaderSize + std::size_t{h.entries} * kEntrySize > node.size()) {
      map_.complete = false;
      return;
    }
    const std::uint16_t depth = h.depth;
    for (std::size_t i = 0; i < h.entries; ++i) {
      if (depth == 0) {
        const Extent e = Extent::decode(node, i);
        const bool zeroed = !e.initialized();
        // An uninitialized extent stores its length plus 32768: a stored 32770 becomes a zeroed
        // run of 2 blocks.
        add(e.logical, e.start, zeroed ? e.length - Extent::kInitializedMax : e.length, zeroed);
        continue;
      }
      const ExtentIndex index = ExtentIndex::decode(node, i);
      const std::uint64_t logical = index.logical, child = index.child;
      // Later index entries cover later blocks, so once one starts past the file's end, none of
      // the rest can map anything.
      if (logical >= limits_.fileBlocks) break;
      // A node seen before, or one beyond the node bound, is left out, so a tree that loops or
      // grows without end cannot keep the walk going.
      if (child == 0 || child >= limits_.fileSystemBlocks || visited_.size() >= kMaxTreeNodes ||
          !visited_.insert(child).second) {
        map_.complete = false;
        continue;
      }
      std::vector<std::byte> buf(limits_.blockSize);
      if (!reader_.readBlocks(child, buf)) {
        map_.complete = false;
        continue;
      }
      extentNode(buf, depth - 1);
    }
  }

  BlockMap finish() {
    auto& r = map_.runs;
    // The stable sort keeps the order in which runs were met among runs that start at the same
    // block.
    std::stable_sort(r.begin(), r.end(), [](const BlockRun& a, const BlockRun& b) { return a.logical < b.logical; });
    // Overlapping extents are hostile: the first one met for a block keeps it.
    std::vector<BlockRun> kept;
    std::uint64_t next = 0;
    for (BlockRun run : r) {
      // next is the first block not yet claimed: for runs {0, 100, 10} and {5, 300, 10}, the first
      // is kept whole and the second is cut to {10, 305, 5}.
      if (run.logical + run.count <= next) continue;
      if (run.logical < next) {
        const std::uint64_t cut = next - run.logical;
        run.logical += cut;
        run.physical += cut;
        run.count -= cut;
      }
      next = run.logical + run.count;
      kept.push_back(run);
    }
    r = std::move(kept);
    return std::move(map_);
  }

 private:
  MapLimits limits_;
  BlockReader& reader_;
  BlockMap map_;
  BlockRun dummy_;
  std::set<std::uint64_t> visited_;
};

}  // namespace

ExtentHeader ExtentHeader::decode(ByteSpan node) {
  return {le16(node, kHeaderMagic), le16(node, kHeaderEntries), le16(node, kHeaderDepth)};
}

Extent Extent::decode(ByteSpan node, std::size_t i) {
  const std::size_t at = kHeaderSize + i * kEntrySize;
  // The start block has 48 bits: the high 16 at offset 6 and the low 32 at offset 8.
  return {le32(node, at + kEntryLogical), le16(node, at + kExtentLength),
          le32(node, at + kExtentStartLo) | static_cast<std::uint64_t>(le16(node, at + kExtentStartHi)) << 32};
}

ExtentIndex ExtentIndex::decode(ByteSpan node, std::size_t i) {
  const std::size_t at = kHeaderSize + i * kEntrySize;
  // The child block likewise has 48 bits, with the low 32 at offset 4 and the high 16 at offset 8.
  return {le32(node, at + kEntryLogical),
          le32(node, at + kIndexChildLo) | static_cast<std::uint64_t>(le16(node, at + kIndexChildHi)) << 32};
}

BlockMap mapBlocks(const Inode& inode, const MapLimits& limits, BlockReader& reader) {
  Mapper m(limits, reader);
  // Inline data and fast symlinks keep content rather than pointers in the block area, so they map
  // to no runs and the map stays complete.
  if (inode.hasInlineData() || inode.isFastSymlink()) return m.finish();
  if (inode.usesExtents()) m.extentNode(inode.blockArea, -1);
  else m.blockMap(inode);
  return m.finish();
}

}  // namespace quarnel::ext
