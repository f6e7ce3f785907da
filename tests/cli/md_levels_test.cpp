// Arrays the Linux md driver made (tests/fixtures/md/LEVELS.tsv): RAID-6 in every md layout and
// DDF's, RAID-10 near, far and offset, RAID-1 and linear. `quarnel export` must give the md
// device's bytes with every member present and with every set of members the level can lose,
// and the files written on the md device must list and read back exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>

#include "storage/raid_geometry.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

struct MdRow {
  std::string name, metadata, level;
  int members = 0, index = 0;
  std::int64_t layout = -1, chunk = 0, sectors = 0;
  std::vector<std::int64_t> offsets, roles, sizes;
  std::string sha256;
};

std::vector<std::int64_t> numbers(const std::string& text) {
  std::vector<std::int64_t> out;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');) out.push_back(std::stoll(item));
  return out;
}

// The rows in file order; their index among all the recipe's arrays sets their files' sizes.
std::vector<MdRow> levelRows() {
  constexpr int kFirstIndex = 19;  // the rows of ARRAYS.tsv come first in the recipe
  std::vector<MdRow> rows;
  for (const auto& f : test::groundTruth("md/LEVELS.tsv")) {
    if (f.empty() || f[0].empty() || f[0][0] == '#') continue;
    EXPECT_EQ(f.size(), 13u);
    if (f.size() != 13) continue;
    MdRow r;
    r.name = f[0];
    r.metadata = f[1];
    r.level = f[2];
    r.members = std::stoi(f[3]);
    r.layout = f[4] == "-" ? -1 : std::stoll(f[4]);
    r.chunk = f[5] == "-" ? 0 : std::stoll(f[5]);
    r.offsets = numbers(f[6]);
    r.roles = numbers(f[7]);
    r.sectors = std::stoll(f[10]);
    r.sha256 = f[11];
    r.sizes = numbers(f[12]);
    r.index = kFirstIndex + static_cast<int>(rows.size());
    rows.push_back(r);
  }
  return rows;
}

// md's layout numbers by the names --layout takes.
std::string layoutOption(const MdRow& r) {
  if (r.level == "10") {
    const std::int64_t nc = r.layout & 255, fc = r.layout >> 8 & 255;
    if (fc == 1) return "n" + std::to_string(nc);
    return ((r.layout >> 16 & 1) ? "o" : "f") + std::to_string(fc);
  }
  switch (r.layout) {
    case 0: return "left-asymmetric";
    case 1: return "right-asymmetric";
    case 2: return "left-symmetric";
    case 3: return "right-symmetric";
    case 4: return "parity-first";
    case 5: return "parity-last";
    case 8: return "ddf-zero-restart";
    case 9: return "ddf-N-restart";
    case 10: return "ddf-N-continue";
    case 16: return "left-asymmetric-6";
    case 17: return "right-asymmetric-6";
    case 18: return "left-symmetric-6";
    case 19: return "right-symmetric-6";
    case 20: return "parity-first-6";
    default: return "unknown";
  }
}

std::string stem(const MdRow& r) { return r.name.substr(0, r.name.find(':')); }

// The ARRAY options of the row, the members in role order and those in `gone` missing.
std::vector<std::string> arrayArgs(const MdRow& r, const std::vector<int>& gone) {
  std::vector<std::string> args;
  std::string offsets, sizes;
  for (int role = 0; role < r.members; ++role) {
    const auto k = static_cast<std::size_t>(std::find(r.roles.begin(), r.roles.end(), role) - r.roles.begin());
    const bool missing = std::find(gone.begin(), gone.end(), role) != gone.end();
    args.insert(args.end(), {"-m", missing ? "missing" : test::fixture(stem(r) + ".m" + std::to_string(k) + ".img")});
    offsets += (role ? "," : "") + std::to_string(r.offsets[k]);
    sizes += (role ? "," : "") + std::to_string(r.sizes[k]);
  }
  args.insert(args.end(), {"-l", r.level, "-o", offsets});
  if (r.chunk > 0) args.insert(args.end(), {"-s", std::to_string(r.chunk)});
  if (r.layout >= 0) args.insert(args.end(), {"-p", layoutOption(r)});
  if (r.level == "1" || r.level == "10" || r.level == "linear") args.insert(args.end(), {"--sizes", sizes});
  return args;
}

