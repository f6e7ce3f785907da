// The trial disk: every sector of a candidate's disk read where the storage geometry puts it,
// a lost member's rebuilt from its row, and the disk as long as its shortest member allows.
#include <gtest/gtest.h>

#include <cstring>

#include "detect/trial_disk.h"
#include "detect/detect_test_support.h"

namespace quarnel::detect {
namespace {

// One storage shape: the geometry, the per-member sector offsets where each member's data begins,
// and the slot to replace with nullptr.
struct TrialCase {
  const char* name;
  RaidGeometry g;
  std::vector<std::int64_t> offsets;
  int missing;  // slot read as lost, -1 for none
};

void PrintTo(const TrialCase& c, std::ostream* os) { *os << c.name; }

class DetectTrialDisk : public ::testing::TestWithParam<TrialCase> {};

TEST_P(DetectTrialDisk, ReadsEverySectorWhereTheArrayPutsIt) {
  const TrialCase& c = GetParam();
  const std::int64_t perRow = c.g.stripeSectors * dataMembers(c.g);
  // The disk holds twelve whole rows, so d.size() must come to exactly this many sectors, with
  // nothing left over.
  const std::int64_t sectors = 12 * perRow;
  const test::Bytes disk = test::stampedDisk(sectors);
  auto members = test::cachedMembers(test::splitDisk(disk, c.g, c.offsets, std::byte{0x5A}));
  std::vector<CachedMember*> slots = test::pointers(members);
  // A nullptr slot stands for the lost member. The loop below still checks every sector, including
  // those that were stored on it.
  if (c.missing >= 0) slots[static_cast<std::size_t>(c.missing)] = nullptr;
  TrialDisk d(slots, c.g, c.offsets);
  ASSERT_EQ(d.size(), sectors);
  Sector s;
  for (std::int64_t v = 0; v < sectors; ++v) {
    ASSERT_TRUE(d.read(v, s.data()));
    ASSERT_EQ(std::memcmp(s.data(), disk.data() + v * 512, 512), 0) << "virtual sector " << v;
  }
  // Reads outside [0, size) must fail, at either end.
  EXPECT_FALSE(d.read(sectors, s.data()));
  EXPECT_FALSE(d.read(-1, s.data()));
  std::vector<std::byte> run;
  // Three sectors from sectors-3 end at the last sector, whose stamp sits 2 × 512 = 1024 bytes
  // into the run. Asking for four sectors runs past the end, and then the whole read fails.
  EXPECT_TRUE(d.read(sectors - 3, 3, run));
  EXPECT_EQ(test::stampOf(run.data() + 1024), sectors - 1);
  EXPECT_FALSE(d.read(sectors - 3, 4, run));
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, DetectTrialDisk,
    ::testing::Values(TrialCase{"raid0_two", {0, 2, kLeftSymmetric, 8}, {0, 0}, -1},
                      TrialCase{"raid0_offsets", {0, 3, kLeftSymmetric, 16}, {0, 5, 64}, -1},
                      TrialCase{"raid5_right_asymmetric", {5, 3, kRightAsymmetric, 8}, {0, 0, 0}, -1},
                      TrialCase{"raid5_left_asymmetric", {5, 4, kLeftAsymmetric, 8}, {0, 0, 0, 0}, -1},
                      TrialCase{"raid5_left_symmetric", {5, 3, kLeftSymmetric, 16}, {0, 0, 0}, -1},
                      TrialCase{"raid5_right_symmetric", {5, 5, kRightSymmetric, 8}, {0, 0, 0, 0, 0}, -1},
                      TrialCase{"raid5_lost_first", {5, 3, kLeftSymmetric, 8}, {3, 0, 9}, 0},
                      TrialCase{"raid5_lost_last", {5, 4, kRightSymmetric, 16}, {0, 100, 0, 7}, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// stampedDisk(160) split over two members with stripe 8 gives each member 80 sectors. Member 1,
// cut to 77, holds 9 whole units, so the size is 9 × 8 × 2 = 144. With offset 10 it has 67 left,
// which is 8 units and 128 sectors. Member 0's 10 units do not count, because the shortest member
// decides.
TEST(DetectTrialDiskSize, IsWholeRowsOfTheShortestMember) {
  const RaidGeometry g{0, 2, kLeftSymmetric, 8};
  auto parts = test::splitDisk(test::stampedDisk(160), g);
  parts[1].resize(parts[1].size() - 3 * 512);  // 77 sectors: 9 whole units
  auto members = test::cachedMembers(parts);
  TrialDisk d(test::pointers(members), g, {0, 0});
  EXPECT_EQ(d.size(), 9 * 8 * 2);
  TrialDisk shifted(test::pointers(members), g, {0, 10});  // 67 sectors past the offset: 8 units
  EXPECT_EQ(shifted.size(), 8 * 8 * 2);
}

}  // namespace
}  // namespace quarnel::detect
