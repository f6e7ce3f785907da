// What the browse page and the advanced-input page decide, without a window, on real volumes:
// check states over the whole store and what Save writes of them, the summary, the preview,
// and the candidate boxes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>

#include "app/browse_session.h"
#include "app/candidate_search.h"
#include "app/check_tree.h"
#include "app/save_flow.h"
#include "app/session.h"
#include "recovery/entry_paths.h"
#include "support/test_support.h"
#include "fs/kinds.h"

namespace quarnel::app {
namespace {

using test::fixture;

// A whole image as one volume, parsed as the window parses it.
struct Opened {
  // The constructor opens the image as a one-member array and builds a whole-image record with
  // volume index "0" and a size of 0 MiB. It then parses the volume. store comes from a
  // dynamic_cast of the view, so it stays null when the view is no EntryStore. Each test checks it
  // with ASSERT_TRUE before using it.
  explicit Opened(const std::string& image, const char* fs) {
    ArraySettings a;
    a.members = {fixture(image)};
    std::string error;
    EXPECT_TRUE(session.openArray(a, silentReporter()).ok());
    setKind(record, kindFromName(fs));
    record.volumeIndex = "0";
    setSizeMiB(record, 0);
    volume = session.openVolume(record, {}, silentReporter(), test::noStop(), error);
    EXPECT_TRUE(volume) << error;
    store = dynamic_cast<EntryStore*>(&volume->view());
  }
  // This looks a path up in the parsed store. Tests compare the result with kNoEntry to catch a
  // path the parse did not find.
  EntryId at(const std::string& path) const { return findPath(*store, path); }
  RecoverySession session;
  VolumeRecord record;
  std::unique_ptr<ParsedVolume> volume;
  EntryStore* store = nullptr;
};

// Each row of steps is one click followed by the states expected on three nested folders. Checking
// Documents checks everything under it. Unchecking leaf.bin empties Deep and Archive, which leaves
// Documents Mixed. Checking leaf.bin again restores all three. Unchecking notes.txt turns only
// Documents Mixed. Unchecking Archive then leaves nothing under Documents checked, so it becomes
// Unchecked.
TEST(CheckTree, FoldersFollowWhatIsUnderThem) {
  Opened v("fat_fat32.img", "FAT32");
  ASSERT_TRUE(v.store);
  // CheckTree keeps its states over the store passed in, so every lookup below goes through the
  // same EntryStore that Opened parsed.
  CheckTree checks(*v.store);
  const EntryId docs = v.at("/Documents"), archive = v.at("/Documents/Archive"),
                deep = v.at("/Documents/Archive/Deep"), leaf = v.at("/Documents/Archive/Deep/leaf.bin"),
                notes = v.at("/Documents/notes.txt"), empty = v.at("/Empty Folder"), bin = v.at("/$RECYCLE.BIN");
  for (EntryId e : {docs, archive, deep, leaf, notes, empty, bin}) ASSERT_NE(e, kNoEntry);
  EXPECT_FALSE(checks.anyChecked());

  // entry and check describe the click. docs, archive and deep are the states expected afterwards
  // on those three folders.
  struct Step {
    EntryId entry;
    bool check;
    CheckState docs, archive, deep;
  };
  const Step steps[] = {
      {docs, true, CheckState::Checked, CheckState::Checked, CheckState::Checked},
      {leaf, false, CheckState::Mixed, CheckState::Unchecked, CheckState::Unchecked},
      {leaf, true, CheckState::Checked, CheckState::Checked, CheckState::Checked},
      {notes, false, CheckState::Mixed, CheckState::Checked, CheckState::Checked},
      {archive, false, CheckState::Unchecked, CheckState::Unchecked, CheckState::Unchecked},
  };
  for (const auto& s : steps) {
    checks.setChecked(s.entry, s.check);
    EXPECT_EQ(checks.state(docs), s.docs);
    EXPECT_EQ(checks.state(archive), s.archive);
    EXPECT_EQ(checks.state(deep), s.deep);
  }
  // After the last step no entry anywhere is checked, so no click left a stray flag behind.
  EXPECT_FALSE(checks.anyChecked());

  // A folder of several files: all, then all but one, then none.
  const auto files = v.store->childIds(bin);
  ASSERT_GE(files.size(), 3u);
  checks.setChecked(bin, true);
  // checkedCount counts the folder as well as its files. With three files the count is four.
  EXPECT_EQ(checks.checkedCount(), static_cast<std::int64_t>(files.size()) + 1);
  checks.setChecked(files[0], false);
  // Unchecking a single file is enough to turn its folder Mixed.
  EXPECT_EQ(checks.state(bin), CheckState::Mixed);
  for (std::uint32_t f : files) checks.setChecked(f, false);
  EXPECT_EQ(checks.state(bin), CheckState::Unchecked);

  // An empty folder is its own flag.
  checks.setChecked(empty, true);
  // An empty folder has no children to follow, so its own flag decides its state. The root then
  // becomes Mixed because only one of its entries is checked.
  EXPECT_EQ(checks.state(empty), CheckState::Checked);
  EXPECT_EQ(checks.state(v.store->root()), CheckState::Mixed);
  // The flag is cleared again so the empty folder does not enter the selection checked below.
  checks.setChecked(empty, false);

  // What Save writes: the topmost checked entries.
  checks.setChecked(docs, true);
  // Documents is now Mixed, so the topmost wholly checked entry under it is Archive, and Archive
  // alone is selected.
  checks.setChecked(notes, false);
  EXPECT_EQ(checks.selection(), std::vector<EntryId>{archive});
  checks.setChecked(bin, true);
  checks.setChecked(notes, true);
  // Once $RECYCLE.BIN and Documents are both whole again, only the two folders are listed and not
  // their contents, in the order shown.
  EXPECT_EQ(checks.selection(), (std::vector<EntryId>{bin, docs}));
  const std::vector<EntryId> both{notes, leaf};
  // allChecked holds only while every entry in the list is checked. Unchecking leaf.bin makes it
  // fail.
  EXPECT_TRUE(checks.allChecked(both));
  checks.setChecked(leaf, false);
  EXPECT_FALSE(checks.allChecked(both));
}

TEST(SaveChecked, WritesWhatIsCheckedWhereItLies) {
  Opened v("fat_fat32.img", "FAT32");
  ASSERT_TRUE(v.store);
  CheckTree checks(*v.store);
  // Two picks: the Archive folder, which holds one file deep down, and a file at the top. That
  // makes two files to write.
  checks.setChecked(v.at("/Documents/Archive"), true);
  checks.setChecked(v.at("/Long File Name Report.txt"), true);
  test::ScratchDir out;
  const auto selection = checks.selection();
  // prepareSaveChecked counts the files to be written and builds the question text. Given an empty
  // destination, it refuses instead.
  SaveQuestion q = prepareSaveChecked(*v.store, selection, out.path().string());
  EXPECT_EQ(q.files, 2);
  EXPECT_EQ(q.question, "number of files found inside this folder = 2 .do u want to continue dumping these files..?");
  EXPECT_TRUE(prepareSaveChecked(*v.store, selection, "").refused);

  SaveResult result;
  JobControl job;
  // Each file is written at its own path from the root, below the chosen folder, as the sorted
  // list of written files shows.
  EXPECT_TRUE(runSaveChecked(*v.store, selection, out.path().string(), silentReporter(), job, result).ok());
  EXPECT_EQ(saveSummary(result), "saved 2 of 2 files");
  std::vector<std::string> written;
  for (const auto& f : std::filesystem::recursive_directory_iterator(out.path()))
    if (f.is_regular_file()) written.push_back(std::filesystem::relative(f.path(), out.path()).string());
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (std::vector<std::string>{"Documents/Archive/Deep/leaf.bin", "Long File Name Report.txt"}));
  // The command line's cat of the same file is the reference for the saved bytes.
  const test::RunResult cat = test::runQuarnel(
      {"cat", "-m", fixture("fat_fat32.img"), "--start", "0", "--fs", "fat32", "/Documents/Archive/Deep/leaf.bin"});
  EXPECT_EQ(test::sha256File(out.file("Documents/Archive/Deep/leaf.bin")), test::sha256Hex(cat.out.data(), cat.out.size()));
  // The saved file carries the modification time checked here as UTC text.
  EXPECT_EQ(test::mtimeText(out.file("Documents/Archive/Deep/leaf.bin")), "1980-01-01T00:00:00Z");

