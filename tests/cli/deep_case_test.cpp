// Folders nested deeper than a call stack or PATH_MAX reaches, and paths typed in another letter
// case than the volume holds them, where only the full Latin Extended-A pairs fold right.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ostream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace quarnel {
namespace {

constexpr int kDepth = 30000;
const std::string kLeafContent = "leaf of a chain of 30000 folders\n";

std::vector<std::string> onDeep(std::vector<std::string> cmd) {
  cmd.insert(cmd.end(), {"-m", test::fixture("ext_deep.img"), "--start", "0", "--fs", "ext"});
  return cmd;
}

std::string chain(int folders) {
  std::string p;
  p.reserve(2 * static_cast<std::size_t>(folders));
  for (int i = 0; i < folders; ++i) p += "/d";
  return p;
}

// The end of an error: its start is a path of up to 60 KB.
std::string tail(const std::string& err) { return err.size() > 400 ? "..." + err.substr(err.size() - 400) : err; }

bool isChain(const std::string& path) {
  if (path.empty() || path.size() % 2) return false;
  for (std::size_t i = 0; i < path.size(); ++i)
    if (path[i] != (i % 2 ? 'd' : '/')) return false;
  return true;
}

// Removes a tree too deep for std::filesystem::remove_all, which keeps a descriptor per level.
struct DeepRemoval {
  std::string path;
  ~DeepRemoval() { test::runProgram({"rm", "-rf", path}); }
};

// The listing is about 900 MB (the path of the k-th folder is 2k bytes), so it is checked as it
// streams past instead of being kept.
TEST(DeepTreeCli, RecursiveListingHoldsEveryLevel) {
  test::RunningQuarnel run(onDeep({"ls", "-r", "--format", "tsv"}), true);
  ::fcntl(run.outFd(), F_SETPIPE_SZ, 1 << 20);
  std::vector<bool> seen(kDepth + 1, false);
  int folders = 0, leaves = 0, others = 0;
  std::string pending, leafSize;
  auto line = [&](const std::string& l) {
    const auto fields = test::splitTabs(l);
    if (fields.size() != 5) return void(++others);
    const std::string& path = fields[4];
    if (fields[0] == "d" && isChain(path)) {
      const std::size_t depth = path.size() / 2;
      if (depth <= static_cast<std::size_t>(kDepth) && !seen[depth]) {
        seen[depth] = true;
        ++folders;
        return;
      }
    }
    if (fields[0] == "f" && path.size() == 2 * kDepth + 9 && path.ends_with("/leaf.txt") &&
        isChain(path.substr(0, 2 * kDepth))) {
      ++leaves;
      leafSize = fields[2];
      return;
    }
    if (path != "/lost+found") ++others;
  };
  char buf[1 << 16];
  for (ssize_t n; (n = ::read(run.outFd(), buf, sizeof buf)) > 0;) {
    pending.append(buf, static_cast<std::size_t>(n));
    std::size_t start = 0;
    for (std::size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1)
      line(pending.substr(start, nl - start));
    pending.erase(0, start);
  }
  const test::RunResult r = run.wait();
  EXPECT_EQ(r.status, 0) << tail(r.err);
  EXPECT_TRUE(pending.empty());
  EXPECT_EQ(folders, kDepth);
  EXPECT_EQ(leaves, 1);
  EXPECT_EQ(leafSize, std::to_string(kLeafContent.size()));
  EXPECT_EQ(others, 0);
}

TEST(DeepTreeCli, FindsAndReadsTheLeaf) {
  const std::string leaf = chain(kDepth) + "/leaf.txt";
  const test::RunResult find = test::runQuarnel(onDeep({"find", "--format", "tsv", "--glob", "leaf.txt"}));
  EXPECT_EQ(find.status, 0) << tail(find.err);
  const auto found = test::listingByPath(find.out);
  EXPECT_EQ(found.size(), 1u);
  EXPECT_TRUE(found.count(leaf));

  const test::RunResult cat = test::runQuarnel(onDeep({"cat", leaf}));
  EXPECT_EQ(cat.status, 0) << tail(cat.err);
  EXPECT_EQ(cat.out, kLeafContent);
}

TEST(DeepTreeCli, SavesTheWholeChain) {
  test::ScratchDir dir;
  const DeepRemoval removal{dir.file("out")};
  const test::RunResult save = test::runQuarnel(onDeep({"save", "--out", dir.file("out")}));
  EXPECT_EQ(save.status, 0) << tail(save.err);

  // Walked one level at a time: the full path is far beyond PATH_MAX.
  int fd = ::open(dir.file("out").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  int depth = 0;
  for (int next; (next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) >= 0; ++depth) {
    ::close(fd);
    fd = next;
  }
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(depth, kDepth);
  const int leaf = ::openat(fd, "leaf.txt", O_RDONLY | O_CLOEXEC);
  ::close(fd);
  ASSERT_GE(leaf, 0) << "no leaf.txt below " << depth << " folders";
  std::string content(256, '\0');
  const ssize_t n = ::read(leaf, content.data(), content.size());
  ::close(leaf);
  content.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  EXPECT_EQ(content, kLeafContent);
}

// Each volume holds Ńabcdefghijk.txt (U+0143), Ņabcdefghijk.txt (U+0145), Łodz.txt and Žut.txt,
// each file holding its own name, and nothing named łabcdefghijk.txt. In Latin Extended-A the
// capital sits on the even code point in some runs and on the odd one in others, so a table that
// takes every even code point for a capital reads ł (U+0142) as Ń and ń (U+0144) as Ņ.
struct CaseVolume {
  const char* name;
  const char* image;
  const char* fs;
};
void PrintTo(const CaseVolume& v, std::ostream* os) { *os << v.image; }

class CaseFolding : public ::testing::TestWithParam<CaseVolume> {};

TEST_P(CaseFolding, LowerCasePathsReachTheirOwnFiles) {
  const CaseVolume& v = GetParam();
  auto cat = [&](const std::string& path) {
    return test::runQuarnel({"cat", "-m", test::fixture(v.image), "--start", "0", "--fs", v.fs, path});
  };
  struct Lookup {
    std::string typed, decomposedTyped, holds;
  };
  const Lookup lookups[] = {
      {"/ńabcdefghijk.txt", "/n\u0301abcdefghijk.txt", "Ńabcdefghijk.txt\n"},
      {"/ņabcdefghijk.txt", "/n\u0327abcdefghijk.txt", "Ņabcdefghijk.txt\n"},
      {"/łodz.txt", "/łodz.txt", "Łodz.txt\n"},
      {"/žut.txt", "/z\u030Cut.txt", "Žut.txt\n"},
  };
  // Composed as a shell types it or decomposed as HFS+ keeps it, on every volume.
  for (const Lookup& l : lookups)
    for (const std::string& path : {l.typed, l.decomposedTyped}) {
      const test::RunResult r = cat(path);
      EXPECT_EQ(r.status, 0) << path << ": " << r.err;
      EXPECT_EQ(r.out, l.holds) << path;
    }
  const test::RunResult none = cat("/łabcdefghijk.txt");
  EXPECT_EQ(none.status, 1) << none.out;
  EXPECT_NE(none.err.find("no entry"), std::string::npos) << none.err;
  EXPECT_EQ(none.out, "");
}

INSTANTIATE_TEST_SUITE_P(Volumes, CaseFolding,
                         ::testing::Values(CaseVolume{"Fat32", "fat_case32.img", "fat32"},
                                           CaseVolume{"Exfat", "fat_caseex.img", "exfat"},
                                           CaseVolume{"Ntfs", "ntfs_case.img", "ntfs"},
                                           CaseVolume{"Hfs", "hfs_case.img", "hfs+"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quarnel
