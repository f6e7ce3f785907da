// The parity tests and the searches for the offsets at which RAID-5 parity holds: among the
// plain sets, along the sectors members share, and by combinations of where data begins.
#include <gtest/gtest.h>

#include <cstring>

#include "detect/offset_search.h"
#include "detect/shared_sectors.h"
#include "detect/detect_test_support.h"

namespace quarnel::detect {
namespace {

using test::Bytes;

constexpr RaidGeometry kRaid5{5, 3, kLeftSymmetric, 8};

// A disk opening with a partition table, then stamped sectors; every unit whose number has
// emptyEvery as a divisor of (unit - 1) is zeros (none when 0).
Bytes diskWithTable(std::int64_t sectors, std::int64_t unit, std::int64_t emptyEvery) {
  Bytes disk = test::stampedDisk(sectors);
  std::memset(disk.data(), 0, 512);
  disk[446] = std::byte{0x80};
  disk[446 + 4] = std::byte{0x07};
  disk[446 + 8] = std::byte{1};
  disk[446 + 12] = std::byte{1};
  disk[510] = std::byte{0x55};
  disk[511] = std::byte{0xAA};
  for (std::int64_t u = 0; emptyEvery > 0 && u < sectors / unit; ++u)
    if ((u - 1) % emptyEvery == 0) std::memset(disk.data() + u * unit * 512, 0, static_cast<std::size_t>(unit) * 512);
  return disk;
}

Members membersOf(const std::vector<Bytes>& parts) {
  Members m;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    m.cached.push_back(test::cachedMember(parts[i]));
    m.names.push_back("m" + std::to_string(i));
  }
  return m;
}

TEST(DetectParity, HoldsOnAnAlignedRaid5AndNotWhenOffsetOrStriped) {
  auto aligned = test::cachedMembers(test::splitDisk(test::stampedDisk(3000), kRaid5));
  const auto all = test::pointers(aligned);
  Sector x;
  EXPECT_EQ(xorRow(all, {0, 0, 0}, 5, x), 3);
  EXPECT_TRUE(isZero(x.data()));
  std::int64_t rows = 0;
  EXPECT_EQ(parityShare(all, {0, 0, 0}, rows), 1.0);
  EXPECT_GE(rows, kFewestParityRows);
  EXPECT_TRUE(parityHoldsAtStart(all, {0, 0, 0}));
  // One member a sector off: no row holds.
  EXPECT_LT(parityShare(all, {0, 1, 0}, rows), kParityHolds);
  EXPECT_FALSE(parityHoldsAtStart(all, {0, 1, 0}));
  // A RAID-0 of the same disk has no parity.
  auto striped = test::cachedMembers(test::splitDisk(test::stampedDisk(3000), {0, 3, kLeftSymmetric, 8}));
  EXPECT_LT(parityShare(test::pointers(striped), {0, 0, 0}, rows), kParityHolds);
}

// Rows with one data unit copy it into parity whatever the other members hold: a disk whose
// rows all have one empty unit proves nothing from its start.
TEST(DetectParity, RowsWithOneDataUnitAreNoProofAtTheStart) {
  Bytes disk = test::stampedDisk(2000);
  for (std::int64_t u = 1; u < 250; u += 2) std::memset(disk.data() + u * 8 * 512, 0, 8 * 512);
  auto members = test::cachedMembers(test::splitDisk(disk, kRaid5));
  std::int64_t rows = 0;
  EXPECT_EQ(parityShare(test::pointers(members), {0, 0, 0}, rows), 1.0);
  EXPECT_FALSE(parityHoldsAtStart(test::pointers(members), {0, 0, 0}));
}

TEST(DetectParity, AmongTheSetsKeepsThoseItHoldsFor) {
  auto members = test::cachedMembers(test::splitDisk(test::stampedDisk(3000), kRaid5, {4, 4, 4}));
  const ParityFit fit = parityAmong(test::pointers(members), {{0, 0, 0}, {4, 4, 4}, {0, 4, 4}});
  // A shift all members share keeps the rows together.
  EXPECT_EQ(fit.offsets, (OffsetSets{{0, 0, 0}, {4, 4, 4}}));
  EXPECT_EQ(fit.bestShare, 1.0);
}

// Offsets that differ: the sectors two members share (a unit and its parity copy, in rows
// with an empty unit) show the shift between them, from the member that opens with the table.
TEST(DetectSharedSectors, FindOffsetsThatDiffer) {
  const Offsets truth{7, 100, 9};
  Members m = membersOf(test::splitDisk(diskWithTable(4000, 8, 4), kRaid5, truth, std::byte{0x33}));
  const MemberStarts starts = findStarts(m);
  ASSERT_EQ(starts.anchorAt[0], 7);
  UnstoppableJob job;
  const auto all = m.all();
  EXPECT_FALSE(parityAmong(all, {Offsets(3, 0), Offsets(3, 7)}).healthy());
  const ParityFit fit = parityBySharedSectors(all, starts, job);
  ASSERT_TRUE(fit.healthy());
  EXPECT_EQ(fit.offsets.front(), truth);
  const ParityFit pipeline = fitParity(m, starts, {Offsets(3, 0)}, job);
  EXPECT_EQ(pipeline.offsets, fit.offsets);
}

TEST(DetectSharedSectors, ShiftsBetweenMembersAreMostSeenFirst) {
  Members m = membersOf(test::splitDisk(diskWithTable(4000, 8, 4), kRaid5, {7, 100, 9}));
  UnstoppableJob job;
  const Shifts shifts = copyShifts(m.all(), job);
  ASSERT_FALSE(shifts[0][1].empty());
  EXPECT_EQ(shifts[0][1].front().by, 93);
  EXPECT_EQ(shifts[1][0].front().by, -93);
  ASSERT_FALSE(shifts[2][1].empty());
  EXPECT_EQ(shifts[2][1].front().by, 91);
}

// Every unit holds data, so no sector is shared: the offsets come from where each member's
// data begins, tried in every combination.
TEST(DetectSharedSectors, CombinationsPlaceMembersWithNothingShared) {
  const Offsets truth{0, 64, 0};
  Members m = membersOf(test::splitDisk(diskWithTable(3008, 8, 0), kRaid5, truth));  // whole rows
  const MemberStarts starts = findStarts(m);
  UnstoppableJob job;
  EXPECT_FALSE(parityBySharedSectors(m.all(), starts, job).healthy());
  const ParityFit fit = parityByCombinations(m.all(), starts, job);
  ASSERT_TRUE(fit.healthy());
  EXPECT_EQ(fit.offsets.front(), truth);
}

}  // namespace
}  // namespace quarnel::detect
