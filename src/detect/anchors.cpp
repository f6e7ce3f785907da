/*
 * Recognizes the sectors that can open a disk or a volume. An MBR and NTFS, exFAT or FAT boot
 * sectors are judged from a sector itself; an ext superblock or an HFS+ header is judged from the
 * sector two further on, and isAnchor accepts any of the six. isMbr first rejects whatever a
 * boot-sector test accepts, since a boot sector carries the same 0xAA55 signature.
 */
#include "detect/anchors.h"

#include "fs/ext/ext_superblock.h"
#include "fs/fat/fat_boot_sector.h"
#include "fs/hfsplus/hfs_volume_header.h"
#include "fs/ntfs/ntfs_boot_record.h"
#include "volumes/boot_sectors.h"
#include "volumes/table_entries.h"

namespace quarnel::detect {
namespace {

// The signature's offset: bytes 510 and 511, read as little-endian 0xAA55.
constexpr std::size_t kSignature = 510;
constexpr std::size_t kOemName = 3;

// Zero is excluded; 8 & 7 is 0 and passes, while 6 & 5 is 4 and fails.
bool powerOfTwo(unsigned v) { return v != 0 && (v & (v - 1)) == 0; }

}  // namespace

bool hasBootSignature(ByteSpan s) { return le16(s, kSignature) == 0xAA55; }

bool isNtfsBoot(ByteSpan s) { return ntfs_format::NtfsBootRecord::decode(s).oemName == "NTFS    " && hasBootSignature(s); }
bool isExfatBoot(ByteSpan s) { return hasText(s, kOemName, "EXFAT   ") && hasBootSignature(s); }

// Sizes a formatter writes and the file system's type named, whatever the OEM name and jump.
bool isFatBoot(ByteSpan s) {
  if (!hasBootSignature(s)) return false;
  const FatBootRecord b = FatBootRecord::decode(s);
  const unsigned bps = b.bytesPerSector;
  // The type text must start with "FAT32" when the record reads as FAT32, and with "FAT"
  // otherwise.
  return bps >= 512 && bps <= 4096 && powerOfTwo(bps) && powerOfTwo(b.sectorsPerCluster) && b.reservedSectors != 0 &&
         b.fatCount >= 1 && b.fatCount <= 2 && b.fileSystemType.starts_with(b.isFat32() ? "FAT32" : "FAT");
}

bool isMbr(ByteSpan s) {
  if (!hasBootSignature(s) || isNtfsBoot(s) || isExfatBoot(s) || isFatBoot(s)) return false;
  int used = 0;
  for (std::size_t k = 0; k < kMbrEntries; ++k) {
    const MbrEntry e = MbrEntry::decode(s, k);
    if (e.type == 0) continue;
    // One used entry with an odd boot flag, a zero start or a zero length rejects the whole
    // sector.
    if (e.bootFlag != 0 && e.bootFlag != 0x80) return false;
    if (e.lba == 0 || e.sectors == 0) return false;
    ++used;
  }
  // A table with every entry empty is not taken as an MBR.
  return used > 0;
}

bool isExtSuperblock(ByteSpan third) { return ExtSuperblock::decode(third).magic == ext::kSuperblockMagic; }

bool isHfsPlusHeader(ByteSpan third) { return hfs::VolumeHeader::decode(third).knownVersion(); }

bool isAnchor(ByteSpan first, ByteSpan third) {
  return isMbr(first) || isNtfsBoot(first) || isExfatBoot(first) || isFatBoot(first) || isExtSuperblock(third) ||
         isHfsPlusHeader(third);
}

}  // namespace quarnel::detect
