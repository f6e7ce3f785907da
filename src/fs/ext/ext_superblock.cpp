/*
 * Decodes the ext superblock from its 1 KiB of bytes, checks that the geometry it gives is
 * consistent, and reads the block group descriptors. Superblock::decode fills the fields,
 * plausible() and belongsAt() decide whether a found copy is a usable superblock of this volume,
 * and the remaining members derive cluster, group and descriptor sizes from the decoded fields.
 * The descriptor readers take the array of descriptors together with the 64bit flag, which decides
 * whether each block number has a high half.
 */
#include "fs/ext/ext_superblock.h"

namespace quarnel::ext {
namespace {

constexpr std::size_t kInodeCount = 0;
constexpr std::size_t kBlockCountLo = 4;
constexpr std::size_t kFirstDataBlock = 20;
constexpr std::size_t kLogBlockSize = 24;
constexpr std::size_t kLogClusterSize = 28;
constexpr std::size_t kBlocksPerGroup = 32;
constexpr std::size_t kClustersPerGroup = 36;
constexpr std::size_t kInodesPerGroup = 40;
constexpr std::size_t kMagic = 56;
constexpr std::size_t kRevision = 76;
constexpr std::size_t kFirstInode = 84;
constexpr std::size_t kInodeSize = 88;
constexpr std::size_t kGroupNumber = 90;
// Byte position of the primary superblock in its volume, the one place belongsAt accepts without
// working out a group.
constexpr std::uint64_t kPrimaryPosition = 1024;
constexpr std::size_t kFeatureCompat = 92;
constexpr std::size_t kFeatureIncompat = 96;
constexpr std::size_t kFeatureRoCompat = 100;
constexpr std::size_t kUuid = 0x68;  // 16 bytes
constexpr std::size_t kDescSize = 0xFE;
constexpr std::size_t kChecksumSeed = 0x270;
constexpr std::size_t kBlockCountHi = 0x150;

// logClusterSize counts from 1024 bytes, so 20 gives 1024 << 20, 1 GiB.
constexpr std::uint32_t kMostLogClusterSize = 20;

constexpr std::size_t kDescBlockBitmapLo = 0;
constexpr std::size_t kDescBlockBitmapHi = 0x20;
constexpr std::size_t kDescInodeTableLo = 8;
constexpr std::size_t kDescInodeTableHi = 0x28;

}  // namespace

Superblock Superblock::decode(ByteSpan s) {
  Superblock b;
  b.inodeCount = le32(s, kInodeCount);
  b.blockCount = le32(s, kBlockCountLo);
  b.firstDataBlock = le32(s, kFirstDataBlock);
  b.logBlockSize = le32(s, kLogBlockSize);
  b.logClusterSize = le32(s, kLogClusterSize);
  b.blocksPerGroup = le32(s, kBlocksPerGroup);
  b.clustersPerGroup = le32(s, kClustersPerGroup);
  b.inodesPerGroup = le32(s, kInodesPerGroup);
  b.magic = le16(s, kMagic);
  b.revision = le32(s, kRevision);
  b.featureCompat = le32(s, kFeatureCompat);
  b.featureIncompat = le32(s, kFeatureIncompat);
  b.featureRoCompat = le32(s, kFeatureRoCompat);
  // For revision 0, inodeSize, firstInode and groupNumber keep their defaults of 128, 11 and 0.
  if (b.revision > 0) {  // revision 0 has fixed 128-byte inodes and no further fields
    b.inodeSize = le16(s, kInodeSize);
    b.firstInode = le32(s, kFirstInode);
    b.groupNumber = le16(s, kGroupNumber);
  }
  for (std::size_t i = 0; i < b.uuid.size(); ++i) b.uuid[i] = std::byte{u8(s, kUuid + i)};
  b.checksumSeed = le32(s, kChecksumSeed);
  // Without the 64bit feature the descriptor size stays at 32 and blockCount keeps only its low 32
  // bits.
  if (b.featureIncompat & kIncompat64Bit) {
    b.descSize = le16(s, kDescSize);
    b.blockCount |= static_cast<std::uint64_t>(le32(s, kBlockCountHi)) << 32;
  }
  return b;
}

bool Superblock::plausible() const {
  // Checking logBlockSize first keeps blockSize() from returning 0 in the bounds below.
  if (magic != kSuperblockMagic || logBlockSize > 6) return false;
  // A group is what one bitmap block describes: blocks, or with bigalloc clusters.
  const std::uint32_t perBitmap = bigalloc() ? clustersPerGroup : blocksPerGroup;
  // One bitmap block holds 8 * blockSize bits, one per block or cluster of the group; for 4 KiB
  // blocks that is at most 32768, and the count must fill whole bytes.
  if (perBitmap == 0 || perBitmap % 8 != 0 || perBitmap > 8 * blockSize()) return false;
  // A zero from blocksPerCluster marks a cluster size out of bounds; otherwise the clusters a
  // group counts must span exactly its blocks, e.g. 8192 clusters of 4 blocks for 32768 blocks per
  // group.
  if (blocksPerCluster() == 0 ||
      std::uint64_t{perBitmap} * blocksPerCluster() != blocksPerGroup)
    return false;
  if (inodesPerGroup == 0 || inodesPerGroup > 8 * blockSize()) return false;
  // The inode size must be a power of two from 128 up to one block; x & (x - 1) is zero only for
  // powers of two.
  if (inodeSize < 128 || inodeSize > blockSize() || (inodeSize & (inodeSize - 1)) != 0) return false;
  return blockCount > firstDataBlock;
}

bool Superblock::belongsAt(std::uint64_t position) const {
  // Only group 0's copy sits 1 KiB in.
  if (position == kPrimaryPosition) return groupNumber == 0;
  const std::uint64_t size = blockSize();
  if (size == 0 || blocksPerGroup == 0 || position % size != 0) return false;
  const std::uint64_t block = position / size;
  // Copies sit at the first block of a group. With 4 KiB blocks, 32768 blocks per group and
  // firstDataBlock 0, position 134217728 is block 32768, the start of group 1, so the copy must
  // name group 1.
  if (block < firstDataBlock || (block - firstDataBlock) % blocksPerGroup != 0) return false;
  // Revision 0 leaves the group number out.
  return revision == 0 || (block - firstDataBlock) / blocksPerGroup == groupNumber;
}

std::uint32_t Superblock::blocksPerCluster() const {
  if (!bigalloc()) return 1;
  // The kernel's bound: clusters of at most 1 GiB, never smaller than a block.
  if (logClusterSize < logBlockSize || logClusterSize > kMostLogClusterSize) return 0;
  // With 4 KiB blocks (logBlockSize 2) and 16 KiB clusters (logClusterSize 4), this gives 1 << 2 =
  // 4 blocks per cluster.
  return 1u << (logClusterSize - logBlockSize);
}

std::uint64_t Superblock::groupCount() const {
  if (blocksPerGroup == 0 || blockCount <= firstDataBlock) return 0;
  // Rounds up so the partial last group counts: 100000 blocks, firstDataBlock 1 and 8192 per group
  // give (99999 + 8191) / 8192 = 13 groups.
  return (blockCount - firstDataBlock + blocksPerGroup - 1) / blocksPerGroup;
}

std::uint32_t Superblock::descriptorSize() const {
  if (!(featureIncompat & kIncompat64Bit)) return 32;
  // The 64bit layout needs at least 64 bytes; anything else is a damaged field.
  if (descSize < 64 || descSize > 1024 || (descSize & (descSize - 1)) != 0) return 64;
  return descSize;
}

// Only these three exact values produce text; any other value, even one close to them, yields an
// empty view.
std::string_view versionMessage(std::uint32_t roCompat) {
  switch (roCompat) {
    case 0: return "ext 2 file System";
    case 3: return "ext 3 file System";
    case 0x7B: return "ext 4 file System";
    default: return {};
  }
}

// offset is the descriptor's byte offset in the array, not its group number; the high half of the
// block number is read only with the 64bit layout.
std::uint64_t inodeTableBlock(ByteSpan descriptors, std::size_t offset, bool is64Bit) {
  std::uint64_t block = le32(descriptors, offset + kDescInodeTableLo);
  if (is64Bit) block |= static_cast<std::uint64_t>(le32(descriptors, offset + kDescInodeTableHi)) << 32;
  return block;
}

// Same scheme as inodeTableBlock, at the block bitmap's low and high offsets.
std::uint64_t blockBitmapBlock(ByteSpan descriptors, std::size_t offset, bool is64Bit) {
  std::uint64_t block = le32(descriptors, offset + kDescBlockBitmapLo);
  if (is64Bit) block |= static_cast<std::uint64_t>(le32(descriptors, offset + kDescBlockBitmapHi)) << 32;
  return block;
}

}  // namespace quarnel::ext
