/*
 * Checks how a single sector is classified into a file-system kind and size, and how exFAT and
 * HFS+ are probed at sector positions of a readable source. Sectors come from the shared volume
 * test builders; each FAT variant starts from one default FAT16 BPB and changes a single field, so
 * a failure points at that field. classifyBootSector takes a byte view and an NTFS name policy,
 * while the two probes take the source and a sector number.
 */
#include "volumes/boot_sectors.h"

#include <gtest/gtest.h>

#include "support/test_support.h"
#include "volumes/volume_test_support.h"

namespace quarnel {
namespace {

using test::FatBpb;
using test::Sector;

// classifyBootSector takes a ByteSpan, so the test's byte array is viewed through asBytes over its
// whole size.
ByteSpan bytesOf(const Sector& s) { return asBytes(s.data(), s.size()); }

// Sets only the 16-bit total and 32 sectors per FAT; every other field keeps the FatBpb default,
// which the "fat16 of 20 MiB" case then builds unchanged.
FatBpb fat16(std::uint16_t total) {
  FatBpb b;
  b.totalSectors16 = total;
  b.sectorsPerFat16 = 32;
  return b;
}

// Base is a FAT16 volume of 32768 sectors, so each accepted case below expects 32768 unless its
// change sets another total.
template <typename F>
Sector fatWith(F change) {
  FatBpb b = fat16(32768);
  change(b);
  return test::fatBootSector(b);
}

// sizeSectors is expected to be 0 whenever kind is Unknown, so a rejected sector also reports no
// size.
struct ClassifyCase {
  const char* name;
  Sector sector;
  FsKind kind;
  std::uint64_t sizeSectors;
};

TEST(BootSectorClassify, KindAndSizeFromTheFirstSector) {
  const ClassifyCase cases[] = {
      {"ntfs", test::ntfsBootSector(409600), FsKind::Ntfs, 409600},
      {"exfat", test::exfatBootSector(65536), FsKind::Exfat, 65536},
      {"fat32 by mkfs.fat", test::fat32BootSector(69632), FsKind::Fat32, 69632},
      {"fat16 by Windows", fatWith([](FatBpb& b) { b.oem = "MSWIN4.1"; }), FsKind::Fat16, 32768},
      {"fat16 any FAT size", fatWith([](FatBpb& b) { b.sectorsPerFat16 = 250; }), FsKind::Fat16, 32768},
      {"fat16 total in 32 bits",
       fatWith([](FatBpb& b) { b.totalSectors16 = 0; b.totalSectors32 = 100000; }), FsKind::Fat16, 100000},
      // Read as signed, these two counts would be negative and the volumes lost.
      {"fat16 of 20 MiB", test::fatBootSector(fat16(40960)), FsKind::Fat16, 40960},
      {"fat32 over 1 TiB", test::fat32BootSector(0xF0000000), FsKind::Fat32, 0xF0000000},
      {"fat near jump", fatWith([](FatBpb& b) { b.jump0 = 0xE9; b.jump1 = 0x00; }), FsKind::Fat16, 32768},
      {"fat 4096-byte sectors", fatWith([](FatBpb& b) { b.bytesPerSector = 4096; }), FsKind::Fat16, 32768},
      {"no jump", fatWith([](FatBpb& b) { b.jump0 = 0x00; }), FsKind::Unknown, 0},
      {"256-byte sectors", fatWith([](FatBpb& b) { b.bytesPerSector = 256; }), FsKind::Unknown, 0},
      {"768-byte sectors", fatWith([](FatBpb& b) { b.bytesPerSector = 768; }), FsKind::Unknown, 0},
      {"8192-byte sectors", fatWith([](FatBpb& b) { b.bytesPerSector = 8192; }), FsKind::Unknown, 0},
      {"no sectors per cluster", fatWith([](FatBpb& b) { b.sectorsPerCluster = 0; }), FsKind::Unknown, 0},
      {"3 sectors per cluster", fatWith([](FatBpb& b) { b.sectorsPerCluster = 3; }), FsKind::Unknown, 0},
      {"no reserved sectors", fatWith([](FatBpb& b) { b.reservedSectors = 0; }), FsKind::Unknown, 0},
      {"no FAT", fatWith([](FatBpb& b) { b.fatCount = 0; }), FsKind::Unknown, 0},
      {"three FATs", fatWith([](FatBpb& b) { b.fatCount = 3; }), FsKind::Unknown, 0},
      {"no 55 AA", fatWith([](FatBpb& b) { b.bootSignature = false; }), FsKind::Unknown, 0},
      {"zeros", Sector{}, FsKind::Unknown, 0},
  };
  for (const auto& c : cases) {
    // Every case runs under NtfsName::Required, so the plain ntfsBootSector helper must already
    // carry the OEM name that the NTFS check demands.
    BootSectorMatch m = classifyBootSector(bytesOf(c.sector), NtfsName::Required);
    EXPECT_EQ(m.kind, c.kind) << c.name;
    EXPECT_EQ(m.sizeSectors, c.sizeSectors) << c.name;
  }
}

// The text at byte 3 decides NTFS only under Required. A 4096-byte sector size is refused for NTFS
// even under Ignored, although the FAT table above accepts it.
TEST(BootSectorClassify, NtfsNameMattersOnlyWhenRequired) {
  Sector s = test::ntfsBootSector(409600);
  test::putText(s, 3, "MSWIN4.1");
  EXPECT_EQ(classifyBootSector(bytesOf(s), NtfsName::Ignored).kind, FsKind::Ntfs);
  EXPECT_EQ(classifyBootSector(bytesOf(s), NtfsName::Required).kind, FsKind::Unknown);

  Sector large = test::ntfsBootSector(409600);
  test::putLe16(large, 0x0B, 4096);
  EXPECT_EQ(classifyBootSector(bytesOf(large), NtfsName::Ignored).kind, FsKind::Unknown);
}

// The results match sectors divided by 2048. For example, 409599 / 2048 = 199.99, which becomes
// 199, and UINT64_MAX / 2048 = 9007199254740991 with nothing wrapping.
TEST(BootSectorClassify, SizeInMiBRoundsDownWithoutOverflow) {
  EXPECT_EQ((BootSectorMatch{FsKind::Ntfs, 409599}).sizeMiB(), 199);
  EXPECT_EQ((BootSectorMatch{FsKind::Ntfs, 2047}).sizeMiB(), 0);
  EXPECT_EQ((BootSectorMatch{FsKind::Ntfs, UINT64_MAX}).sizeMiB(), 9007199254740991);
}

// Each HFS+ header is written two sectors after the volume start, so isHfsPlusVolume(src, 200)
// reads the header put at 202. A probe at 202 finds zeros at 204. A probe at 997 uses the disk's
// last sector, 999, while a probe at 998 would need sector 1000, one past the end. Sector 110
// differs from a good exFAT sector only in jump byte 1, and 402 differs only in the version byte.
TEST(BootSectorProbe, ExfatAndHfsPlusOnASource) {
  test::ScratchDir dir;
  test::SyntheticDisk disk(1000);
  disk.put(100, test::exfatBootSector(4096));
  Sector wrongJump = test::exfatBootSector(4096);
  wrongJump[1] = 0x90;
  disk.put(110, wrongJump);
  disk.put(120, test::ntfsBootSector(4096));
  disk.put(202, test::hfsPlusHeader(4096, 1000));
  disk.put(302, test::hfsPlusHeader(4096, 1000, 'X'));
  Sector badVersion = test::hfsPlusHeader(4096, 1000);
  badVersion[2] = 1;
  disk.put(402, badVersion);
  disk.put(999, test::hfsPlusHeader(4096, 1000));
  FileReadSeek src = disk.open(dir.file("disk.img"));

  EXPECT_TRUE(isExfatBootSector(src, 100));
  EXPECT_FALSE(isExfatBootSector(src, 110));
  EXPECT_FALSE(isExfatBootSector(src, 120));
  EXPECT_FALSE(isExfatBootSector(src, 1000));
  EXPECT_FALSE(isExfatBootSector(src, -1));
  EXPECT_FALSE(isExfatBootSector(src, INT64_MAX));

  EXPECT_TRUE(isHfsPlusVolume(src, 200));
  EXPECT_TRUE(isHfsPlusVolume(src, 300));
  EXPECT_FALSE(isHfsPlusVolume(src, 400));
  EXPECT_FALSE(isHfsPlusVolume(src, 202));
  EXPECT_TRUE(isHfsPlusVolume(src, 997));
  EXPECT_FALSE(isHfsPlusVolume(src, 998));
  EXPECT_FALSE(isHfsPlusVolume(src, INT64_MAX));
}

}  // namespace
}  // namespace quarnel
