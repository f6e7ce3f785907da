/*
 * Decodes a FAT12/16/32 boot sector's parameter block into a FatBootRecord and derives the
 * volume's layout from it. decode reads each field at its fixed offset and notes whether the block
 * looks plausible. geometry then turns the record into byte offsets, a FAT width and a cluster
 * limit, and gives nothing when the fields contradict each other.
 */
#include "fs/fat/fat_boot_sector.h"

#include <algorithm>

#include "volumes/boot_sectors.h"

namespace quarnel {
namespace {

constexpr std::size_t kOemName = 3;           // 8 bytes
constexpr std::size_t kBytesPerSector = 11;   // u16
constexpr std::size_t kSectorsPerCluster = 13;
constexpr std::size_t kReservedSectors = 14;  // u16
constexpr std::size_t kFatCount = 16;
constexpr std::size_t kRootEntryCount = 17;   // u16, 0 on FAT32
constexpr std::size_t kTotalSectors16 = 19;   // u16
constexpr std::size_t kSectorsPerFat16 = 22;  // u16, 0 on FAT32
constexpr std::size_t kTotalSectors32 = 32;   // u32
constexpr std::size_t kSectorsPerFat32 = 36;  // u32
constexpr std::size_t kRootCluster = 44;      // u32
constexpr std::size_t kBackupBoot = 50;       // u16
constexpr std::size_t kLabel16 = 0x2B;        // 11 bytes, then the 8-byte type
constexpr std::size_t kType16 = 0x36;
constexpr std::size_t kLabel32 = 0x47;
constexpr std::size_t kType32 = 0x52;

// Copies the n bytes one by one as chars, so padding spaces and zero bytes stay as they stand.
std::string textAt(ByteSpan s, std::size_t at, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += static_cast<char>(u8(s, at + i));
  return out;
}

constexpr std::uint64_t kFat12MaxClusters = 4084;  // a FAT12 volume has fewer than 4085

}  // namespace

FatBootRecord FatBootRecord::decode(ByteSpan s) {
  FatBootRecord b;
  b.oemName = textAt(s, kOemName, 8);
  b.bytesPerSector = le16(s, kBytesPerSector);
  b.sectorsPerCluster = u8(s, kSectorsPerCluster);
  b.reservedSectors = le16(s, kReservedSectors);
  b.fatCount = u8(s, kFatCount);
  b.rootEntryCount = le16(s, kRootEntryCount);
  b.totalSectors16 = le16(s, kTotalSectors16);
  b.sectorsPerFat16 = le16(s, kSectorsPerFat16);
  b.totalSectors32 = le32(s, kTotalSectors32);
  b.sectorsPerFat32 = le32(s, kSectorsPerFat32);
  b.rootCluster = le32(s, kRootCluster);
  b.backupBootSector = le16(s, kBackupBoot);
  // isFat32 reads only sectorsPerFat16, which is already decoded here, so it picks the label and
  // type offsets.
  b.volumeLabel = textAt(s, b.isFat32() ? kLabel32 : kLabel16, 11);
  b.fileSystemType = textAt(s, b.isFat32() ? kType32 : kType16, 8);
  b.parameterBlock = FatBootSector::decode(s).plausible();
  return b;
}

std::uint64_t FatBootRecord::totalSectors() const {
  // FAT12/16 fall back to the 32-bit count when the 16-bit one is 0; FAT32 always uses the 32-bit
  // field.
  if (isFat32()) return totalSectors32;
  return totalSectors16 != 0 ? totalSectors16 : totalSectors32;
}

std::optional<FatGeometry> FatBootRecord::geometry() const {
  if (!parameterBlock) return std::nullopt;
  const bool fat32 = isFat32();
  const std::uint64_t perFat = fat32 ? sectorsPerFat32 : sectorsPerFat16;
  if (perFat == 0 || (!fat32 && rootEntryCount == 0)) return std::nullopt;
  const std::uint64_t bps = bytesPerSector;
  // The root region in whole sectors, rounded up: 512 entries × 32 = 16384 bytes, which is 32
  // sectors of 512.
  const std::uint64_t rootSectors = fat32 ? 0 : (std::uint64_t{rootEntryCount} * 32 + bps - 1) / bps;
  const std::uint64_t rootStart = reservedSectors + std::uint64_t{fatCount} * perFat;
  const std::uint64_t dataStart = rootStart + rootSectors;
  const std::uint64_t total = totalSectors();
  // Rejects layouts whose reserved, FAT and root regions reach the volume's end, so the
  // subtraction below cannot wrap.
  if (total <= dataStart) return std::nullopt;
  const std::uint64_t clusters = (total - dataStart) / sectorsPerCluster;
  if (clusters == 0) return std::nullopt;

  FatGeometry g;
  // For example, 100000 sectors with data at sector 600 and 4 sectors per cluster gives 24850
  // clusters: FAT16, since that is above 4084.
  g.width = fat32 ? FatWidth::Fat32 : clusters <= kFat12MaxClusters ? FatWidth::Fat12 : FatWidth::Fat16;
  g.bytesPerSector = bytesPerSector;
  g.sectorsPerCluster = sectorsPerCluster;
  g.clusterSize = bps * sectorsPerCluster;
  g.fatOffset = reservedSectors * bps;
  g.fatSize = perFat * bps;
  g.fatCount = fatCount;
  g.rootOffset = rootStart * bps;
  g.rootSize = fat32 ? 0 : std::uint64_t{rootEntryCount} * 32;
  g.rootCluster = fat32 ? rootCluster : 0;
  g.dataOffset = dataStart * bps;
  // A FAT shorter than the data region bounds the clusters it can describe.
  const std::uint64_t bits = g.width == FatWidth::Fat12 ? 12 : g.width == FatWidth::Fat16 ? 16 : 32;
  const std::uint64_t entries = g.fatSize * 8 / bits;
  // Clusters are numbered from 2, hence the +2. With that FAT16 volume and a 100-sector FAT (51200
  // bytes × 8 / 16 = 25600 entries), the limit is 24852.
  g.clusterLimit = static_cast<std::uint32_t>(std::min<std::uint64_t>({clusters + 2, entries, 0x0FFFFFF7}));
  if (fat32 && !g.validCluster(rootCluster)) return std::nullopt;
  return g;
}

}  // namespace quarnel
