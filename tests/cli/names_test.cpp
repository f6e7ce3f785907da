// Names that would break a row: an ext volume whose names hold a line feed, a carriage
// return, a tab, a backslash and bytes that are not UTF-8 (made by mke2fs -d; The Sleuth Kit
// agrees on every name and content).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "support/test_support.h"

namespace quarnel {
namespace {

// Splits on '\n' only, so a name printed with a raw line feed becomes two lines; a trailing
// newline adds no empty line.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

std::string fromHex(const std::string& hex) {
  std::string out;
  // Two hex digits per byte, e.g. "2f61" gives "/a"; an odd trailing digit is dropped and
  // std::stoi throws on a pair that is not hex.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// Spells a name as tsv and text rows are expected to: line feed, carriage return, tab and
// backslash become two-character escapes, and every other byte, UTF-8 or not, passes unchanged.
std::string escaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (c == '\\') out += "\\\\";
    else out += c;
  }
  return out;
}

// The empty second word is the slot args fills with the fixture image's path.
const std::vector<std::string> kVolume{"-m", "", "--start", "0", "--fs", "ext"};

std::vector<std::string> args(std::vector<std::string> command) {
  std::vector<std::string> v = kVolume;
  v[1] = test::fixture("ext_names.img");
  // The volume options go after the command's own words, e.g. {"cat", p} becomes cat p -m <image>
  // --start 0 --fs ext.
  command.insert(command.end(), v.begin(), v.end());
  return command;
}

// path -> (size, sha256) from tests/fixtures/ext/names.tsv.
std::map<std::string, std::pair<std::uint64_t, std::string>> truth() {
  std::map<std::string, std::pair<std::uint64_t, std::string>> out;
  // Keys are decoded from the first column's hex so they hold the exact name bytes; a repeated
  // path overwrites its earlier row.
  for (const auto& f : test::groundTruth("ext/names.tsv")) out[fromHex(f[0])] = {std::stoull(f[1]), f[2]};
  return out;
}

TEST(NameRows, TsvAndTextEscapeWhatBreaksARowAndJsonKeepsTheBytes) {
  if (!test::haveFixture("ext_names.img")) GTEST_SKIP();
  const auto files = truth();
  ASSERT_EQ(files.size(), 12u);
  std::map<std::string, char> want;  // escaped path -> kind
  // Expects the 12 files plus two folders, 14 rows, each keyed by its escaped path.
  for (const auto& [path, _] : files) want[escaped(path)] = 'f';
  want[escaped("/dir\nwith break")] = 'd';
  want["/lost+found"] = 'd';

  const test::RunResult tsv = test::runQuarnel(args({"ls", "-r", "--format", "tsv"}));
  ASSERT_EQ(tsv.status, 0) << tsv.err;
  std::map<std::string, char> got;
  for (const std::string& l : lines(tsv.out)) {
    const auto f = test::splitTabs(l);
    ASSERT_EQ(f.size(), 5u) << l;
    // A row has five tab-separated fields: the first character of the first is the kind, the fifth
    // the path; an unescaped tab or line feed would break the field count or the key.
    got[f[4]] = f[0][0];
  }
  EXPECT_EQ(got, want);

  const test::RunResult text = test::runQuarnel(args({"ls", "-r"}));
  ASSERT_EQ(text.status, 0) << text.err;
  const auto textLines = lines(text.out);
  // The text layout is not pinned: each line only has to end with an expected escaped path, and
  // the count catches a line feed printed raw.
  ASSERT_EQ(textLines.size(), want.size());
  for (const std::string& l : textLines) {
    const bool known = std::any_of(want.begin(), want.end(), [&](const auto& w) {
      return l.size() >= w.first.size() && l.compare(l.size() - w.first.size(), w.first.size(), w.first) == 0;
    });
    EXPECT_TRUE(known) << l;
  }

  const test::RunResult json = test::runQuarnel(args({"ls", "-r", "--format", "json"}));
  ASSERT_EQ(json.status, 0) << json.err;
  std::size_t seen = 0;
  for (const std::string& l : lines(json.out)) {
    // Each line must be one JSON object; parse throws if a name split a line.
    const nlohmann::json j = nlohmann::json::parse(l);
    // The exact bytes: the path itself where it is UTF-8, else path_hex.
    const std::string path = j.contains("path_hex") ? fromHex(j["path_hex"].get<std::string>()) : j["path"].get<std::string>();
    // Expects path_hex exactly on rows whose name holds the byte 0xE9, path everywhere else.
    EXPECT_EQ(j.contains("path_hex"), path.find('\xe9') != std::string::npos) << l;
    // Folders are not in the truth table, so only file rows are counted and sized; seen must reach
    // all 12.
    if (files.count(path)) {
      EXPECT_EQ(j["size"].get<std::uint64_t>(), files.at(path).first) << l;
      ++seen;
    }
  }
  EXPECT_EQ(seen, files.size());
}

TEST(NameRows, CatAndSaveReachEveryName) {
  if (!test::haveFixture("ext_names.img")) GTEST_SKIP();
  for (const auto& [path, file] : truth()) {
    // As the name is, and as a row prints it.
    for (const std::string& spelled : {path, escaped(path)}) {
      const test::RunResult cat = test::runQuarnel(args({"cat", spelled}));
      ASSERT_EQ(cat.status, 0) << escaped(spelled) << cat.err;
      EXPECT_EQ(test::sha256Hex(cat.out.data(), cat.out.size()), file.second) << escaped(spelled);
    }
  }
  test::ScratchDir dir;
  const test::RunResult save = test::runQuarnel(args({"save", "--out", dir.file("out")}));
  ASSERT_EQ(save.status, 0) << save.err;
  for (const auto& [path, file] : truth()) {
    // The path begins with '/', so appending it to dir/out gives where save put the file.
    const std::string saved = dir.file("out") + path;
    ASSERT_TRUE(std::filesystem::exists(saved)) << escaped(path);
    EXPECT_EQ(test::sha256File(saved), file.second) << escaped(path);
  }
}

}  // namespace
}  // namespace quarnel
