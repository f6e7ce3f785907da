#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>

#include "storage/file_read_seek_raid.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

// GF(2^8) with md's polynomial 0x11D, bit by bit: the reference model's own arithmetic.
std::uint8_t gfMul(std::uint8_t a, std::uint8_t b) {
  std::uint8_t r = 0;
  for (; b; b >>= 1) {
    if (b & 1) r ^= a;
    a = static_cast<std::uint8_t>((a << 1) ^ (a & 0x80 ? 0x1D : 0));
  }
  return r;
}

// An array built from a known virtual disk: every data unit written where the geometry puts
// it (every copy for RAID-1/10), P and Q computed per row byte by byte.
struct BuiltArray {
  std::vector<std::uint8_t> truth;
  std::vector<std::vector<std::uint8_t>> members;
};

BuiltArray build(const RaidGeometry& g, std::int64_t memberSectors, std::uint32_t seed) {
  BuiltArray a;
  const std::int64_t s = g.stripeSectors, n = g.members;
  std::int64_t disk = 0;
  switch (g.level) {
    case 6: disk = memberSectors / s * s * (n - 2); break;
    case 10: disk = raid10ArraySectors(g, memberSectors); break;
    case 1: disk = memberSectors; break;
    default:
      for (auto size : g.linearSectors) disk += size;
  }
  a.truth = test::randomBytes(static_cast<std::size_t>(disk * 512), seed);
  for (std::int64_t i = 0; i < n; ++i) {
    const std::int64_t size = g.level == kLevelLinear ? g.linearSectors[static_cast<std::size_t>(i)] : memberSectors;
    a.members.emplace_back(static_cast<std::size_t>(size * 512), 0);
  }
  for (std::int64_t v = 0; v < disk; ++v) {
    const SectorLocation l = mapSector(g, v);
    const std::uint8_t* src = a.truth.data() + v * 512;
    if (l.copyCount == 0) std::memcpy(a.members[l.member].data() + l.memberSector * 512, src, 512);
    for (int c = 0; c < l.copyCount; ++c)
      std::memcpy(a.members[l.copyMember[c]].data() + l.copySector[c] * 512, src, 512);
    if (g.level != 6) continue;
    std::uint8_t coef = 1;
    for (int e = 0; e < l.qSlot; ++e) coef = gfMul(coef, 2);
    std::uint8_t* p = a.members[l.parityMember].data() + l.memberSector * 512;
    std::uint8_t* q = a.members[l.qMember].data() + l.memberSector * 512;
    for (int b = 0; b < 512; ++b) {
      p[b] ^= src[b];
      q[b] ^= gfMul(coef, src[b]);
    }
  }
  return a;
}

// Opens the array with the members in `gone` missing and checks every sector against the
// truth: a whole-disk read and random ones across units. Sectors no member can give must read
// as zeros with the read failing; `lost` says which those are.
void checkReads(const RaidGeometry& g, const BuiltArray& a, const std::vector<int>& gone,
                const std::function<bool(std::int64_t)>& lost, const std::vector<std::int64_t>& sizes = {}) {
  test::ScratchDir dir;
  FileReadSeekRaid raid;
  raid.raidLevel = g.level;
  raid.parityLayout = g.layout;
  raid.stripeSectors = g.stripeSectors;
  raid.memberSizes = sizes;
  for (std::size_t i = 0; i < a.members.size(); ++i) {
    const std::string path = dir.file("m" + std::to_string(i));
    test::writeFile(path, a.members[i]);
    const bool missing = std::find(gone.begin(), gone.end(), static_cast<int>(i)) != gone.end();
    raid.memberNames.push_back(missing ? kMissingDiskName : path);
  }
  ASSERT_TRUE(raid.open("")) << raid.lastError();
  const auto total = static_cast<std::int64_t>(a.truth.size() / 512);
  ASSERT_EQ(raid.sizeSectors(), total);
  std::mt19937 rng(static_cast<std::uint32_t>(g.layout * 7 + gone.size()));
  for (int trial = 0; trial < 12; ++trial) {
    std::int64_t first = std::uniform_int_distribution<std::int64_t>(0, total - 1)(rng);
    std::int64_t count = std::uniform_int_distribution<std::int64_t>(1, std::min<std::int64_t>(total - first, 5 * g.stripeSectors))(rng);
    if (trial == 0) first = 0, count = total;
    std::vector<std::uint8_t> got(static_cast<std::size_t>(count * 512), 0xAA);
    const bool ok = raid.readAt(first * 512, std::as_writable_bytes(std::span(got)));
    bool anyLost = false;
    for (std::int64_t v = first; v < first + count; ++v) {
      const bool gap = lost(v);
      anyLost = anyLost || gap;
      const std::uint8_t* want = a.truth.data() + v * 512;
      const std::vector<std::uint8_t> zeros(512, 0);
      ASSERT_EQ(0, std::memcmp(got.data() + (v - first) * 512, gap ? zeros.data() : want, 512))
          << "virtual sector " << v << " (read of " << count << " from " << first << ")";
    }
    EXPECT_EQ(ok, !anyLost) << raid.lastError();
  }
}

std::string missingText(const std::vector<int>& gone) {
  std::string t;
  for (int m : gone) t += " " + std::to_string(m);
  return t.empty() ? " none" : t;
}

