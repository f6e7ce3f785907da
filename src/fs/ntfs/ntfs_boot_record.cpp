/*
 * Decodes the NTFS boot sector's parameter block from fixed byte offsets and turns its encoded
 * cluster, record and index-block sizes into byte counts. decode only copies the raw fields. The
 * size methods apply the encodings and return 0 where a shift would pass 31 bits, so callers must
 * treat 0 as no usable size.
 */
#include "fs/ntfs/ntfs_boot_record.h"

namespace quarnel::ntfs_format {
namespace {

constexpr std::size_t kOemName = 0x03;            // 8 bytes
constexpr std::size_t kBytesPerSector = 0x0B;     // u16
constexpr std::size_t kSectorsPerCluster = 0x0D;  // u8
constexpr std::size_t kTotalSectors = 0x28;       // u64
constexpr std::size_t kMftCluster = 0x30;         // u64
constexpr std::size_t kClustersPerRecord = 0x40;  // s8
constexpr std::size_t kClustersPerIndexBlock = 0x44;  // s8
constexpr std::size_t kBootSignature = 0x1FE;     // 0x55 0xAA
// Past 2^31 bytes no size is a cluster's or a record's, and products could overflow.
constexpr int kLargestShift = 31;

std::uint64_t perClusterBytes(std::int8_t count, std::uint64_t clusterBytes) {
  if (count >= 0) return static_cast<std::uint64_t>(count) * clusterBytes;
  // A negative count is a power of two: -10 gives 1 << 10 = 1024 bytes. -count is taken in int, so
  // -128 gives 128, past the limit, and 0.
  return -count <= kLargestShift ? std::uint64_t{1} << -count : 0;
}

}  // namespace

std::uint64_t NtfsBootRecord::clusterBytes() const {
  // Up to 0x80 the byte is a plain count: 512-byte sectors with 8 per cluster give 4096.
  if (sectorsPerCluster <= 0x80) return std::uint64_t{bytesPerSector} * sectorsPerCluster;
  // Above 0x80 the byte is an exponent: 0xF4 gives shift 12, and 512 << 12 is 2 MiB.
  const int shift = 256 - sectorsPerCluster;
  return shift <= kLargestShift ? (std::uint64_t{bytesPerSector} << shift) : 0;
}

std::uint64_t NtfsBootRecord::recordBytes() const { return perClusterBytes(clustersPerRecord, clusterBytes()); }

std::uint64_t NtfsBootRecord::indexBlockBytes() const { return perClusterBytes(clustersPerIndexBlock, clusterBytes()); }

NtfsBootRecord NtfsBootRecord::decode(ByteSpan s) {
  NtfsBootRecord b;
  for (std::size_t i = 0; i < 8; ++i) b.oemName += static_cast<char>(u8(s, kOemName + i));
  b.bytesPerSector = le16(s, kBytesPerSector);
  b.sectorsPerCluster = u8(s, kSectorsPerCluster);
  b.totalSectors = le64(s, kTotalSectors);
  b.mftCluster = le64(s, kMftCluster);
  b.clustersPerRecord = static_cast<std::int8_t>(u8(s, kClustersPerRecord));
  b.clustersPerIndexBlock = static_cast<std::int8_t>(u8(s, kClustersPerIndexBlock));
  // Set only when both bytes appear, in this order.
  b.bootSignature = u8(s, kBootSignature) == 0x55 && u8(s, kBootSignature + 1) == 0xAA;
  return b;
}

}  // namespace quarnel::ntfs_format
