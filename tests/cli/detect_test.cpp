// `quarnel detect` judged the honest way: the disk assembled with its top candidate must be
// the disk the members were cut from, byte for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "support/test_support.h"

namespace quarnel {
namespace {

struct DetectCase {
  const char* name;
  const char* disk;    // fixture the members are cut from
  int level;
  int layout;          // RAID-5 only
  int stripe;
  int members;
  int missing;         // member named "missing", -1 for none, -2 for one left out altogether
  const char* offset;  // splitter --offset, or ""
  std::vector<int> order;  // the order the members are given in
};

void PrintTo(const DetectCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

class Detect : public ::testing::TestWithParam<DetectCase> {};

TEST_P(Detect, TopCandidateRebuildsTheDisk) {
  const DetectCase& c = GetParam();
  test::ScratchDir dir;
  std::vector<std::string> split{"--level", std::to_string(c.level), "--stripe", std::to_string(c.stripe),
                                 "--members", std::to_string(c.members)};
  if (c.level == 5) split.insert(split.end(), {"--layout", std::to_string(c.layout)});
  if (*c.offset) split.insert(split.end(), {"--offset", c.offset});
  split.insert(split.end(), {test::fixture(c.disk), dir.file("m")});
  ASSERT_EQ(test::runSplitter(split), 0);
  std::vector<std::string> args{"detect", "--format", "tsv"};
  for (int i : c.order) {
    if (i == c.missing || (c.missing == -2 && i == c.members - 1)) {
      if (c.missing == -2) continue;
      args.insert(args.end(), {"-m", "missing"});
    } else {
      args.insert(args.end(), {"-m", dir.file("m" + std::to_string(i) + ".img")});
    }
  }
  const test::RunResult r = test::runQuarnel(args);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string first = r.out.substr(0, r.out.find('\n'));
  const auto fields = test::splitTabs(first);
  ASSERT_EQ(fields.size(), 4u) << first;
  EXPECT_EQ(fields[0], "1");
  const double score = std::stod(fields[1]);
  EXPECT_GT(score, 0.5);
  EXPECT_LE(score, 1.0);

  const auto disk = std::filesystem::file_size(test::fixture(c.disk)) / 512;
  std::vector<std::string> exportArgs{"export", "--out", dir.file("disk.img"), "--count", std::to_string(disk)};
  for (const auto& w : words(fields[3])) exportArgs.push_back(w);
  const test::RunResult e = test::runQuarnel(exportArgs);
  ASSERT_EQ(e.status, 0) << fields[3] << "\n" << e.err;
  EXPECT_EQ(test::sha256File(dir.file("disk.img")), test::sha256File(test::fixture(c.disk))) << fields[3];
}

INSTANTIATE_TEST_SUITE_P(
    Splits, Detect,
    ::testing::Values(
        DetectCase{"raid0_two", "disk_mbr.img", 0, 0, 512, 2, -1, "", {1, 0}},
        DetectCase{"raid0_three", "disk_mbr.img", 0, 0, 64, 3, -1, "", {2, 0, 1}},
        DetectCase{"raid0_four_ntfs", "ntfs_basic.img", 0, 0, 16, 4, -1, "", {3, 1, 0, 2}},
        DetectCase{"raid0_fat32", "fat_fat32.img", 0, 0, 128, 3, -1, "", {1, 2, 0}},
        DetectCase{"raid0_offsets", "disk_mbr.img", 0, 0, 256, 3, -1, "2048", {2, 1, 0}},
        DetectCase{"raid5_ra", "disk_mbr.img", 5, 1, 128, 3, -1, "", {2, 0, 1}},
        DetectCase{"raid5_la_four", "disk_mbr.img", 5, 2, 16, 4, -1, "", {0, 3, 2, 1}},
        DetectCase{"raid5_ls_five", "disk_mbr.img", 5, 3, 1024, 5, -1, "", {4, 2, 0, 1, 3}},
        DetectCase{"raid5_rs_ext4", "ext_ext4.img", 5, 4, 32, 3, -1, "", {1, 0, 2}},
        DetectCase{"raid5_ls_offsets", "disk_mbr.img", 5, 3, 64, 3, -1, "40", {1, 2, 0}},
        DetectCase{"raid0_offsets_differ", "disk_mbr.img", 0, 0, 128, 3, -1, "100,300,50", {2, 0, 1}},
        DetectCase{"raid5_offsets_differ", "disk_mbr.img", 5, 3, 64, 3, -1, "100,300,50", {1, 2, 0}},
        DetectCase{"raid5_offsets_differ_by_copies", "disk_mbr.img", 5, 3, 256, 3, -1, "7,100,9", {2, 1, 0}},
        DetectCase{"raid5_missing_named", "disk_mbr.img", 5, 3, 256, 4, 2, "", {3, 2, 0, 1}},
        DetectCase{"raid5_missing_first", "disk_mbr.img", 5, 4, 64, 5, 0, "", {0, 4, 1, 3, 2}},
        DetectCase{"raid5_missing_ntfs", "ntfs_basic.img", 5, 2, 128, 3, 1, "", {1, 2, 0}},
        DetectCase{"raid5_left_out", "disk_mbr.img", 5, 1, 512, 4, -2, "", {2, 0, 1, 3}},
        // Wide stripes over small volumes, where wrong orders differ only in file data: by
        // where files end, by inode checksums, and by how alike sectors across a boundary are.
        DetectCase{"raid5_wide_ext4_file_ends", "ext_ext4.img", 5, 3, 1024, 3, -1, "", {2, 1, 0}},
        DetectCase{"raid5_wide_ext4_inode_sums", "ext_ext4.img", 5, 1, 1024, 5, 0, "", {0, 3, 1, 4, 2}},
        DetectCase{"raid5_wide_fat32_one_file", "fat_fat32.img", 5, 2, 1024, 3, 2, "", {0, 1, 2}},
        // Offsets told by shifts that whole rows of a volume's own copies outvote, and one
        // inside a unit, told by a folder found away from where the candidate looked.
        DetectCase{"raid5_offsets_differ_four", "disk_mbr.img", 5, 1, 16, 4, -1, "2048,0,40,7", {1, 0, 2, 3}},
        DetectCase{"raid0_offset_inside_unit", "disk_mbr.img", 0, 0, 1024, 2, -1, "0,2048", {0, 1}},
        DetectCase{"raid0_no_offset_beside_one", "disk_mbr.img", 0, 0, 512, 2, -1, "100,0", {1, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// Arrays made by mdadm on loop devices (tests/fixtures/md): the metadata gives the exact
// array, the stale member is left out, and both virtual disks of the DDF container are offered.
TEST(DetectMetadata, MdAndDdfArraysRebuildExactly) {
  const auto rows = test::groundTruth("md/ARRAYS.tsv");
  ASSERT_GT(rows.size(), 16u);
  int checked = 0;
  for (const auto& row : rows) {
    if (row.empty() || row[0].empty() || row[0][0] == '#') continue;
    ASSERT_EQ(row.size(), 12u);
    SCOPED_TRACE(row[0]);
    const std::string base = row[0].substr(0, row[0].find(':'));
    const int members = std::stoi(row[3]);
    std::vector<std::string> args{"detect", "--format", "tsv"};
    for (int i = 0; i < members; ++i) args.insert(args.end(), {"-m", test::fixture(base + ".m" + std::to_string(i) + ".img")});
    const test::RunResult r = test::runQuarnel(args);
    ASSERT_EQ(r.status, 0) << r.err;
    // The candidate of this array: the one whose level and size the row names.
    std::string options;
    std::istringstream out(r.out);
    for (std::string line; std::getline(out, line);) {
      const auto f = test::splitTabs(line);
      ASSERT_EQ(f.size(), 4u);
      if (f[2].find(row[1] == "ddf" ? "DDF" : "md " + row[1] + " superblock") == std::string::npos) continue;
      if (f[3].find(" -l " + row[2] + " ") == std::string::npos) continue;
      options = f[3];
      break;
    }
    ASSERT_FALSE(options.empty()) << r.out;
    if (row[9] != "-") {
      EXPECT_NE(r.err.find(".m" + row[9] + ".img is stale"), std::string::npos) << r.err;
      EXPECT_NE(options.find("-m missing"), std::string::npos) << options;
    }
    test::ScratchDir dir;
    std::vector<std::string> exportArgs{"export", "--out", dir.file("disk.img"), "--count", row[10]};
    for (const auto& w : words(options)) exportArgs.push_back(w);
    const test::RunResult e = test::runQuarnel(exportArgs);
    ASSERT_EQ(e.status, 0) << options << "\n" << e.err;
    EXPECT_EQ(test::sha256File(dir.file("disk.img")), row[11]) << options;
    ++checked;
  }
  EXPECT_EQ(checked, 19);
}

// mdadm's DDF container with its two virtual disks removed: every configuration record, in
// the primary and the secondary header's section, filled with 0xFF as mdadm writes an unused
// slot. The container holds no array, and detect says so instead of naming a level.
TEST(DetectMetadata, ADdfContainerWithoutAVirtualDiskHoldsNoArray) {
  test::ScratchDir dir;
  auto be = [](const std::vector<std::uint8_t>& d, std::size_t at, int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | d.at(at + static_cast<std::size_t>(i));
    return v;
  };
  std::vector<std::string> args{"detect"};
  for (int m = 0; m < 3; ++m) {
    auto disk = test::readFile(test::fixture("ddf.m" + std::to_string(m) + ".img"));
    const std::size_t anchor = disk.size() - 512;
    ASSERT_EQ(be(disk, anchor, 4), 0xDE11DE11u);
    int cleared = 0;
    for (std::size_t copy : {0x60, 0x68}) {  // the primary and the secondary header
      const std::size_t header = static_cast<std::size_t>(be(disk, anchor + copy, 8)) * 512;
      ASSERT_EQ(be(disk, header, 4), 0xDE11DE11u);
      const std::size_t record = be(disk, header + 0x86, 2) * 512;
      const std::size_t start = header + be(disk, header + 0xD8, 4) * 512;
      const std::size_t end = start + be(disk, header + 0xDC, 4) * 512;
      for (std::size_t at = start; record > 0 && at + record <= end; at += record) {
        if (be(disk, at, 4) != 0xEEEEEEEEu) continue;
        std::fill_n(disk.begin() + static_cast<std::ptrdiff_t>(at), record, 0xFF);
        ++cleared;
      }
    }
    ASSERT_EQ(cleared, 4) << "member " << m;  // two virtual disks in two copies
    const std::string path = dir.file("empty" + std::to_string(m) + ".img");
    test::writeFile(path, disk);
    args.insert(args.end(), {"-m", path});
  }
  const test::RunResult r = test::runQuarnel(args);
  EXPECT_NE(r.err.find("note: the DDF container on " + dir.file("empty0.img") + ", " + dir.file("empty1.img") +
                       ", " + dir.file("empty2.img") + " holds no array"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("level"), std::string::npos) << r.err;

  args[0] = "members";
  const test::RunResult members = test::runQuarnel(args);
  ASSERT_EQ(members.status, 0) << members.err;
  EXPECT_NE(members.out.find("member 0: DDF container without an array\n"), std::string::npos) << members.out;
}

// The checksums of a real mke2fs volume's inodes hold, as its own tools compute them.
TEST(DetectCli, ExtInodeChecksumsHoldOnARealVolume) {
  test::ScratchDir dir;
  ASSERT_EQ(test::runSplitter({"--level", "0", "--stripe", "128", "--members", "2", test::fixture("ext_ext4.img"),
                               dir.file("m")}),
            0);
  const test::RunResult r =
      test::runQuarnel({"detect", "--format", "tsv", "-m", dir.file("m0.img"), "-m", dir.file("m1.img")});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto fields = test::splitTabs(r.out.substr(0, r.out.find('\n')));
  ASSERT_EQ(fields.size(), 4u) << r.out;
  const auto at = fields[2].find("ext inode checksums ");
  ASSERT_NE(at, std::string::npos) << fields[2];
  int held = 0, read = 0;
  ASSERT_EQ(std::sscanf(fields[2].c_str() + at, "ext inode checksums %d/%d", &held, &read), 2) << fields[2];
  EXPECT_GT(read, 10);
  EXPECT_EQ(held, read) << fields[2];
}

TEST(DetectCli, SaysWhenNothingFits) {
  test::ScratchDir dir;
  test::writeFile(dir.file("a.img"), test::randomBytes(2048 * 512, 7));
  test::writeFile(dir.file("b.img"), test::randomBytes(2048 * 512, 8));
  const test::RunResult r = test::runQuarnel({"detect", "-m", dir.file("a.img"), "-m", dir.file("b.img")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("nothing fits"), std::string::npos) << r.err;
  EXPECT_TRUE(r.out.empty()) << r.out;
}

}  // namespace
}  // namespace quarnel
