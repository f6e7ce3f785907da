/*
 * Decodes the big-endian HFS+ volume header and its fork records into plain structs, and holds the
 * checks the parser applies to them: the signature, the block size, and which of a fork's eight
 * extents hold blocks.
 */
#include "fs/hfsplus/hfs_volume_header.h"

namespace quarnel::hfs {
namespace {

// Byte offsets inside the 512-byte volume header; each special-file fork is an 80-byte record.
constexpr std::size_t kSignature = 0;
constexpr std::size_t kVersion = 2;
constexpr std::size_t kBlockSize = 40;
constexpr std::size_t kTotalBlocks = 44;
constexpr std::size_t kExtentsFork = 192;
constexpr std::size_t kCatalogFork = 272;
constexpr std::size_t kForkSize = 80;

constexpr std::size_t kForkLogicalSize = 0;
constexpr std::size_t kForkTotalBlocks = 12;
constexpr std::size_t kForkExtents = 16;

}  // namespace

ForkData ForkData::decode(ByteSpan fork) {
  ForkData f;
  f.logicalSize = be64(fork, kForkLogicalSize);
  f.totalBlocks = be32(fork, kForkTotalBlocks);
  // Each of the eight extents takes 8 bytes from kForkExtents on: a 4-byte start block, then a
  // 4-byte block count.
  for (std::size_t i = 0; i < f.extents.size(); ++i)
    f.extents[i] = {be32(fork, kForkExtents + i * 8), be32(fork, kForkExtents + i * 8 + 4)};
  return f;
}

VolumeHeader VolumeHeader::decode(ByteSpan h) {
  VolumeHeader v;
  v.signature = be16(h, kSignature);
  v.version = be16(h, kVersion);
  v.blockSize = be32(h, kBlockSize);
  v.totalBlocks = be32(h, kTotalBlocks);
  // A span too short for a fork leaves that fork all zero, so usedExtents finds none of its
  // extents.
  if (fits(h, kExtentsFork, kForkSize)) v.extentsFile = ForkData::decode(h.subspan(kExtentsFork, kForkSize));
  if (fits(h, kCatalogFork, kForkSize)) v.catalogFile = ForkData::decode(h.subspan(kCatalogFork, kForkSize));
  return v;
}

bool VolumeHeader::knownSignature() const { return signature == kSignaturePlus || signature == kSignatureX; }

// The power-of-two test clears the lowest set bit: 4096 & 4095 is 0 and passes, while 6144 & 6143
// is 4096 and fails.
bool validBlockSize(std::uint64_t size) { return size >= 512 && size <= 65536 && (size & (size - 1)) == 0; }

std::vector<Extent> usedExtents(const std::array<Extent, 8>& extents) {
  std::vector<Extent> out;
  for (const Extent& e : extents)
    if (e.start != 0 && e.count != 0) out.push_back(e);
  return out;
}

}  // namespace quarnel::hfs
