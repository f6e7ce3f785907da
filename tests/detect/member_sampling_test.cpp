// Member sampling: sectors through the cache, runs read at once, scans past the cache, and
// where each member's data visibly begins.
#include <gtest/gtest.h>

#include <cstring>

#include "detect/members.h"
#include "detect/detect_test_support.h"

namespace quarnel::detect {
namespace {

using test::Bytes;
using test::stampOf;

TEST(DetectSampling, ASectorIsReadOnceAndZerosLieOutsideTheMember) {
  int* reads = nullptr;
  auto m = test::cachedMember(test::stampedDisk(64), &reads);
  EXPECT_EQ(stampOf(m->sector(5)), 5);
  const int once = *reads;
  EXPECT_EQ(stampOf(m->sector(7)), 7);  // the same page
  EXPECT_EQ(stampOf(m->sector(5)), 5);
  EXPECT_EQ(*reads, once);
  EXPECT_TRUE(isZero(m->sector(64)));
  EXPECT_TRUE(isZero(m->sector(-1)));
  EXPECT_EQ(*reads, once);
}

TEST(DetectSampling, APrefetchReadsWhatIsNotHeldInRuns) {
  int* reads = nullptr;
  auto m = test::cachedMember(test::stampedDisk(4096), &reads);
  m->sector(0);
  *reads = 0;
  m->prefetch(0, 2048);  // the first page is held: the rest in two runs of 512 KiB at most
  EXPECT_EQ(*reads, 2);
  for (std::int64_t s : {8, 1023, 2047}) EXPECT_EQ(stampOf(m->sector(s)), s);
  m->prefetch(0, 2048);
  EXPECT_EQ(*reads, 2);
  m->prefetch(4000, 500);  // cut at the member's end
  EXPECT_EQ(stampOf(m->sector(4095)), 4095);
  EXPECT_EQ(*reads, 3);
}

TEST(DetectSampling, ScansAndUncachedReadsLeaveTheCacheAlone) {
  auto m = test::cachedMember(test::stampedDisk(3000));
  std::vector<std::int64_t> seen;
  m->scan(-5, 2100, [&](std::int64_t k, ByteSpan x) {
    if (stampOf(x.data()) != k) ADD_FAILURE() << "sector " << k;
    seen.push_back(k);
  });
  ASSERT_EQ(seen.size(), 2095u);  // from sector 0 on
  EXPECT_EQ(seen.front(), 0);
  EXPECT_EQ(seen.back(), 2094);

  Bytes out(4 * 512);
  m->readUncached(-2, out);  // two sectors before the start, then sectors 0 and 1
  EXPECT_TRUE(isZero(out.data(), 1024));
  EXPECT_EQ(stampOf(out.data() + 1024), 0);
  EXPECT_EQ(stampOf(out.data() + 1536), 1);
  m->readUncached(2999, out);
  EXPECT_EQ(stampOf(out.data()), 2999);
  EXPECT_TRUE(isZero(out.data() + 512, 3 * 512));
  EXPECT_EQ(m->cachedBlocks(), 0u);
}

TEST(DetectSampling, StartsAreTheFirstAnchorAndTheFirstDataAfterZeros) {
  Bytes mbr(512, std::byte{0});
  mbr[446] = std::byte{0x80};
  mbr[446 + 4] = std::byte{0x07};
  mbr[446 + 8] = std::byte{1};
  mbr[446 + 12] = std::byte{1};
  mbr[510] = std::byte{0x55};
  mbr[511] = std::byte{0xAA};
  Bytes anchored(600 * 512, std::byte{0}), late(600 * 512, std::byte{0}), full(600 * 512, std::byte{0x11});
  std::memcpy(anchored.data() + 100 * 512, mbr.data(), 512);
  late[300 * 512 + 7] = std::byte{1};
  Members members;
  for (const Bytes* b : {&anchored, &late, &full}) {
    members.cached.push_back(test::cachedMember(*b));
    members.names.push_back("m" + std::to_string(members.names.size()));
  }
  const MemberStarts s = findStarts(members);
  EXPECT_EQ(s.anchorAt, (std::vector<std::int64_t>{100, -1, -1}));
  EXPECT_EQ(s.firstData, (std::vector<std::int64_t>{100, 300, 0}));
}

}  // namespace
}  // namespace quarnel::detect