// Every set of roles the level can lose and still give every sector: any one or two for
// RAID-6, any one for RAID-1 of two, for RAID-10 the sets that leave a copy of every unit.
std::vector<std::vector<int>> allowedLosses(const MdRow& r) {
  std::vector<std::vector<int>> out;
  const int n = r.members;
  RaidGeometry g(r.level == "10" ? 10 : 0, n, static_cast<std::int32_t>(r.layout), r.chunk > 0 ? r.chunk : 1,
                 r.sizes.empty() ? 0 : r.sizes[0]);
  for (int mask = 1; mask < (1 << n); ++mask) {
    std::vector<int> gone;
    for (int m = 0; m < n; ++m)
      if (mask >> m & 1) gone.push_back(m);
    bool whole = false;
    if (r.level == "6") whole = gone.size() <= 2;
    if (r.level == "1") whole = static_cast<int>(gone.size()) < n;
    if (r.level == "10") {
      whole = true;
      for (std::int64_t unit = 0; unit < 4 * n && whole; ++unit) {
        const SectorLocation l = mapSector(g, unit * g.stripeSectors);
        bool kept = false;
        for (int c = 0; c < l.copyCount; ++c)
          kept = kept || std::find(gone.begin(), gone.end(), l.copyMember[static_cast<std::size_t>(c)]) == gone.end();
        whole = kept;
      }
    }
    if (whole) out.push_back(gone);
  }
  return out;
}

std::string goneText(const std::vector<int>& gone) {
  std::string t = "missing roles";
  for (int m : gone) t += " " + std::to_string(m);
  return gone.empty() ? "all members present" : t;
}

TEST(MdLevels, EveryArrayExportsAsTheMdDeviceWithAnyMembersItCanLose) {
  const auto rows = levelRows();
  ASSERT_EQ(rows.size(), 24u);
  std::set<std::string> layouts;
  for (const MdRow& r : rows) {
    std::vector<std::vector<int>> sets{{}};
    for (auto& gone : allowedLosses(r)) sets.push_back(gone);
    if (r.level == "6") {
      EXPECT_EQ(sets.size(), static_cast<std::size_t>(1 + r.members + r.members * (r.members - 1) / 2));
    }
    for (const auto& gone : sets) {
      SCOPED_TRACE(r.name + ", " + goneText(gone));
      test::ScratchDir dir;
      std::vector<std::string> args{"export", "--out", dir.file("disk.img"), "--count", std::to_string(r.sectors)};
      for (const auto& a : arrayArgs(r, gone)) args.push_back(a);
      const test::RunResult e = test::runQuarnel(args);
      ASSERT_EQ(e.status, 0) << e.err;
      EXPECT_EQ(test::sha256File(dir.file("disk.img")), r.sha256);
    }
    if (r.level == "6") layouts.insert(r.name == "ddf6:r6" ? "ddf" : layoutOption(r));
  }
  EXPECT_EQ(layouts.size(), 13u);  // every md RAID-6 layout and DDF's
}

// A RAID-10 that lost both copies of some units still exports, those units as zeros, and
// says it could not read them; a linear array or RAID-6 beyond what it can lose is refused.
TEST(MdLevels, LossesBeyondTheCopiesAreSaid) {
  const auto rows = levelRows();
  for (const MdRow& r : rows) {
    if (r.name != "r10-n2-4" && r.name != "r6-ls") continue;
    test::ScratchDir dir;
    std::vector<std::string> args{"export", "--out", dir.file("disk.img")};
    for (const auto& a : arrayArgs(r, r.level == "10" ? std::vector<int>{0, 1} : std::vector<int>{0, 1, 2})) args.push_back(a);
    const test::RunResult e = test::runQuarnel(args);
    EXPECT_NE(e.status, 0) << r.name;
    const char* says = r.level == "6" ? "RAID-6 can rebuild two missing members; 3 are missing"
                                      : "hold every copy of some stripe units";
    EXPECT_NE(e.err.find(says), std::string::npos) << e.err;
  }
}

