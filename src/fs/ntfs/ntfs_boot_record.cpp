#include "fs/ntfs/ntfs_boot_record.h"

namespace quarnel::ntfs_format {
namespace {

constexpr std::size_t kOemName = 0x03;            // 8 bytes
constexpr std::size_t kBytesPerSector = 0x0B;     // u16
constexpr std::size_t kSectorsPerCluster = 0x0D;  // u8
constexpr std::size_t kTotalSectors = 0x28;       // u64
constexpr std::size_t kMftCluster = 0x30;         // u64
constexpr std::size_t kClustersPerRecord = 0x40;  // s8
constexpr std::size_t kBootSignature = 0x1FE;     // 0x55 0xAA

}  // namespace

NtfsBootRecord NtfsBootRecord::decode(ByteSpan s) {
  NtfsBootRecord b;
  for (std::size_t i = 0; i < 8; ++i) b.oemName += static_cast<char>(u8(s, kOemName + i));
  b.bytesPerSector = le16(s, kBytesPerSector);
  b.sectorsPerCluster = u8(s, kSectorsPerCluster);
  b.totalSectors = le64(s, kTotalSectors);
  b.mftCluster = le64(s, kMftCluster);
  b.clustersPerRecord = static_cast<std::int8_t>(u8(s, kClustersPerRecord));
  b.bootSignature = u8(s, kBootSignature) == 0x55 && u8(s, kBootSignature + 1) == 0xAA;
  return b;
}

}  // namespace quarnel::ntfs_format
