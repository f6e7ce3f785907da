// The ext superblock and the block group descriptors behind it: what the geometry of the
// volume is, and where each group keeps its inode table.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/bytes.h"

namespace quarnel::ext {

inline constexpr std::uint16_t kSuperblockMagic = 0xEF53;
inline constexpr std::size_t kSuperblockSize = 1024;

inline constexpr std::uint32_t kIncompatFileType = 0x0002;
inline constexpr std::uint32_t kIncompatExtents = 0x0040;
inline constexpr std::uint32_t kIncompat64Bit = 0x0080;
inline constexpr std::uint32_t kIncompatChecksumSeed = 0x2000;  // the seed is kept, not the UUID's
inline constexpr std::uint32_t kCompatResizeInode = 0x0010;
inline constexpr std::uint32_t kRoCompatBigalloc = 0x0200;  // bitmaps and groups count clusters
inline constexpr std::uint32_t kRoCompatMetadataChecksum = 0x0400;

struct Superblock {
  std::uint32_t inodeCount = 0;
  std::uint64_t blockCount = 0;  // with the high half on 64bit volumes
  std::uint32_t firstDataBlock = 0;
  std::uint32_t logBlockSize = 0;
  std::uint32_t logClusterSize = 0;    // with bigalloc: a cluster is 1024 << this
  std::uint32_t blocksPerGroup = 0;
  std::uint32_t clustersPerGroup = 0;  // with bigalloc: what a group's block bitmap counts
  std::uint32_t inodesPerGroup = 0;
  std::uint16_t magic = 0;
  std::uint32_t revision = 0;
  std::uint32_t firstInode = 11;
  std::uint16_t inodeSize = 128;
  std::uint32_t featureCompat = 0;
  std::uint32_t featureIncompat = 0;
  std::uint32_t featureRoCompat = 0;
  std::uint16_t descSize = 32;
  std::uint16_t groupNumber = 0;  // the group whose copy this is (revision 1 and later)
  std::array<std::byte, 16> uuid{};
  std::uint32_t checksumSeed = 0;  // with kIncompatChecksumSeed

  static Superblock decode(ByteSpan s);
  // Magic, block size up to 64 KiB, groups that a bitmap block can describe, a sane inode
  // size: what separates a superblock from bytes that happen to hold 0xEF53.
  bool plausible() const;

  // Whether a copy of this superblock belongs at byte position of its volume: 1 KiB in, or
  // at the start of the group it names. One found anywhere else is another volume's (a later
  // partition's, seen from an earlier one) or a stray copy.
  bool belongsAt(std::uint64_t position) const;

  std::uint32_t blockSize() const { return logBlockSize <= 6 ? 1024u << logBlockSize : 0; }
  bool bigalloc() const { return (featureRoCompat & kRoCompatBigalloc) != 0; }
  // Blocks per cluster: 1 without bigalloc. Block numbers (extents, descriptors, group
  // starts) stay in blocks; only the bitmaps and the group geometry count clusters.
  std::uint32_t blocksPerCluster() const;
  // Every group counts, the last, partial one too.
  std::uint64_t groupCount() const;
  std::uint32_t descriptorSize() const;
  bool fileTypeInEntries() const { return (featureIncompat & kIncompatFileType) != 0; }
};

// "ext 2 file System" / "ext 3 file System" / "ext 4 file System" for the exact
// read-only-compatible feature sets 0, 3 and 0x7B; empty for any other.
std::string_view versionMessage(std::uint32_t roCompat);

// The inode table block of the descriptor at offset in the descriptor array.
std::uint64_t inodeTableBlock(ByteSpan descriptors, std::size_t offset, bool is64Bit);
// The block bitmap's block, likewise.
std::uint64_t blockBitmapBlock(ByteSpan descriptors, std::size_t offset, bool is64Bit);

}  // namespace quarnel::ext