  // Again into the same folder: nothing is overwritten.
  SaveResult again;
  // A second save into the same folder adds " (2)" before the extension, so leaf.bin becomes leaf
  // (2).bin.
  JobControl job2;
  runSaveChecked(*v.store, selection, out.path().string(), silentReporter(), job2, again);
  EXPECT_TRUE(std::filesystem::exists(out.file("Documents/Archive/Deep/leaf (2).bin")));

  // A stop before the save writes nothing.
  test::ScratchDir none;
  SaveResult stopped;
  JobControl halted;
  // With the stop requested before the call, runSaveChecked returns Stopped and the folder stays
  // empty.
  halted.requestStop();
  EXPECT_EQ(runSaveChecked(*v.store, selection, none.path().string(), silentReporter(), halted, stopped).code,
            StatusCode::Stopped);
  EXPECT_TRUE(std::filesystem::is_empty(none.path()));
}

TEST(BrowseSummary, CountsAsTheListingDoes) {
  Opened v("fat_fat32.img", "FAT32");
  ASSERT_TRUE(v.store);
  // The reference is the recursive TSV listing from the command line.
  const test::RunResult ls =
      test::runQuarnel({"ls", "-m", fixture("fat_fat32.img"), "--start", "0", "--fs", "fat32", "-r", "--format", "tsv"});
  VolumeSummary want;
  // Column 0 is "d" or "f", column 1 is "1" for a deleted entry, and column 2 is the size. Only
  // files add to the byte total.
  for (const auto& [path, f] : test::listingByPath(ls.out)) {
    (f[0] == "d" ? want.folders : want.files)++;
    if (f[1] == "1") ++want.deleted;
    if (f[0] == "f") want.bytes += std::stoull(f[2]);
  }
  const VolumeSummary got = summarize(*v.store);
  EXPECT_EQ(got.folders, want.folders);
  EXPECT_EQ(got.files, want.files);
  EXPECT_EQ(got.deleted, want.deleted);
  EXPECT_EQ(got.bytes, want.bytes);
  // 1572864 bytes is 1.5 × 1048576, shown as "1.50 MB" with two decimals. The fields are given in
  // the order folders, files, deleted, bytes.
  EXPECT_EQ(summaryText({3, 12, 2, 1572864}), "3 folders, 12 files (2 deleted), 1.50 MB");
}

TEST(BrowsePreview, TextOrHex) {
  Opened v("fat_fat32.img", "FAT32");
  ASSERT_TRUE(v.store);
  // With no limit passed, notes.txt yields the 180 bytes expected.
  const auto bytes = previewBytes(*v.store, v.at("/Documents/notes.txt"));
  EXPECT_EQ(bytes.size(), 180u);
  EXPECT_TRUE(previewText(bytes).ok);
  // The third argument caps the bytes read, here at 100.
  const auto leaf = previewBytes(*v.store, v.at("/Documents/Archive/Deep/leaf.bin"), 100);
  EXPECT_EQ(leaf.size(), 100u);

  // This copies a string's bytes into the byte vector that previewText and hexDump take.
  const auto of = [](std::string s) {
    std::vector<std::byte> b(s.size());
    std::memcpy(b.data(), s.data(), s.size());
    return b;
  };
  struct Case {
    std::string bytes;
    bool text;
    std::string utf8;
  };
  // UTF-8 passes unchanged. A lone high byte such as \xe9 is read as Latin-1 and becomes two UTF-8
  // bytes. A control byte, a NUL, the PNG signature or a run of 0xff marks the bytes as no text,
  // with an empty utf8.
  const Case cases[] = {
      {"plain\ttext\r\n", true, "plain\ttext\r\n"},
      {"caf\xc3\xa9", true, "caf\xc3\xa9"},  // UTF-8 as it is
      {"caf\xe9", true, "caf\xc3\xa9"},      // Latin-1, made UTF-8
      {"a\x01" "b", false, ""},
      {"\x89PNG\r\n\x1a\n", false, ""},
      {std::string("ab\0c", 4), false, ""},
      {std::string(64, '\xff'), false, ""},  // a wiped $LogFile is no Latin-1 text
      {"d\xe9j\xe0 vu, \xe9t\xe9 \xe0 Paris", true, "d\xc3\xa9j\xc3\xa0 vu, \xc3\xa9t\xc3\xa9 \xc3\xa0 Paris"},
  };
  for (const auto& c : cases) {
    const PreviewText t = previewText(of(c.bytes));
    EXPECT_EQ(t.ok, c.text) << c.bytes;
    EXPECT_EQ(t.utf8, c.utf8);
  }
  // Each hexDump line has an 8-digit offset, the bytes in two groups of eight, blanks where bytes
  // are missing, and the printable characters between bars. Non-printable bytes such as 0x0a, 0xc7
  // and 0xec show as dots.
  EXPECT_EQ(hexDump(of("%PDF-1.4\n%\xc7\xec")),
            "00000000  25 50 44 46 2d 31 2e 34  0a 25 c7 ec              |%PDF-1.4.%..|\n");
}

TEST(AdvancedInput, CandidateBoxesAndWhatNextHandsOn) {
  ArraySettings a;
  a.members = {fixture("fat_fat32.img")};
  RecoverySession session;
  std::string error;
  ASSERT_TRUE(session.openArray(a, silentReporter()).ok());
  VolumeRecord r;
  // The record is filled field by field rather than through setKind, with the lower-case name a
  // custom volume gives.
  r.fileSystem = "fat32";  // as a custom volume names it
  r.kind = FsKind::Fat32;
  setSizeMiB(r, 0);
  CandidateChoices c;
  JobControl job;
  ASSERT_TRUE(candidateJob(session.disk(), r, 0, silentReporter(), job, c).ok());
  ASSERT_FALSE(c.items.empty());
  EXPECT_LE(c.items.size(), 3u);  // 0 means the default of three
  // Candidates are texts of the form FAT32_ENTRY:<n>, and the first one found is at 0.
  EXPECT_EQ(c.items[0], "FAT32_ENTRY:0");
  EXPECT_EQ(c.label, "TFS :");
  EXPECT_FALSE(c.heapBox);
  EXPECT_EQ(c.message, "Number of FAT32-ENTRY found = " + std::to_string(c.items.size()) +
                           " . Please select the choice from combo box and click Next button to proceed.");
  ParseOptions o;
  std::string message;
  // Index 0 picks the first candidate. The options switch to Advanced mode and take their cluster
  // sectors from that candidate's clusterSizes entry. A first index of -1 returns false and sets
  // kNoCandidate.
  ASSERT_TRUE(advancedOptions(c, 0, 0, -1, o, message));
  EXPECT_EQ(o.mode, RecoveryMode::Advanced);
  EXPECT_EQ(o.clusterSectors, std::stoll(c.clusterSizes[0]));
  EXPECT_FALSE(advancedOptions(c, -1, 0, -1, o, message));
  EXPECT_EQ(message, kNoCandidate);

  // The advanced parse from the first candidate lists what the standard one does.
  auto advanced = session.openVolume(r, o, silentReporter(), test::noStop(), error);
  // The advanced parse files what it finds under "/ORPHAN ENTRY", where notes.txt must appear.
  ASSERT_TRUE(advanced) << error;
  EXPECT_NE(findPath(advanced->view(), "/ORPHAN ENTRY/notes.txt"), kNoEntry);
}

}  // namespace
}  // namespace quarnel::app