// What the recipe wrote: every sector of a stamped file opens with the array, the file and its
// offset.
std::string stamped(const std::string& tag, const std::string& name, std::size_t size) {
  std::string filler;
  for (int i = 0; i < 6; ++i)
    filler += "Quarnel md fixture: each sector of this file opens with the array, the file and the byte offset. ";
  std::string out;
  for (std::size_t off = 0; off < size; off += 512) {
    char head[64];
    std::snprintf(head, sizeof head, "%-12.12s|%-10.10s|%08zx\n", tag.c_str(), name.c_str(), off);
    out += head + filler.substr(0, 512 - std::string(head).size());
  }
  return out.substr(0, size);
}

TEST(MdLevels, FilesOnEveryArrayListAndReadExactly) {
  for (const MdRow& r : levelRows()) {
    SCOPED_TRACE(r.name);
    std::string tag = r.name;
    std::replace(tag.begin(), tag.end(), ':', '-');
    const std::vector<std::string> array = arrayArgs(r, {});
    std::vector<std::string> volumes{"volumes", "--format", "tsv"};
    volumes.insert(volumes.end(), array.begin(), array.end());
    const test::RunResult v = test::runQuarnel(volumes);
    ASSERT_EQ(v.status, 0) << v.err;
    std::string index;
    std::istringstream lines(v.out);
    for (std::string line; std::getline(lines, line) && index.empty();) {
      const auto f = test::splitTabs(line);
      if (f.size() == 4 && (f[1].find("ext") != std::string::npos || f[1].find("FAT") != std::string::npos)) index = f[0];
    }
    ASSERT_FALSE(index.empty()) << v.out;
    auto run = [&](std::vector<std::string> args) {
      args.insert(args.end(), {"-v", index});
      args.insert(args.end(), array.begin(), array.end());
      return test::runQuarnel(args);
    };
    const test::RunResult ls = run({"ls", "-r", "--format", "tsv"});
    ASSERT_EQ(ls.status, 0) << ls.err;
    const std::size_t i = static_cast<std::size_t>(r.index);
    const std::size_t stampSize = (160 + i * 37 % 128) * 1024, reportSize = 7000 + i * 13, noiseSize = 2000 + i * 311;
    std::map<std::string, std::string> listed;  // path: kind and size
    std::istringstream entries(ls.out);
    for (std::string line; std::getline(entries, line);) {
      const auto f = test::splitTabs(line);
      if (f.size() == 5) listed[f[4]] = f[0] + " " + f[2];
    }
    EXPECT_EQ(listed["/readme.txt"], "f " + std::to_string(tag.size() + 49));
    EXPECT_EQ(listed["/empty.txt"], "f 0");
    EXPECT_EQ(listed["/data"].substr(0, 1), "d");
    EXPECT_EQ(listed["/data/stamp.bin"], "f " + std::to_string(stampSize));
    EXPECT_EQ(listed["/data/noise.bin"], "f " + std::to_string(noiseSize));
    EXPECT_EQ(listed["/Documents/Long Report Name.txt"], "f " + std::to_string(reportSize));
    struct File { std::string path, content; };
    for (const File& f : {File{"/readme.txt", "Quarnel md fixture " + tag + ": a real array made by mdadm.\n"},
                          File{"/data/stamp.bin", stamped(tag, "stamp.bin", stampSize)},
                          File{"/Documents/Long Report Name.txt", stamped(tag, "report", reportSize)}}) {
      const test::RunResult cat = run({"cat", f.path});
      ASSERT_EQ(cat.status, 0) << f.path << ": " << cat.err;
      EXPECT_TRUE(cat.out == f.content) << f.path << " differs (" << cat.out.size() << " bytes read)";
    }
  }
}

