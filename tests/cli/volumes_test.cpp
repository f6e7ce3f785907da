// `quarnel volumes` over real disks, through the virtual disk, in its stable tsv format.
#include <gtest/gtest.h>

#include "support/test_support.h"

namespace quarnel {
namespace {

// Expected rows for disk_mbr.img: index, file system, size text, start sector.
const char* const kMbrVolumes =
    "0\tNTFS\t16   MB\t2048\n1\tFAT16\t16   MB\t34816\n2\tFAT64\t16   MB\t67584\n"
    "3\tFAT32\t34   MB\t102400\n4\textX\t16   MB\t174080\n5\textX\t16   MB\t208896\n";

TEST(CliVolumes, TablesThroughADegradedRaid5) {
  test::ScratchDir dir;
  // Member 1 is named missing below, so the table must be rebuilt from members 0 and 2 and still
  // match the whole disk's exactly.
  ASSERT_EQ(test::runSplitter({"--level", "5", "--stripe", "128", "--members", "3",
                               test::fixture("disk_mbr.img"), dir.file("m")}), 0);
  test::RunResult r = test::runQuarnel({"volumes", "-l", "5", "-m", dir.file("m0.img"), "-m",
                                        "missing", "-m", dir.file("m2.img"), "--format", "tsv"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kMbrVolumes);
}

TEST(CliVolumes, GptAndScanOfAWipedTable) {
  test::ScratchDir dir;
  auto disk = test::readFile(test::fixture("disk_mbr.img"));
  // Zeroes sector 0, the MBR, so the table is gone while the volumes stay in place.
  std::fill(disk.begin(), disk.begin() + 512, 0);
  test::writeFile(dir.file("wiped.img"), disk);
  struct Case { std::vector<std::string> args; const char* out; };
  // Without --scan the wiped disk yields no rows yet status 0; --scan finds the volumes from their
  // contents; --from and --to keep only the volume starting inside 34816 to 40000; the GPT fixture
  // is read with --gpt.
  const Case cases[] = {
      {{"-m", dir.file("wiped.img")}, ""},
      {{"-m", dir.file("wiped.img"), "--scan"},
       "0\tNTFS\t15   MB\t2048\n1\tFAT16\t15  MB\t34816\n2\tFAT64\t16  MB\t67584\n"
       "3\tFAT32\t33  MB\t102400\n4\textX\t16  MB\t174080\n5\textX\t16  MB\t208896\n"},
      {{"-m", dir.file("wiped.img"), "--scan", "--from", "34816", "--to", "40000"},
       "0\tFAT16\t15  MB\t34816\n"},
      {{"-m", test::fixture("disk_gpt.img"), "--gpt"},
       "0\tNTFS\t15   MB\t34816\n1\tFAT32\t33  MB\t67584\n2\tFAT64\t10  MB\t137216\n"
       "3\textX\t8\t157696\n4\tHFS+\t4\t174080\n5\tempty space\t4\t182272\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"volumes", "--format", "tsv"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    test::RunResult r = test::runQuarnel(args);
    EXPECT_EQ(r.status, 0) << r.err;
    // The last argument tells the failing case apart.
    EXPECT_EQ(r.out, c.out) << c.args.back();
  }
}

// A GPT entry's last sector is part of it: sfdisk's "first" runs from 2048 to 3071.
TEST(CliVolumes, GptEntriesWithoutAFileSystemEndAtTheirLastSector) {
  test::RunResult r = test::runQuarnel({"volumes", "-m", test::fixture("disk_gpt_slots.img"), "--format", "json"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Only the first line is compared; length 1024 gives end 2048 + 1024 - 1 = 3071 and bytes 1024 ×
  // 512 = 524288.
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
            R"({"index":0,"file_system":"first","start":2048,"end":3071,"length":1024,"bytes":524288})");
}

TEST(CliVolumes, ExtendedChainThatLoopsIsReportedAfterTheList) {
  test::ScratchDir dir;
  auto disk = test::readFile(test::fixture("disk_mbr.img"));
  // The last EBR (sector 206848) links back to itself: type 5 at 106496 from the base.
  std::uint8_t* entry = disk.data() + 206848 * 512 + 0x1CE;
  entry[4] = 0x05;
  const std::uint32_t link = 206848 - 100352;
  // Stored little-endian, lowest byte first, in the entry's start field at offset 8.
  for (int i = 0; i < 4; ++i) entry[8 + i] = static_cast<std::uint8_t>(link >> (8 * i));
  // Sets the low byte of the entry's sector count, at offset 12, to 1.
  entry[12] = 1;
  test::writeFile(dir.file("loop.img"), disk);
  test::RunResult r = test::runQuarnel({"volumes", "-m", dir.file("loop.img"), "--format", "tsv"});
  // The loop makes the run exit 1, yet every volume found is still printed in full and stderr
  // names the sector the chain returns to.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kMbrVolumes);
  EXPECT_NE(r.err.find("links back to sector 206848"), std::string::npos) << r.err;
}

TEST(CliMembers, KindsSizesAndProbedOffsets) {
  test::ScratchDir dir;
  // Two RAID-0 members with stripe 128, each written behind 2048 sectors of its own.
  ASSERT_EQ(test::runSplitter({"--level", "0", "--stripe", "128", "--members", "2", "--offset",
                               "2048", "--privhead", "1985", test::fixture("disk_hole.img"),
                               dir.file("m")}), 0);
  // A raw image, a dynamic VHD, a missing slot and a fixed VHD; the order of -m fixes each row's
  // index.
  test::RunResult r = test::runQuarnel({"members", "--format", "tsv", "-m", dir.file("m0.img"), "-m",
                                        test::fixture("vhd_r5ls_m1.vhd"), "-m", "missing", "-m",
                                        test::fixture("disk_hole_fixed.vhd")});
  EXPECT_EQ(r.status, 0) << r.err;
  // The raw member's fourth column is 2048, the offset it was written with; the missing slot
  // reports 0 and 0.
  EXPECT_EQ(r.out, "0\traw image\t67584\t2048\t" + dir.file("m0.img") + "\n" +
                   "1\tdynamic VHD\t131072\t0\t" + test::fixture("vhd_r5ls_m1.vhd") + "\n" +
                   "2\tmissing\t0\t0\tmissing\n" +
                   "3\tfixed VHD\t131072\t0\t" + test::fixture("disk_hole_fixed.vhd") + "\n");
}

}  // namespace
}  // namespace quarnel

namespace quarnel {
namespace {

// The sample array read with half its stripe size: its FAT32 volume parses into names cut from
// text files and files of gigabytes. The listing is still given, with one warning of what to
// check; with the right stripe there is none.
TEST(CliWarnings, ASettingsWarningWhenTheListingLooksLikeWrongArraySettings) {
  auto ls = [](const std::string& stripe) {
    // A three-member left-symmetric RAID-5 with member 2 missing, volume 1 listed recursively;
    // only the stripe differs between calls.
    return test::runQuarnel({"ls", "-m", test::fixture("sample_member0.img"), "-m", test::fixture("sample_member1.img"),
                             "-m", "missing", "--level", "5", "--layout", "left-symmetric", "--stripe", stripe, "-v",
                             "1", "-r", "--format", "tsv"});
  };
  const test::RunResult wrong = ls("64");
  EXPECT_EQ(wrong.status, 0);
  EXPECT_FALSE(wrong.out.empty());
  // The wrong stripe still exits 0 with a listing; the warning goes to stderr and names both the
  // oversized files and the stripe size.
  EXPECT_NE(wrong.err.find("warning: this listing looks like wrong array settings: "), std::string::npos) << wrong.err;
  EXPECT_NE(wrong.err.find("files are larger than the volume"), std::string::npos) << wrong.err;
  EXPECT_NE(wrong.err.find("stripe size"), std::string::npos);
  const test::RunResult right = ls("128");
  EXPECT_EQ(right.status, 0);
  // With the right stripe stderr carries no warning of any kind.
  EXPECT_EQ(right.err.find("warning"), std::string::npos) << right.err;
}

}  // namespace
}  // namespace quarnel
