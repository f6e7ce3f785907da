// The whole pipeline on small arrays cut in the test: the known layout ranked first, a member
// named missing placed, and what stops it from trying anything.
#include <gtest/gtest.h>

#include "detect/detect.h"
#include "detect/detect_test_support.h"

namespace quarnel::detect {
namespace {

// One array to cut and detect: the geometry splitDisk uses, and in given the order in which
// members reach detectArray, as indexes into the written paths. The detector has to work out the
// true order itself.
struct PipelineCase {
  const char* name;
  RaidGeometry g;
  std::vector<int> given;  // members in the order given
};

// Lets gtest print a case by its name in failure messages instead of dumping its bytes.
void PrintTo(const PipelineCase& c, std::ostream* os) { *os << c.name; }

class DetectPipeline : public ::testing::TestWithParam<PipelineCase> {};

TEST_P(DetectPipeline, RanksTheKnownLayoutFirst) {
  const PipelineCase& c = GetParam();
  test::ScratchDir dir;
  const auto paths = test::writeMembers(dir, test::splitDisk(test::smallFatDisk(), c.g));
  DetectRequest request;
  // For raid0, given {2, 0, 1} sends the third, first and second member files. The top candidate
  // must still list them exactly as paths, in slot order.
  for (int i : c.given) request.members.push_back(paths[static_cast<std::size_t>(i)]);
  UnstoppableJob job;
  const DetectResult r = detectArray(request, job);
  ASSERT_TRUE(r.error.empty()) << r.error;
  ASSERT_FALSE(r.candidates.empty());
  const DetectCandidate& top = r.candidates.front();
  EXPECT_EQ(top.members, paths) << top.arrayOptions();
  EXPECT_EQ(top.level, c.g.level) << top.arrayOptions();
  EXPECT_EQ(top.stripe, c.g.stripeSectors) << top.arrayOptions();
  // Layout is compared only at level 5, because RAID-0 has no parity to place.
  if (c.g.level == 5) {
    EXPECT_EQ(top.layout, c.g.layout) << top.arrayOptions();
  }
  // splitDisk was given no offsets, so each member's data must be found starting at sector 0.
  EXPECT_EQ(top.offsets, std::vector<std::int64_t>(paths.size(), 0)) << top.arrayOptions();
  EXPECT_NE(top.evidence.find("MBR with 1 volumes (FAT)"), std::string::npos) << top.evidence;
  EXPECT_GT(top.score, 0.9) << top.evidence;
}

INSTANTIATE_TEST_SUITE_P(
    Arrays, DetectPipeline,
    ::testing::Values(PipelineCase{"raid0", {0, 3, kLeftSymmetric, 16}, {2, 0, 1}},
                      PipelineCase{"raid5", {5, 3, kLeftAsymmetric, 8}, {1, 2, 0}},
                      PipelineCase{"raid5_four", {5, 4, kRightSymmetric, 16}, {3, 1, 0, 2}}),
    [](const auto& info) { return std::string(info.param.name); });

// Slot 2 of a four-member RAID-5 is named missing. The top candidate must put it back between
// paths[1] and paths[3] while still reading the other three.
TEST(DetectPipelineMissing, PlacesTheMemberNamedMissing) {
  const RaidGeometry g{5, 4, kLeftSymmetric, 16};
  test::ScratchDir dir;
  const auto paths = test::writeMembers(dir, test::splitDisk(test::smallFatDisk(), g));
  DetectRequest request;
  request.members = {paths[3], "missing", paths[0], paths[1]};  // member 2 lost
  UnstoppableJob job;
  const DetectResult r = detectArray(request, job);
  ASSERT_FALSE(r.candidates.empty()) << r.error;
  const DetectCandidate& top = r.candidates.front();
  EXPECT_EQ(top.members, (std::vector<std::string>{paths[0], paths[1], "missing", paths[3]})) << top.arrayOptions();
  EXPECT_EQ(top.level, 5);
  EXPECT_EQ(top.layout, kLeftSymmetric);
  EXPECT_EQ(top.stripe, 16);
}

// Each request must fail before any candidate is made. Its error must begin with the given text:
// two missing members out of three, nothing but missing, and an absent file whose message starts
// with its path.
TEST(DetectPipelineErrors, SayWhyNothingIsTried) {
  test::ScratchDir dir;
  const auto paths = test::writeMembers(dir, test::splitDisk(test::smallFatDisk(), {0, 2, kLeftSymmetric, 16}));
  struct Case {
    std::vector<std::string> members;
    std::string error;
  };
  const Case cases[] = {
      {{"missing", "missing", paths[0]}, "at most one member of a RAID-5 can be missing"},
      {{"missing"}, "no member to read"},
      {{paths[0], dir.file("absent.img")}, dir.file("absent.img") + ": "},
  };
  for (const Case& c : cases) {
    DetectRequest request;
    request.members = c.members;
    UnstoppableJob job;
    const DetectResult r = detectArray(request, job);
    // Only a prefix is compared, so whatever follows the path in the third case may vary. An error
    // shorter than the prefix fails the check.
    EXPECT_EQ(r.error.substr(0, c.error.size()), c.error);
    EXPECT_TRUE(r.candidates.empty());
  }
}

// A stop requested before the call yields no candidates and no error, so a stopped run is not
// reported as a failure.
TEST(DetectPipelineStop, AStoppedJobTriesNoShape) {
  test::ScratchDir dir;
  const auto paths = test::writeMembers(dir, test::splitDisk(test::smallFatDisk(), {0, 2, kLeftSymmetric, 16}));
  DetectRequest request;
  request.members = paths;
  JobControl job;
  job.requestStop();
  const DetectResult r = detectArray(request, job);
  EXPECT_TRUE(r.error.empty());
  EXPECT_TRUE(r.candidates.empty());
}

}  // namespace
}  // namespace quarnel::detect