// Every RAID-6 layout with no, one or two members missing gives the disk it was built from:
// P alone, Q alone, P and Q, a data unit with P or Q, and two data units, as rows rotate.
TEST(RaidLevels, Raid6RebuildsAnyTwoMissingMembers) {
  for (std::int32_t layout = kRightAsymmetric; layout <= kParityFirst6; ++layout) {
    for (int n : {4, 6}) {
      const RaidGeometry g{6, n, layout, 4};
      const BuiltArray a = build(g, 4 * 3 * n, static_cast<std::uint32_t>(layout * 10 + n));
      for (int x = -1; x < n; ++x)
        for (int y = x + 1; y < n; ++y) {
          std::vector<int> gone;
          if (x >= 0) gone.push_back(x);
          gone.push_back(y);
          SCOPED_TRACE("layout " + std::to_string(layout) + ", " + std::to_string(n) + " members, missing" +
                       missingText(gone));
          checkReads(g, a, gone, [](std::int64_t) { return false; });
          if (x < 0) checkReads(g, a, {}, [](std::int64_t) { return false; });
        }
    }
  }
}

TEST(RaidLevels, Raid6RefusesThreeMissing) {
  test::ScratchDir dir;
  FileReadSeekRaid raid;
  raid.raidLevel = 6;
  test::writeFile(dir.file("a"), std::vector<std::uint8_t>(64 * 512));
  test::writeFile(dir.file("b"), std::vector<std::uint8_t>(64 * 512));
  raid.memberNames = {dir.file("a"), "missing disk", kMissingDiskName, dir.file("b"), "MISSING DISK"};
  EXPECT_FALSE(raid.open(""));
  EXPECT_EQ(raid.lastError(), "RAID-6 can rebuild two missing members; 3 are missing");
  raid.memberNames = {dir.file("a"), dir.file("b"), "missing disk"};
  EXPECT_FALSE(raid.open(""));
  EXPECT_EQ(raid.lastError(), "RAID-6 needs at least four members, 3 given");
}

// RAID-10 and RAID-1 read a missing member's units from a copy; a unit whose every copy is
// missing reads as zeros and the read says so, never anything invented.
TEST(RaidLevels, CopiesStandInForMissingMembers) {
  struct Case { int level, members, layout; };
  const Case cases[] = {
      {10, 4, raid10Layout(2, 1, false)}, {10, 5, raid10Layout(2, 1, false)}, {10, 5, raid10Layout(3, 1, false)},
      {10, 4, raid10Layout(1, 2, false)}, {10, 5, raid10Layout(1, 2, false)}, {10, 4, raid10Layout(1, 3, false)},
      {10, 4, raid10Layout(1, 2, true)},  {10, 5, raid10Layout(1, 2, true)},  {1, 2, 0},
      {1, 3, 0},
  };
  for (const Case& c : cases) {
    // Far copies lie a fraction of the member apart, so the member is not a whole number of rows.
    const std::int64_t memberSectors = 8 * 13 + 3;
    const RaidGeometry g{c.level, c.members, c.layout, 8, memberSectors};
    const BuiltArray a = build(g, memberSectors, static_cast<std::uint32_t>(c.layout + c.members));
    for (int x = -1; x < c.members; ++x)
      for (int y = x + 1; y < c.members; ++y) {
        std::vector<int> gone;
        if (x >= 0) gone.push_back(x);
        gone.push_back(y);
        if (static_cast<int>(gone.size()) == c.members) continue;
        SCOPED_TRACE("level " + std::to_string(c.level) + ", " + std::to_string(c.members) + " members, layout " +
                     std::to_string(c.layout) + ", missing" + missingText(gone));
        auto lost = [&](std::int64_t v) {
          const SectorLocation l = mapSector(g, v);
          for (int i = 0; i < l.copyCount; ++i)
            if (std::find(gone.begin(), gone.end(), l.copyMember[i]) == gone.end()) return false;
          return true;
        };
        checkReads(g, a, gone, lost, std::vector<std::int64_t>(static_cast<std::size_t>(c.members), memberSectors));
      }
  }
}

// Linear members of their own sizes follow one another; a missing one needs its size and
// reads as zeros, the members after it in their places.
TEST(RaidLevels, LinearMembersFollowOneAnother) {
  RaidGeometry g{kLevelLinear, 3, 0, 128};
  g.linearSectors = {37, 100, 64};
  const BuiltArray a = build(g, 0, 5);
  checkReads(g, a, {}, [](std::int64_t) { return false; });
  checkReads(g, a, {1}, [](std::int64_t v) { return v >= 37 && v < 137; }, {0, 100, 0});

  test::ScratchDir dir;
  FileReadSeekRaid raid;
  raid.raidLevel = kLevelLinear;
  test::writeFile(dir.file("a"), a.members[0]);
  raid.memberNames = {dir.file("a"), "missing disk"};
  EXPECT_FALSE(raid.open(""));
  EXPECT_NE(raid.lastError().find("the size of missing member 1 is needed"), std::string::npos) << raid.lastError();
  raid.memberSizes = {0, std::int64_t{1} << 62};
  EXPECT_FALSE(raid.open(""));
  EXPECT_EQ(raid.lastError(), "member 1: a size of 4611686018427387904 sectors is not one a disk has");
}

// Mirrors that differ are named: one of them holds older data.
TEST(RaidLevels, Raid1SaysWhenMembersDiffer) {
  test::ScratchDir dir;
  auto bytes = test::randomBytes(4096 * 512, 3);
  test::writeFile(dir.file("a"), bytes);
  bytes[3010 * 512 + 7] ^= 1;  // inside the sample at 3008
  test::writeFile(dir.file("b"), bytes);
  FileReadSeekRaid raid;
  raid.raidLevel = 1;
  raid.memberNames = {dir.file("a"), dir.file("b")};
  ASSERT_TRUE(raid.open(""));
  ASSERT_EQ(raid.warnings().size(), 1u);
  EXPECT_NE(raid.warnings()[0].find("members 0 and 1 of the RAID-1 differ near sector"), std::string::npos)
      << raid.warnings()[0];
}

}  // namespace
}  // namespace quarnel