// The members' own md and DDF metadata give each array whole: level, layout, chunk, roles,
// data offsets and the size each member gives; detect's options export the md device. One
// array of each level in each metadata format (detect's trials after the metadata make the
// wider ones slow).
TEST(MdLevels, DetectReadsEachArrayFromItsMetadata) {
  const std::set<std::string> chosen{"r6-la",   "r6-rs",    "r6-pf",  "r10-f2-4", "r10-o2-5",
                                     "r10-n2-5", "r1-m090", "r1-m12", "linear",   "ddf6:r6"};
  for (const MdRow& r : levelRows()) {
    if (!chosen.count(r.name)) continue;
    SCOPED_TRACE(r.name);
    std::vector<std::string> args{"detect", "--format", "tsv"};
    for (int k = 0; k < r.members; ++k) args.insert(args.end(), {"-m", test::fixture(stem(r) + ".m" + std::to_string(k) + ".img")});
    const test::RunResult d = test::runQuarnel(args);
    ASSERT_EQ(d.status, 0) << d.err;
    std::istringstream out(d.out);
    std::string first;
    std::getline(out, first);
    const auto f = test::splitTabs(first);
    ASSERT_EQ(f.size(), 4u) << d.out;
    EXPECT_NE(f[2].find(r.metadata == "ddf" ? "DDF" : "md " + r.metadata + " superblock"), std::string::npos) << f[2];
    EXPECT_NE(f[3].find(" -l " + r.level + " "), std::string::npos) << f[3];
    test::ScratchDir dir;
    std::vector<std::string> exportArgs{"export", "--out", dir.file("disk.img"), "--count", std::to_string(r.sectors)};
    std::istringstream words(f[3]);
    for (std::string w; words >> w;) exportArgs.push_back(w);
    const test::RunResult e = test::runQuarnel(exportArgs);
    ASSERT_EQ(e.status, 0) << f[3] << "\n" << e.err;
    EXPECT_EQ(test::sha256File(dir.file("disk.img")), r.sha256) << f[3];
  }
  // A mirror whose superblock counts fewer events left the array earlier: detect names it and
  // reads the array from the other, whose bytes are the md device's.
  for (const MdRow& r : levelRows()) {
    if (r.name != "r1-m12") continue;
    test::ScratchDir dir;
    auto stale = test::readFile(test::fixture("r1-m12.m0.img"));
    constexpr std::size_t kEvents = 4096 + 0xC8;  // the 1.2 superblock's events count, little-endian
    ASSERT_GT(stale[kEvents], 1);
    --stale[kEvents];
    test::writeFile(dir.file("stale.img"), stale);
    const test::RunResult d = test::runQuarnel(
        {"detect", "--format", "tsv", "-m", dir.file("stale.img"), "-m", test::fixture("r1-m12.m1.img")});
    ASSERT_EQ(d.status, 0) << d.err;
    EXPECT_NE(d.err.find(dir.file("stale.img") + " is stale"), std::string::npos) << d.err;
    const auto f = test::splitTabs(d.out.substr(0, d.out.find('\n')));
    ASSERT_EQ(f.size(), 4u) << d.out;
    EXPECT_NE(f[3].find("-m missing"), std::string::npos) << f[3];
    std::vector<std::string> exportArgs{"export", "--out", dir.file("disk.img"), "--count", std::to_string(r.sectors)};
    std::istringstream words(f[3]);
    for (std::string w; words >> w;) exportArgs.push_back(w);
    ASSERT_EQ(test::runQuarnel(exportArgs).status, 0) << f[3];
    EXPECT_EQ(test::sha256File(dir.file("disk.img")), r.sha256);
  }
  // What members says of a far RAID-10 member: its layout and the size it gives.
  const test::RunResult m = test::runQuarnel({"members", "-m", test::fixture("r10-f2-4.m0.img")});
  EXPECT_NE(m.out.find("member 0: md 1.0 superblock, role 1 of 4, RAID-10 f2, chunk 128 sectors, data at sector 0, "),
            std::string::npos)
      << m.out;
}

}  // namespace
}  // namespace quarnel
