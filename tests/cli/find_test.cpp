// find as a script uses it: letter case ignored on request, shell globs for whole names.
#include <gtest/gtest.h>

#include <set>

#include "recovery/name_search.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

std::set<std::string> found(std::vector<std::string> options) {
  std::vector<std::string> args = {"find", "-m", test::fixture("fat_fat32.img"), "--start", "0", "--fs", "fat32",
                                   "--format", "tsv"};
  args.insert(args.end(), options.begin(), options.end());
  const test::RunResult r = test::runQuarnel(args);
  EXPECT_EQ(r.status, 0) << r.err;
  std::set<std::string> paths;
  for (const auto& [path, fields] : test::listingByPath(r.out)) paths.insert(path);
  return paths;
}

TEST(FindCli, IgnoreCaseAndGlobs) {
  EXPECT_TRUE(found({"LONG FILE"}).empty());
  EXPECT_TRUE(found({"-i", "LONG FILE"}).count("/Long File Name Report.txt"));
  const auto txt = found({"--glob", "*.txt"});
  EXPECT_FALSE(txt.empty());
  EXPECT_EQ(txt, found({"\\.txt$"}));
  EXPECT_TRUE(found({"--glob", "notes"}).empty());  // a glob is the whole name
  EXPECT_EQ(found({"--glob", "notes.???"}), found({"^notes\\....$"}));
}

TEST(FindCli, GlobExpressions) {
  const std::pair<const char*, const char*> cases[] = {
      {"*.jpg", "^.*\\.jpg$"},  {"IMG_????.*", "^IMG_....\\..*$"}, {"[!a]b", "^[^a]b$"},
      {"a(b)+c", "^a\\(b\\)\\+c$"}, {"[x", "^\\[x$"},
  };
  for (const auto& [glob, re] : cases) EXPECT_EQ(globExpression(glob), re) << glob;
}

}  // namespace
}  // namespace quarnel
