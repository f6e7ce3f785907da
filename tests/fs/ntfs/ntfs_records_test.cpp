/*
 * Tests the low-level NTFS decoders on their own: update sequence fixup, the attribute walk, file
 * name content, the boot sector's size fields and attribute flag letters. Each test builds record
 * bytes with RecordBuilder or by hand and converts them to std::byte. Built records go through
 * applyFixup before decoding so their sector ends hold the real bytes again. Damaged copies then
 * check that decoding keeps what precedes the damage and rejects what runs past the record.
 */
#include "fs/ntfs/ntfs_records.h"

#include "fs/ntfs/ntfs_boot_record.h"

#include <gtest/gtest.h>

#include "fs/ntfs/ntfs_test_support.h"

namespace quarnel {
namespace {

using namespace ntfs_format;

// Copies each byte value unchanged into the std::byte form the decoders take.
std::vector<std::byte> bytes(const std::vector<std::uint8_t>& v) {
  std::vector<std::byte> out(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) out[i] = std::byte{v[i]};
  return out;
}

// A record whose sector ends hold 0xEEEE and whose update sequence array holds the words
// 0x1111, 0x2222, ... for sectors 1, 2, ...
std::vector<std::byte> protectedRecord(std::size_t size, std::uint16_t usaOffset, std::uint16_t usaCount) {
  // The 0x5A filler is left in the array's word 0, so that word reads 0x5A5A and differs from the
  // 0xEEEE sector ends.
  std::vector<std::uint8_t> r(size, 0x5A);
  r[4] = static_cast<std::uint8_t>(usaOffset);
  r[5] = static_cast<std::uint8_t>(usaOffset >> 8);
  r[6] = static_cast<std::uint8_t>(usaCount);
  r[7] = static_cast<std::uint8_t>(usaCount >> 8);
  // Sector k's last two bytes sit at 512k-2 and 512k-1; a 1024-byte record has two such ends, a
  // 4096-byte one eight.
  for (std::size_t k = 1; k <= size / 512; ++k) r[512 * k - 2] = r[512 * k - 1] = 0xEE;
  // Writes array words 1 to 15 only while each word's second byte stays inside the record; with
  // usaOffset 1024 in a 1024-byte record nothing is written, which the last case relies on.
  for (std::size_t k = 1; k < 16 && usaOffset + 2 * k + 1 < size; ++k)
    r[usaOffset + 2 * k] = r[usaOffset + 2 * k + 1] = static_cast<std::uint8_t>(0x11 * k);
  return bytes(r);
}

// Little-endian 16-bit read, used to check the final word of each sector.
std::uint16_t wordAt(const std::vector<std::byte>& r, std::size_t at) { return le16(r, at); }

TEST(NtfsRecords, FixupRestoresTheSectorEndsTheArrayHolds) {
  struct Case {
    const char* name;
    std::size_t size;
    std::uint16_t usaOffset, usaCount;
    std::vector<std::uint16_t> expectedEnds;  // the word at the end of each sector
  } cases[] = {
      {"count 3", 1024, 0x30, 3, {0x1111, 0x2222}},
      {"a larger count changes nothing more", 1024, 0x30, 9, {0x1111, 0x2222}},
      {"count 2 leaves the second sector", 1024, 0x30, 2, {0x1111, 0xEEEE}},
      {"4096-byte record, every sector", 4096, 0x30, 9,
       {0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666, 0x7777, 0x8888}},
      {"array past the record", 1024, 1024, 3, {0xEEEE, 0xEEEE}},
  };
  for (const Case& c : cases) {
    std::vector<std::byte> r = protectedRecord(c.size, c.usaOffset, c.usaCount);
    // A 1024-byte record has only two sectors, so count 9 restores no more than count 3; count 2
    // holds word 0 and one entry, so sector 2 keeps 0xEEEE.
    applyFixup(r);
    for (std::size_t k = 0; k < c.expectedEnds.size(); ++k)
      EXPECT_EQ(wordAt(r, 512 * (k + 1) - 2), c.expectedEnds[k]) << c.name << ", sector " << k;
  }
}

TEST(NtfsRecords, AttributeWalkKeepsWhatPrecedesDamage) {
  ntfs_test::RecordBuilder b;
  b.standardInformation(1, 2, 3).fileName(5, u"a.txt");
  std::vector<std::byte> r = bytes(b.build());
  applyFixup(r);
  const RecordHeader h = RecordHeader::decode(r);
  ASSERT_EQ(walkAttributes(r, h.firstAttribute).size(), 2u);

  struct Damage {
    const char* name;
    std::uint32_t length;  // of the second attribute
  } damages[] = {{"length 0", 0}, {"length past the record", 2000}, {"shorter than a header", 8}};
  const std::size_t second = walkAttributes(r, h.firstAttribute)[1].offset;
  for (const Damage& d : damages) {
    std::vector<std::byte> bad = r;
    // Overwrites the little-endian 32-bit length at offset 4 of the second attribute; each damage
    // must still leave the walk with the standard information attribute before it.
    for (int i = 0; i < 4; ++i) bad[second + 4 + i] = std::byte(static_cast<std::uint8_t>(d.length >> (8 * i)));
    const auto attributes = walkAttributes(bad, h.firstAttribute);
    ASSERT_EQ(attributes.size(), 1u) << d.name;
    EXPECT_EQ(attributes[0].type, kStandardInformation) << d.name;
  }
  // A first-attribute offset past the record walks nothing.
  EXPECT_TRUE(walkAttributes(r, 2000).empty());
}

TEST(NtfsRecords, FileNameFieldsAndTheRecordsEnd) {
  ntfs_test::RecordBuilder b;
  // Parent -2, namespace 2 and flags carrying 0x10000000; the builder keeps the parent's low 48
  // bits and puts sequence 1 above them.
  b.fileName(-2, u"\u00e9t\u00e9.txt", 2, 0x10000020);
  std::vector<std::byte> r = bytes(b.build());
  applyFixup(r);
  const AttributeHeader a = walkAttributes(r, RecordHeader::decode(r).firstAttribute)[0];
  FileNameContent fn = FileNameContent::decode(a.contentToRecordEnd(r));
  EXPECT_EQ(fn.parent, -2);  // the 48-bit reference is sign-extended, the sequence dropped
  EXPECT_EQ(fn.name, u"\u00e9t\u00e9.txt");
  EXPECT_TRUE(fn.directory());
  EXPECT_TRUE(fn.dosOnly());
  // The same name cut by the end of the record is not used.
  fn = FileNameContent::decode(a.contentToRecordEnd(r).first(66 + 2 * 7 - 1));
  // The cut is 66 + 14 - 1 = 79 bytes: the fixed part plus a seven-character name, one byte short
  // of the name's end.
  EXPECT_FALSE(fn.nameFits);
}

// Windows formats clusters up to 2 MiB: above 0x80 the sectors-per-cluster byte is a power,
// as the per-record and per-index-block bytes below zero are.
TEST(NtfsRecords, BootSectorSizesAsWindowsReadsThem) {
  // Traced cases: 0xF8 is -8, so 2^8 sectors of 512 bytes give 131072; 0xF4 is -12, so 4096
  // sectors give 2 MiB; 0x80 is still a plain count, 128 × 512 = 65536; perRecord 2 means two
  // 512-byte clusters, 1024.
  struct Case {
    std::uint16_t bytesPerSector;
    std::uint8_t perCluster, perRecord, perIndex;
    std::uint64_t cluster, record, index;
  };
  const Case cases[] = {
      {512, 8, 0xF6, 1, 4096, 1024, 4096},
      {512, 1, 2, 0xF4, 512, 1024, 4096},
      {512, 0x80, 0xF6, 0xF4, 65536, 1024, 4096},
      {512, 0xF8, 0xF6, 0xF4, 131072, 1024, 4096},
      {512, 0xF4, 0xF6, 0xF4, 2097152, 1024, 4096},
      {4096, 0xFB, 0xF4, 0xF4, 131072, 4096, 4096},
      {512, 0x81, 0x80, 0x81, 0, 0, 0},  // 2^127 sectors, 2^128 bytes: no size
      {512, 0, 0xF6, 0, 0, 1024, 0},
  };
  for (const Case& c : cases) {
    // Only bytes per sector, sectors per cluster, the per-record byte and the per-index byte are
    // set; every other boot field stays zero.
    std::vector<std::uint8_t> sector(512);
    sector[0x0B] = static_cast<std::uint8_t>(c.bytesPerSector);
    sector[0x0C] = static_cast<std::uint8_t>(c.bytesPerSector >> 8);
    sector[0x0D] = c.perCluster;
    sector[0x40] = c.perRecord;
    sector[0x44] = c.perIndex;
    const NtfsBootRecord b = NtfsBootRecord::decode(bytes(sector));
    EXPECT_EQ(b.clusterBytes(), c.cluster) << int(c.perCluster);
    EXPECT_EQ(b.recordBytes(), c.record) << int(c.perRecord);
    EXPECT_EQ(b.indexBlockBytes(), c.index) << int(c.perIndex);
  }
}

TEST(NtfsRecords, AttributeLettersInTheirOrder) {
  // 0x0823 sets bits 0x1, 0x2, 0x20 and 0x800, giving four letters, each with a leading dash;
  // 0x0004 alone gives none.
  EXPECT_EQ(attributeLetters(0x0823), "-R-H-A-C");
  EXPECT_EQ(attributeLetters(0x4A20), "-S-A-C-E");
  EXPECT_EQ(attributeLetters(0x0004), "");
}

}  // namespace
}  // namespace quarnel
