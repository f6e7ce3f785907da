/*
 * Decodes fixed fields of NTFS, exFAT, FAT, HFS+ and ext structures from one 512-byte buffer and
 * judges each for plausibility. classifyBootSector tries NTFS, then exFAT, then FAT, and returns
 * the first kind that fits with its sector count. The probe functions read one sector from a
 * source at its own byte offset and decode it; the ext and HFS+ probes read two sectors past the
 * volume's start, 1024 bytes in.
 */
#include "volumes/boot_sectors.h"

#include <algorithm>
#include <array>

#include "volumes/partition.h"

namespace quarnel {
namespace {

// Byte offsets within the sector; the le and be readers in the decoders decide byte order.
constexpr std::size_t kJump0 = 0x00;          // x86 jump over the parameter block
constexpr std::size_t kJump1 = 0x01;
constexpr std::size_t kOemName = 0x03;        // 8 bytes, formatter's name
constexpr std::size_t kBytesPerSector = 0x0B;  // u16
constexpr std::size_t kSectorsPerCluster = 0x0D;
constexpr std::size_t kReservedSectors = 0x0E;  // u16
constexpr std::size_t kFatCount = 0x10;
constexpr std::size_t kTotalSectors16 = 0x13;  // u16, 0 when the 32-bit count holds it
constexpr std::size_t kSectorsPerFat16 = 0x16;  // u16, 0 on FAT32
constexpr std::size_t kTotalSectors32 = 0x20;  // u32
constexpr std::size_t kNtfsTotalSectors = 0x28;  // u64
constexpr std::size_t kNtfsSerial = 0x48;        // u64
// This shares 0x48 with kNtfsSerial, and each decoder reads it with its own meaning.
constexpr std::size_t kExfatVolumeLength = 0x48;  // u64
constexpr std::size_t kBootSignature = 0x1FE;  // 0x55 0xAA

constexpr std::size_t kHfsSignature = 0x00;  // "H+" or "HX", then the u16 version
constexpr std::size_t kHfsBlockSize = 0x28;  // be32
constexpr std::size_t kHfsTotalBlocks = 0x2C;  // be32

constexpr std::size_t kExtBlockCountLow = 0x04;     // u32
constexpr std::size_t kExtLogBlockSize = 0x18;      // u32
constexpr std::size_t kExtBlocksPerGroup = 0x20;    // u32
constexpr std::size_t kExtMagic = 0x38;             // u16, 0xEF53
constexpr std::size_t kExtGroupNumber = 0x5A;       // u16
constexpr std::size_t kExtIncompatFeatures = 0x60;  // u32
constexpr std::size_t kExtBlockCountHigh = 0x150;   // u32, with the 64bit feature
constexpr std::uint32_t kExt64Bit = 0x80;

// FAT and exFAT jumps: "EB 3C 90" (FAT12/16), "EB 58 90" (FAT32), "EB 76 90" (exFAT).
bool fatJump(std::uint8_t b) { return b == 0x3C || b == 0x58 || b == 0x76; }

// v & (v - 1) clears the lowest set bit, so it is zero only when one bit is set: 4096 & 4095 is 0,
// but 4095 & 4094 is 4094. Zero is excluded because 0 & (0 - 1) is also 0.
bool powerOfTwo(std::uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

}  // namespace

NtfsBootSector NtfsBootSector::decode(ByteSpan s) {
  NtfsBootSector b;
  b.jump0 = u8(s, kJump0);
  b.jump1 = u8(s, kJump1);
  b.ntfsName = hasText(s, kOemName, "NTFS");
  b.bytesPerSector = le16(s, kBytesPerSector);
  b.totalSectors = le64(s, kNtfsTotalSectors);
  b.serial = le64(s, kNtfsSerial);
  return b;
}

ExfatBootSector ExfatBootSector::decode(ByteSpan s) {
  ExfatBootSector b;
  b.jump0 = u8(s, kJump0);
  b.jump1 = u8(s, kJump1);
  b.exfatName = hasText(s, kOemName, "EXFA");
  b.volumeLength = le64(s, kExfatVolumeLength);
  return b;
}

bool ExfatBootSector::plausible() const { return jump0 == 0xEB && fatJump(jump1) && exfatName; }

FatBootSector FatBootSector::decode(ByteSpan s) {
  FatBootSector b;
  b.jump0 = u8(s, kJump0);
  b.bytesPerSector = le16(s, kBytesPerSector);
  b.sectorsPerCluster = u8(s, kSectorsPerCluster);
  b.reservedSectors = le16(s, kReservedSectors);
  b.fatCount = u8(s, kFatCount);
  b.totalSectors16 = le16(s, kTotalSectors16);
  b.sectorsPerFat16 = le16(s, kSectorsPerFat16);
  b.totalSectors32 = le32(s, kTotalSectors32);
  b.bootSignature = u8(s, kBootSignature) == 0x55 && u8(s, kBootSignature + 1) == 0xAA;
  return b;
}

bool FatBootSector::plausible() const {
  // Every test must hold: the sector size is a power of two from 512 to 4096, a sectorsPerCluster
  // of 0 fails the power-of-two test, and one or two FATs and the 0x55 0xAA signature are
  // required.
  return (jump0 == 0xEB || jump0 == 0xE9) && bytesPerSector >= 512 && bytesPerSector <= 4096 &&
         powerOfTwo(bytesPerSector) && powerOfTwo(sectorsPerCluster) && reservedSectors >= 1 &&
         (fatCount == 1 || fatCount == 2) && bootSignature;
}

std::uint64_t FatBootSector::totalSectors() const {
  // FAT32 counts only in the 32-bit field. Otherwise the 16-bit count wins unless it is 0; e.g. 0
  // and 100000 give 100000.
  if (isFat32()) return totalSectors32;
  return totalSectors16 != 0 ? totalSectors16 : totalSectors32;
}

HfsPlusHeader HfsPlusHeader::decode(ByteSpan s) {
  HfsPlusHeader h;
  h.signature0 = u8(s, kHfsSignature);
  h.signature1 = u8(s, kHfsSignature + 1);
  h.versionHigh = u8(s, kHfsSignature + 2);
  h.blockSize = be32(s, kHfsBlockSize);
  h.totalBlocks = be32(s, kHfsTotalBlocks);
  return h;
}

bool HfsPlusHeader::plausible() const {
  // Block size and count are decoded but not checked here.
  return signature0 == 'H' && (signature1 == '+' || signature1 == 'X') && versionHigh == 0;
}

ExtSuperblock ExtSuperblock::decode(ByteSpan s) {
  ExtSuperblock e;
  e.magic = le16(s, kExtMagic);
  e.logBlockSize = le32(s, kExtLogBlockSize);
  e.blocksPerGroup = le32(s, kExtBlocksPerGroup);
  e.groupNumber = le16(s, kExtGroupNumber);
  e.blockCount = le32(s, kExtBlockCountLow);
  // Only with the 64bit feature do the count's high 32 bits come from 0x150; otherwise they stay
  // zero.
  if (le32(s, kExtIncompatFeatures) & kExt64Bit) e.blockCount |= std::uint64_t{le32(s, kExtBlockCountHigh)} << 32;
  return e;
}

bool ExtSuperblock::plausible() const {
  return magic == 0xEF53 && logBlockSize <= 6 && blocksPerGroup != 0 && blocksPerGroup % 8 == 0;
}

std::uint64_t ExtSuperblock::sizeBytes() const {
  // The shift is capped at 6, giving at most 64 KiB blocks, and an overflowing product saturates.
  // For example, logBlockSize 2 and 1000 blocks give 4096000 bytes.
  const std::uint64_t block = std::uint64_t{1024} << std::min<std::uint32_t>(logBlockSize, 6);
  return blockCount > UINT64_MAX / block ? UINT64_MAX : blockCount * block;
}

BootSectorMatch classifyBootSector(ByteSpan sector, NtfsName ntfsName) {
  // With NtfsName::Ignored, a sector that is otherwise plausible as NTFS counts even when its OEM
  // name does not read NTFS.
  NtfsBootSector ntfs = NtfsBootSector::decode(sector);
  if (ntfs.plausible() && (ntfsName == NtfsName::Ignored || ntfs.ntfsName))
    return {FsKind::Ntfs, ntfs.totalSectors};
  // exFAT first: its parameter block is zeroed and must never be read as FAT's.
  ExfatBootSector exfat = ExfatBootSector::decode(sector);
  if (exfat.plausible()) return {FsKind::Exfat, exfat.volumeLength};
  FatBootSector fat = FatBootSector::decode(sector);
  // Any plausible FAT sector that is not FAT32 is reported as Fat16.
  if (fat.plausible())
    return {fat.isFat32() ? FsKind::Fat32 : FsKind::Fat16, fat.totalSectors()};
  return {};
}

namespace {

// One sector at the source's own byte offset; false when it lies outside the source.
bool readSector(readWriteInterface& source, std::int64_t sector, std::array<std::byte, 512>& out) {
  // Sectors past INT64_MAX / 512 would overflow the byte offset, so they fail before any read.
  if (sector < 0 || sector > INT64_MAX / kSectorSize) return false;
  return source.readAt(sector * kSectorSize, out);
}

}  // namespace

bool isExfatBootSector(readWriteInterface& source, std::int64_t sector) {
  std::array<std::byte, 512> buf{};
  return readSector(source, sector, buf) && ExfatBootSector::decode(buf).plausible();
}

bool isExtVolume(readWriteInterface& source, std::int64_t startSector) {
  std::array<std::byte, 512> buf{};
  // The extra - 2 keeps startSector + 2 from overflowing before readSector checks it.
  if (startSector < 0 || startSector > INT64_MAX / kSectorSize - 2) return false;
  return readSector(source, startSector + 2, buf) && ExtSuperblock::decode(buf).primary();
}

bool isHfsPlusVolume(readWriteInterface& source, std::int64_t startSector) {
  std::array<std::byte, 512> buf{};
  if (startSector < 0 || startSector > INT64_MAX / kSectorSize - 2) return false;
  return readSector(source, startSector + 2, buf) && HfsPlusHeader::decode(buf).plausible();
}

}  // namespace quarnel
