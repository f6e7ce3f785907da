// find as a script uses it: letter case ignored on request, shell globs for whole names.
#include <gtest/gtest.h>

#include <set>

#include "platform/text.h"
#include "recovery/entry_paths.h"
#include "recovery/name_search.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

// Runs find on the FAT32 fixture with TSV output, with the given options appended so the pattern
// comes last. It returns the set of listed paths; status 0 is expected even when nothing matches,
// which gives an empty set.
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
  // Without -i the match is case-sensitive, so "LONG FILE" does not match "Long File Name
  // Report.txt".
  EXPECT_TRUE(found({"LONG FILE"}).empty());
  EXPECT_TRUE(found({"-i", "LONG FILE"}).count("/Long File Name Report.txt"));
  const auto txt = found({"--glob", "*.txt"});
  EXPECT_FALSE(txt.empty());
  // A pattern given without --glob behaves as a regular expression here, so "\.txt$" must select
  // the same names as the glob.
  EXPECT_EQ(txt, found({"\\.txt$"}));
  EXPECT_TRUE(found({"--glob", "notes"}).empty());  // a glob is the whole name
  // Each ? stands for one character, like each unescaped dot in the anchored expression.
  EXPECT_EQ(found({"--glob", "notes.???"}), found({"^notes\\....$"}));
}

TEST(FindCli, GlobsMatchWholeNamesLetterByLetter) {
  struct Case {
    const char* glob;
    const char* name;
    bool ignoreCase, match;
  };
  // [!a] negates a class, parentheses and + are literal in a glob, and ? matches Ł as one letter
  // although it takes two bytes in UTF-8. Non-ASCII letters fold only when ignoreCase is set, and
  // ń folds to Ń but ł does not.
  const Case cases[] = {
      {"*.jpg", "a.jpg", false, true},          {"*.jpg", "a.jpg.txt", false, false},
      {"IMG_????.*", "IMG_0001.JPG", false, true}, {"[!a]b", "cb", false, true},
      {"[!a]b", "ab", false, false},             {"a(b)+c", "a(b)+c", false, true},
      {"?odz.txt", "Łodz.txt", false, true},     {"*.JPG", "a.jpg", false, false},
      {"*.JPG", "a.jpg", true, true},            {"ńabc*", "Ńabcdef", true, true},
      {"łabc*", "Ńabcdef", true, false},         {"žut.txt", "Žut.txt", true, true},
  };
  for (const auto& c : cases) EXPECT_EQ(globMatches(c.glob, c.name, c.ignoreCase), c.match) << c.glob << " " << c.name;
}

TEST(FindCli, CaseFoldingIsUnicodes) {
  EXPECT_TRUE(sameNameIgnoringCase("Łodz.txt", "łodz.txt"));
  EXPECT_TRUE(sameNameIgnoringCase("Žut.txt", "žut.txt"));
  EXPECT_TRUE(sameNameIgnoringCase("Ńabc", "ńabc"));
  EXPECT_FALSE(sameNameIgnoringCase("Ńabc", "łabc"));
  // Ń and Ņ are different letters, not case variants of each other, so they must not match.
  EXPECT_FALSE(sameNameIgnoringCase("Ńabc", "Ņabc"));
  EXPECT_TRUE(sameNameIgnoringCase("ΣΟΦΙΑ", "σοφια"));
}

}  // namespace
}  // namespace quarnel
