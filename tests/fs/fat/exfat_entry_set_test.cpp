// exFAT entry sets, time stamps and the up-case table.
#include <gtest/gtest.h>

#include <vector>

#include "fs/fat/exfat_entry_set.h"
#include "fs/fat/exfat_time.h"
#include "fs/fat/exfat_upcase.h"
#include "fs/fat/fat_test_support.h"

namespace quarnel {
namespace {

// A File entry, its Stream entry and the name entries for name.
std::vector<std::uint8_t> entrySet(const std::u16string& name, std::uint8_t file = kExfatFile,
                                   std::uint8_t stream = kExfatStream, std::uint8_t nameType = kExfatName) {
  const std::size_t names = (name.size() + 14) / 15;
  std::vector<std::uint8_t> b(32 * (2 + names));
  b[0] = file;
  b[1] = static_cast<std::uint8_t>(1 + names);
  b[4] = 0x20;
  b[32] = stream;
  b[33] = 0x03;
  b[35] = static_cast<std::uint8_t>(name.size());
  b[32 + 8] = 100;   // valid data length
  b[32 + 20] = 7;    // first cluster
  b[32 + 24] = 100;  // data length
  for (std::size_t n = 0; n < names; ++n) {
    b[64 + 32 * n] = nameType;
    for (std::size_t i = 0; i < 15 && n * 15 + i < name.size(); ++i) {
      const char16_t c = name[n * 15 + i];
      b[64 + 32 * n + 2 + 2 * i] = static_cast<std::uint8_t>(c);
      b[64 + 32 * n + 3 + 2 * i] = static_cast<std::uint8_t>(c >> 8);
    }
  }
  return b;
}

ByteSpan span(const std::vector<std::uint8_t>& v) { return asBytes(v.data(), v.size()); }

TEST(ExFatEntrySet, NamesAndFieldsOfLiveAndDeletedSets) {
  ExFatEntryRecord r;
  const auto live = entrySet(u"twenty characters!!!");
  EXPECT_EQ(readExfatEntrySet(span(live), 0, r), 4u);  // File, Stream, two names
  EXPECT_EQ(r.name, "twenty characters!!!");
  EXPECT_EQ(r.validDataLength, 100u);
  EXPECT_EQ(r.firstCluster, 7u);
  EXPECT_TRUE(r.contiguous());
  EXPECT_FALSE(r.deleted());

  ExFatEntryRecord d;
  const auto dead = entrySet(u"gone.txt", kExfatFileDeleted, kExfatStreamDeleted, kExfatNameDeleted);
  readExfatEntrySet(span(dead), 0, d);
  EXPECT_EQ(d.name, "gone.txt");
  EXPECT_TRUE(d.deleted());

  // A name length shorter than the pieces cuts the name; a set at the end of its buffer
  // stops there.
  auto cut = entrySet(u"abcdef");
  cut[35] = 3;
  ExFatEntryRecord c;
  readExfatEntrySet(span(cut), 0, c);
  EXPECT_EQ(c.name, "abc");
  ExFatEntryRecord e;
  EXPECT_EQ(readExfatEntrySet(span(live).first(32), 0, e), 1u);
}

TEST(ExFatEntrySet, TheScanWantsWholeSetsWithTheirReservedFieldsZero) {
  EXPECT_TRUE(exfatScanSet(span(entrySet(u"file.txt")), 0));
  EXPECT_TRUE(exfatScanSet(span(entrySet(u"deleted.txt", 0x05, 0x40, 0x41)), 0));
  struct Patch {
    const char* what;
    std::size_t at;
    std::uint8_t value;
  };
  for (const Patch& p : {Patch{"attribute 0x00", 4, 0x00}, Patch{"reserved file byte", 27, 1},
                         Patch{"no stream", 32, 0x85}, Patch{"stream flags 2", 33, 0x02},
                         Patch{"reserved stream byte", 34, 1}, Patch{"name flags 4", 65, 4},
                         Patch{"a name entry short", 35, 16}}) {
    auto s = entrySet(u"file.txt");
    s[p.at] = p.value;
    EXPECT_FALSE(exfatScanSet(span(s), 0)) << p.what;
  }
}

TEST(ExFatTime, StampsWithAndWithoutTheirUtcOffset) {
  test::ZoneGuard zone("EST5EDT");  // the machine's zone counts only without a valid offset
  // 2024-02-03 04:05:30: two-second count 15.
  const std::uint32_t stamp = ((2024u - 1980) << 25) | (2u << 21) | (3u << 16) | (4u << 11) | (5u << 5) | 15u;
  EXPECT_EQ(isoUtcText(exfatInstant(stamp, 0, 0x80)), "2024-02-03T04:05:30Z");
  EXPECT_EQ(isoUtcText(exfatInstant(stamp, 0, 0x80 | 4)), "2024-02-03T03:05:30Z");            // UTC+1:00
  EXPECT_EQ(isoUtcText(exfatInstant(stamp, 0, 0x80 | (128 - 20))), "2024-02-03T09:05:30Z");   // UTC-5:00
  EXPECT_EQ(isoUtcText(exfatInstant(stamp, 0, 0)), "2024-02-03T09:05:30Z");                   // local (EST)
  const Instant tenths = exfatInstant(stamp, 150, 0x80);
  EXPECT_EQ(isoUtcText(tenths), "2024-02-03T04:05:31Z");
  EXPECT_EQ(tenths.nanos, 500000000);
  EXPECT_FALSE(exfatInstant(0, 0, 0x80).valid);
  EXPECT_FALSE(exfatInstant(0, 0, 0).valid);
}

// The stored form: 0xFFFF n for n units that stay as they are, values for the rest; its checksum
// guards it. Here 0x61 units stay, a..z rise to A..Z, and U+00E0 rises to U+00C0 after a run.
TEST(ExfatUpcase, ExpandsRunsAndRefusesABadChecksum) {
  std::vector<std::uint16_t> units{0xFFFF, 0x61};
  for (char16_t c = u'A'; c <= u'Z'; ++c) units.push_back(c);
  units.insert(units.end(), {0xFFFF, 0xE0 - 0x7B, 0xC0});
  std::vector<std::byte> bytes;
  for (std::uint16_t u : units) bytes.insert(bytes.end(), {std::byte(u & 0xFF), std::byte(u >> 8)});
  std::uint32_t sum = 0;
  for (std::byte b : bytes) sum = ((sum & 1) ? 0x80000000u : 0u) + (sum >> 1) + static_cast<std::uint8_t>(b);

  const auto table = decodeExfatUpcase(bytes, sum);
  ASSERT_TRUE(table);
  EXPECT_EQ(table->key("az\u00E0{\u00E1"), "AZ" "A\u0300" "{" "a\u0301");
  EXPECT_FALSE(decodeExfatUpcase(bytes, sum + 1));
  EXPECT_FALSE(decodeExfatUpcase({}, 0));
}

}  // namespace
}  // namespace quarnel
