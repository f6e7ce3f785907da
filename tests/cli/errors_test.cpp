// What the command line says and returns when it cannot do what it is asked.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/test_support.h"

namespace quarnel {
namespace {

// One row of the table: the arguments quarnel is run with, the exit status it must end with, and a
// piece of text its stderr must contain; `name` also names the test instance.
struct ErrorCase {
  const char* name;
  std::vector<std::string> args;  // "@disk" is a small image, "@member" the same image
  // In the table, 2 marks bad usage the argument checks refuse and 1 marks a request that was
  // understood but cannot be carried out; only 1 gets the one-line check below.
  int status;
  const char* says;               // part of the one stderr line
};

class CliErrors : public ::testing::TestWithParam<ErrorCase> {};

// Each case gets a fresh scratch folder holding every file any case may name, so "@" names
// resolve; absent.img, x.vhd, new.img and out are never made here.
TEST_P(CliErrors, ClearLineAndExitStatus) {
  const ErrorCase& c = GetParam();
  test::ScratchDir dir;
  test::writeFile(dir.file("disk.img"), test::randomBytes(4096 * 512, 1));
  // Three bytes, which is enough for the cases that only need a file that already exists.
  test::writeFile(dir.file("exists.img"), {1, 2, 3});
  // A symlink rather than a copy: the FAT32 fixture is used as it is, and no case writes to it.
  std::filesystem::create_symlink(test::fixture("fat_fat32.img"), dir.file("fat.img"));
  auto full = test::readFile(test::fixture("vhd_r5ls_m0.vhd"));
  full.resize(full.size() / 3);
  test::writeFile(dir.file("cut.vhd"), full);
  // A dynamic VHD's footer turned into a differencing one's (type 4), both copies.
  auto diff = test::readFile(test::fixture("vhd_r5ls_m0.vhd"));
  // A VHD footer's disk type is a big-endian 32-bit field at offset 0x3C, so 0x3F is its low byte;
  // both the leading and the trailing copy are changed.
  for (std::size_t at : {std::size_t{0}, diff.size() - 512}) diff[at + 0x3F] = 4;
  test::writeFile(dir.file("diff.vhd"), diff);
  std::vector<std::string> args;
  for (const auto& a : c.args)
    args.push_back(a[0] == '@' ? dir.file(a.substr(1)) : a);
  test::RunResult r = test::runQuarnel(args);
  EXPECT_EQ(r.status, c.status) << r.err;
  // `says` only has to appear somewhere in stderr, not be the whole line.
  EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  // What cannot be done is said in one line (bad usage also gets the argument parser's hint).
  if (c.status == 1) {
    // Exactly one newline means a single line that is terminated.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line: " << r.err;
  }
  auto disk = test::readFile(dir.file("disk.img"));
  // This runs after every case, including export_onto_member with --force: a refused or failed
  // command must leave the member's bytes untouched.
  EXPECT_EQ(disk, test::randomBytes(4096 * 512, 1)) << "a member was changed";
}

// The lambda names each instance after its row, so a failure reads as, for example,
// Cases/CliErrors.stripe_zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliErrors,
    ::testing::Values(
        ErrorCase{"no_command", {}, 2, "subcommand"},
        ErrorCase{"scan_ends_before_it_starts", {"volumes", "-m", "@disk.img", "--scan", "--from", "5000", "--to", "100"},
                  2, "the search ends at sector 100, before it starts at sector 5000"},
        ErrorCase{"deep_on_fat", {"ls", "-m", "@fat.img", "--start", "0", "--fs", "fat32", "--mode", "deep"}, 2,
                  "--mode deep reads NTFS and HFS+ volumes, not FAT32"},
        ErrorCase{"advanced_on_ext", {"ls", "-m", "@fat.img", "--start", "0", "--fs", "ext", "--mode", "advanced",
                                      "--candidate", "0"}, 2, "--mode advanced reads NTFS, FAT and exFAT volumes, not extX"},
        ErrorCase{"candidate_in_standard_mode", {"ls", "-m", "@fat.img", "--start", "0", "--fs", "fat32", "--candidate", "0"},
                  2, "belong to --mode advanced"},
        ErrorCase{"formatted_on_ntfs", {"ls", "-m", "@fat.img", "--start", "0", "--fs", "ntfs", "--mode", "advanced",
                                        "--candidate", "0", "--formatted"}, 2, "--formatted is for FAT and exFAT volumes, not NTFS"},
        ErrorCase{"find_without_pattern", {"find", "-m", "@fat.img", "--start", "0", "--fs", "fat32", ""}, 2,
                  "find needs a pattern"},
        ErrorCase{"no_member", {"volumes"}, 2, "--member is required"},
        ErrorCase{"bad_level", {"volumes", "-m", "@disk.img", "-l", "3"}, 2, "--level"},
        ErrorCase{"stripe_zero", {"volumes", "-m", "@disk.img", "-s", "0"}, 2,
                  "a stripe unit is 1 to 65,536 sectors (512 bytes to 32 MiB), not 0"},
        ErrorCase{"stripe_huge", {"volumes", "-m", "@disk.img", "-s", "99999999999999999999"}, 2,
                  "not 99999999999999999999"},
        ErrorCase{"stripe_past_32_mib", {"volumes", "-m", "@disk.img", "-s", "65537"}, 2, "not 65537"},
        ErrorCase{"bad_layout", {"volumes", "-m", "@disk.img", "-p", "diagonal"}, 2, "parity layout"},
        ErrorCase{"offset_count", {"volumes", "-m", "@disk.img", "-m", "@disk.img", "-o", "1"}, 2,
                  "1 offsets for 2 members"},
        ErrorCase{"absent_member", {"volumes", "-m", "@disk.img", "-m", "@absent.img"}, 1,
                  "member 1 (" },
        ErrorCase{"raid5_two", {"volumes", "-l", "5", "-m", "@disk.img", "-m", "@disk.img"}, 1,
                  "at least three members"},
        ErrorCase{"offset_past_end", {"members", "-m", "@disk.img", "-o", "5000"}, 1,
                  "lies past its end"},
        ErrorCase{"export_exists", {"export", "-m", "@disk.img", "--out", "@exists.img"}, 1,
                  "pass --force"},
        ErrorCase{"export_onto_member", {"export", "-m", "@disk.img", "--out", "@disk.img", "--force"}, 1,
                  "it is a member"},
        ErrorCase{"export_past_end", {"export", "-m", "@disk.img", "--from", "4000", "--count", "100",
                                      "--out", "@new.img"}, 1, "past the end"},
        ErrorCase{"not_a_vhd", {"volumes", "-m", "@disk.img", "-m", "@exists.img", "-m", "@x.vhd",
                                "-l", "5"}, 1, "member 2"},
        ErrorCase{"truncated_vhd", {"export", "-m", "@cut.vhd", "--out", "@new.img"}, 1,
                  "could not be read"},
        ErrorCase{"same_member_twice", {"volumes", "-m", "@disk.img", "-m", "@disk.img"}, 1,
                  "members 0 and 1 are the same device or file"},
        ErrorCase{"not_ntfs", {"ls", "-m", "@disk.img", "--start", "0", "--fs", "ntfs"}, 1,
                  "no NTFS boot sector at sector 0, and no MFT record found"},
        ErrorCase{"differencing_vhd", {"volumes", "-m", "@diff.vhd"}, 1,
                  "a differencing VHD needs its parent; merge it first with qemu-img convert"},
        ErrorCase{"not_ext", {"ls", "-m", "@disk.img", "--start", "0", "--fs", "ext"}, 1,
                  "no ext superblock at sector 0"},
        ErrorCase{"resume_and_force", {"export", "-m", "@disk.img", "--out", "@new.img", "--resume", "--force"}, 2,
                  "excludes"},
        ErrorCase{"resume_to_stdout", {"export", "-m", "@disk.img", "--out", "-", "--resume"}, 2,
                  "--resume needs an output file"},
        ErrorCase{"resume_without_part", {"export", "-m", "@disk.img", "--out", "@new.img", "--resume"}, 1,
                  "there is no partial export"},
        ErrorCase{"report_exists", {"save", "-m", "@fat.img", "--start", "0", "--fs", "fat32", "--out", "@out",
                                    "--report", "@exists.img"}, 1, "exists: the report goes into a new file"},
        ErrorCase{"unknown_format", {"ls", "-m", "@fat.img", "--start", "0", "--fs", "fat32", "--format", "xml"}, 2,
                  "--format"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CliVersion, SaysItsVersion) {
  const test::RunResult r = test::runQuarnel({"--version"});
  EXPECT_EQ(r.status, 0);
  // The whole of stdout is compared, trailing newline included.
  EXPECT_EQ(r.out, "quarnel 1.0\n");
}

// Help goes to stdout with status 0, unlike the errors above, which go to stderr with status 1 or
// 2.
TEST(CliHelp, EveryCommandExplainsItself) {
  for (const char* cmd : {"members", "volumes", "export", "drives"}) {
    test::RunResult r = test::runQuarnel({cmd, "--help"});
    EXPECT_EQ(r.status, 0) << cmd;
    EXPECT_NE(r.out.find("Usage"), std::string::npos) << cmd;
  }
}

}  // namespace
}  // namespace quarnel
