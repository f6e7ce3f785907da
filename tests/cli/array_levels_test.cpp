// The ARRAY options for the levels beyond RAID-0 and RAID-5: --level, md's layout names and
// --sizes, and what is said when they are wrong.
#include <gtest/gtest.h>

#include "app/array_settings.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

TEST(ArrayLevels, LayoutNamesByLevel) {
  struct Case { const char* text; int level; std::int32_t layout; const char* name; };
  const Case cases[] = {
      {"left-symmetric", 6, kLeftSymmetric, "left-symmetric"},
      {"ra", 6, kRightAsymmetric, "right-asymmetric"},
      {"parity-first", 6, kParityFirst, "parity-first"},
      {"parity-last", 6, kParityLast, "parity-last"},
      {"left-symmetric-6", 6, kLeftSymmetric6, "left-symmetric-6"},
      {"parity-first-6", 6, kParityFirst6, "parity-first-6"},
      {"ddf", 6, kDdfNContinue, "ddf-N-continue"},
      {"ddf-N-restart", 6, kDdfNRestart, "ddf-N-restart"},
      {"n2", 10, raid10Layout(2, 1, false), "n2"},
      {"n3", 10, raid10Layout(3, 1, false), "n3"},
      {"f2", 10, raid10Layout(1, 2, false), "f2"},
      {"o2", 10, raid10Layout(1, 2, true), "o2"},
      {"o3", 10, raid10Layout(1, 3, true), "o3"},
      {"3", 5, kLeftSymmetric, "left-symmetric"},
      {"left-symmetric-6", 5, 0, ""},
      {"n2", 6, 0, ""},
      {"left-symmetric", 10, 0, ""},
      {"n0", 10, 0, ""},
      {"n33", 10, 0, ""},
      {"x2", 10, 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(app::parseLayout(c.text, c.level), c.layout) << c.text << " at level " << c.level;
    if (c.layout != 0) {
      EXPECT_EQ(app::layoutName(c.layout, c.level), c.name) << c.text;
    }
  }
}

// Bad levels, layouts and sizes are usage errors that say what is wanted.
TEST(ArrayLevels, WrongOptionsAreSaid) {
  const std::string m = test::fixture("disk_mbr.img");
  struct Case { std::vector<std::string> args; const char* says; };
  const Case cases[] = {
      {{"-l", "7"}, "a RAID level is 0, 1, 5, 6, 10 or linear, not 7"},
      {{"-l", "6", "-p", "n2"}, "unknown RAID-6 layout 'n2'"},
      {{"-l", "10", "-p", "left-symmetric-6"}, "unknown RAID-10 layout 'left-symmetric-6'"},
      {{"-l", "linear", "--sizes", "10,x"}, "--sizes takes whole numbers of sectors"},
      {{"-l", "linear", "--sizes", "10,20,30"}, "--sizes gives 3 sizes for 4 members"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"members", "-m", m, "-m", "missing", "-m", "missing", "-m", "missing"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const test::RunResult r = test::runQuarnel(args);
    EXPECT_EQ(r.status, 2) << c.says;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}

// A RAID-1 of two copies reads with one missing; RAID-10 defaults to md's n2; a linear array
// of one disk and a missing member of a given size is the disk and then unreadable sectors.
TEST(ArrayLevels, SummariesOfTheNewLevels) {
  const std::string m = test::fixture("disk_mbr.img");
  struct Case { std::vector<std::string> args; int status; const char* says; };
  const Case cases[] = {
      {{"-m", m, "-m", "missing", "-l", "1"}, 0, "array: RAID-1, 2 members: 262144 sectors (128 MiB)"},
      {{"-m", m, "-m", "missing", "-l", "linear", "--sizes", "262144,2048"}, 0,
       "array: linear, 2 members: 264192 sectors (129 MiB)"},
      {{"-m", m, "-m", "missing", "-m", "missing", "-m", "missing", "-l", "10"}, 0,
       "array: RAID-10, 4 members, stripe 128 sectors, n2: 524288 sectors (256 MiB)"},
      {{"-m", m, "-m", "missing", "-m", "missing", "-m", "missing", "-l", "10"}, 0,
       "warning: members 2 and 3 are missing and hold every copy of some stripe units"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"members"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const test::RunResult r = test::runQuarnel(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << r.out << r.err;
  }
}

}  // namespace
}  // namespace quarnel
