// Where a file's blocks lie: the classic block map with its indirect blocks, or the extent
// tree of any depth. The result is a list of runs in file order; what no run covers is a
// hole and reads as zeros.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fs/ext/ext_inode.h"
#include "platform/bytes.h"

namespace quarnel::ext {

inline constexpr std::uint16_t kExtentMagic = 0xF30A;

// The header of an extent tree node (the inode's block area, or a block of the tree).
struct ExtentHeader {
  std::uint16_t magic = 0;
  std::uint16_t entries = 0;
  std::uint16_t depth = 0;  // 0: the entries are extents, above: index entries

  static ExtentHeader decode(ByteSpan node);
  bool valid() const { return magic == kExtentMagic; }
};

// Entry i of a leaf node: an extent.
struct Extent {
  std::uint32_t logical = 0;  // first block of the extent in the file
  std::uint16_t length = 0;   // as stored: above kInitializedMax, uninitialized
  std::uint64_t start = 0;    // first block on the volume

  static Extent decode(ByteSpan node, std::size_t i);
  static constexpr std::uint16_t kInitializedMax = 32768;
  bool initialized() const { return length <= kInitializedMax; }
};

// Entry i of an index node: the child node holding the extents from logical on.
struct ExtentIndex {
  std::uint32_t logical = 0;
  std::uint64_t child = 0;

  static ExtentIndex decode(ByteSpan node, std::size_t i);
};

struct BlockRun {
  std::uint64_t logical = 0;   // first block of the run in the file
  std::uint64_t physical = 0;  // first block on the volume
  std::uint64_t count = 0;
  bool zeroed = false;         // an uninitialized extent: allocated, reads as zeros
};

struct BlockMap {
  std::vector<BlockRun> runs;  // sorted by logical, not overlapping
  bool complete = true;        // false when a pointer or node had to be left out
};

// Reads blocks of the volume: indirect blocks and tree nodes for the mapper, data for content.
class BlockReader {
 public:
  virtual ~BlockReader() = default;
  // out.size() is a whole number of blocks, read from first on.
  virtual bool readBlocks(std::uint64_t first, MutableByteSpan out) = 0;
};

struct MapLimits {
  std::uint32_t blockSize = 1024;
  // Block numbers at or past this lie beyond the file system's own end: hostile. Those past
  // the volume's end but not the file system's are kept; reading them gives zeros, said to
  // be unreadable.
  std::uint64_t fileSystemBlocks = 0;
  std::uint64_t fileBlocks = 0;    // logical blocks past this are not mapped
};

BlockMap mapBlocks(const Inode& inode, const MapLimits& limits, BlockReader& reader);

}  // namespace quarnel::ext
