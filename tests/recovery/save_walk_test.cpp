/*
 * Tests the folder save from end to end. An in-memory view of entries is built, app::prepareSave
 * produces the confirmation question, and app::runSave writes the selected folder's contents into
 * a scratch output folder. The test then checks the resulting tree, the file bytes, the file
 * times, the counts and every reporter call. Recorder collects what the save reports, and treeOf
 * flattens the output folder so it can be compared as one set. Further cases cover refusals, stop
 * requests, an output that cannot be written, a folder that contains itself, unreadable files and
 * the check of the output target.
 */
#include "recovery/save_walk.h"

#include "app/save_flow.h"
#include "platform/output_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "recovery/memory_view.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

namespace fs = std::filesystem;

// Keeps every status, message and detail line in call order, so a test can look for one exact
// string or count how often "work done" appeared.
struct Recorder : Reporter {
  std::vector<std::string> statuses, messages, details;
  void status(std::string_view t) override { statuses.emplace_back(t); }
  void message(std::string_view t) override { messages.emplace_back(t); }
  void detail(std::string_view t) override { details.emplace_back(t); }
};

// Each path below dir is listed relative to it, and folders get a trailing slash so an empty
// folder and a file of the same name stay distinct. Using a set makes the result independent of
// iteration order. For example, dir/B gives "B/" and dir/B/c.txt gives "B/c.txt".
std::set<std::string> treeOf(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    out.insert(fs::relative(e.path(), dir).string() + (e.is_directory() ? "/" : ""));
  return out;
}

TEST(SaveWalk, SelectedFolderContentsWithTimesAndNothingOverwritten) {
  test::MemoryView v;
  EntryId a = v.add(0, "A", true);
  EntryId b = v.add(a, "B", true);
  v.add(b, "c.txt", false, "first");
  v.add(b, "c.txt", false, "second");  // same name in one folder: both kept
  // The names ".." and "../../escape" must stay inside the output folder: the expected tree holds
  // them as "_.." and ".._.._escape".
  v.add(a, "..", false, "dots");
  v.add(a, "../../escape", false, "up");
  v.add(a, "$BadClus", false, "bad");
  // The "." folder and its child produce nothing. The five counted files are the two c.txt
  // entries, "..", "../../escape" and $BadClus, and inside-dot.txt appears nowhere in the tree.
  EntryId dot = v.add(a, ".", true);
  v.add(dot, "inside-dot.txt", false, "never");
  v.add(a, "B", true);  // a second folder of the same name merges into the first

  test::ScratchDir out;
  // A file B/c.txt holding "old" already exists, so the two c.txt entries must become "c (2).txt"
  // and "c (3).txt" and leave the old bytes untouched.
  fs::create_directories(out.path() / "B");
  test::writeFile(out.file("B/c.txt"), {'o', 'l', 'd'});
  Recorder r;
  JobControl job;
  SaveResult result;
  // prepareSave only asks the question; runSave is called separately with the same view, folder
  // and output.
  const app::SaveQuestion q = app::prepareSave(v, a, out.path().string());
  ASSERT_FALSE(q.refused);
  EXPECT_EQ(q.question, "number of files found inside this folder = 5 .do u want to continue dumping these files..?");
  EXPECT_TRUE(app::runSave(v, a, out.path().string(), r, job, result).ok());
  EXPECT_EQ(r.messages, (std::vector<std::string>{"work done"}));
  // Five files are seen and four are written: both c.txt copies plus the two renamed dot names.
  EXPECT_EQ(result.files, 5);
  EXPECT_EQ(result.written, 4);  // $BadClus is counted, shown, not written
  EXPECT_EQ(result.skipped, 1);
  EXPECT_EQ(treeOf(out.path()), (std::set<std::string>{"B/", "B/c.txt", "B/c (2).txt", "B/c (3).txt",
                                                       "_..", ".._.._escape"}));
  EXPECT_EQ(test::readFile(out.file("B/c.txt")), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(test::readFile(out.file("B/c (3).txt")), (std::vector<std::uint8_t>{'s', 'e', 'c', 'o', 'n', 'd'}));
  struct stat st {};
  // The saved copy of the first c.txt must carry the entry's modification and access times, not
  // the time of the copy.
  ASSERT_EQ(::stat(out.file("B/c (2).txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1700000000);
  EXPECT_EQ(st.st_atime, 1700000100);
  // $BadClus is still announced by its own name in the output folder, and one detail line reports
  // a size of 0 kb.
  EXPECT_NE(std::find(r.statuses.begin(), r.statuses.end(), "saving File  " + out.path().string() + "/$BadClus"),
            r.statuses.end());
  EXPECT_NE(std::find(r.details.begin(), r.details.end(), "File size: 0 kb"), r.details.end());
}

TEST(SaveWalk, RefusalsAndStops) {
  test::MemoryView v;
  EntryId a = v.add(0, "A", true);
  EntryId f = v.add(a, "f.txt", false, "x");
  const app::SaveQuestion blank = app::prepareSave(v, a, "");
  EXPECT_TRUE(blank.refused);
  EXPECT_EQ(blank.refusal, "select output folder");
  test::ScratchDir out;
  const app::SaveQuestion file = app::prepareSave(v, f, out.path().string());  // a file: nothing
  EXPECT_TRUE(file.refused);
  // The file entry is refused with no refusal text, unlike the blank output path above, which gets
  // a message.
  EXPECT_TRUE(file.refusal.empty());
  // A job stopped before it starts writes nothing and says so; the next job is fresh.
  Recorder r;
  SaveResult result;
  JobControl stopped;
  // The stop is requested before runSave starts, so the job ends as Stopped, the output folder
  // stays empty, and the summary reports 0 of 1 files.
  stopped.requestStop();
  EXPECT_EQ(app::runSave(v, a, out.path().string(), r, stopped, result).code, StatusCode::Stopped);
  EXPECT_TRUE(fs::is_empty(out.path()));
  EXPECT_EQ(std::count(r.messages.begin(), r.messages.end(), "work done"), 0);
  EXPECT_EQ(app::saveSummary(result, StatusCode::Stopped), "stopped: saved 0 of 1 files");
  // The same SaveResult is reused with a fresh JobControl; success here shows that a stopped job
  // leaves nothing behind that blocks the next one.
  JobControl fresh;
  EXPECT_TRUE(app::runSave(v, a, out.path().string(), r, fresh, result).ok());
  EXPECT_EQ(treeOf(out.path()), (std::set<std::string>{"f.txt"}));

  // An output that cannot be written (here a file where the folder should be) is no work done.
  test::writeFile(out.file("plain"), {'x'});
  Recorder bad;
  SaveResult none;
  JobControl job;
  // out.file("plain") is a regular file, so "plain/sub" cannot be created as a folder.
  EXPECT_FALSE(app::runSave(v, a, out.file("plain") + "/sub", bad, job, none).ok());
  EXPECT_EQ(std::count(bad.messages.begin(), bad.messages.end(), "work done"), 0);
  const std::string summary = app::saveSummary(none, StatusCode::IoError);
  // rfind with position 0 is a prefix test: the summary must start with the count, then name the
  // failure in either of two wordings.
  EXPECT_EQ(summary.rfind("saved 0 of 1 files", 0), 0u) << summary;
  EXPECT_TRUE(summary.find("failure") != std::string::npos || summary.find("the output failed") != std::string::npos)
      << summary;
}

TEST(SaveWalk, LoopsAndUnreadableFilesEndWell) {
  test::MemoryView v;
  EntryId a = v.add(0, "A", true);
  // Making the folder its own child creates a cycle; countFiles returning 1 shows that the walk
  // counts bad.bin once instead of looping.
  v.node(a).children.push_back(a);  // a folder inside itself
  EntryId bad = v.add(a, "bad.bin", false, "part");
  v.node(bad).unreadable = true;
  EXPECT_EQ(countFiles(v, a), 1);
  test::ScratchDir out;
  Recorder r;
  JobControl job;
  SaveResult result;
  EXPECT_EQ(saveFolderContents(v, 0, out.path().string(), r, job, result).code, StatusCode::IoError);
  EXPECT_EQ(result.files, 1);
  EXPECT_EQ(result.written, 0);
  ASSERT_EQ(result.failures.size(), 1u);
  EXPECT_NE(result.failures[0].find("bad.bin"), std::string::npos);
  // Saving from entry 0 writes A as a folder. The loop yields one nested A/ and nothing deeper,
  // and bad.bin exists on disk although it is counted as a failure and not as written.
  EXPECT_EQ(treeOf(out.path()), (std::set<std::string>{"A/", "A/A/", "A/bad.bin"}));
}

}  // namespace
}  // namespace quarnel

namespace quarnel {
namespace {

// The output folder is looked at before anything is asked or written.
TEST(SaveTarget, AFolderThatTakesFilesWithRoomForThem) {
  test::ScratchDir out;
  test::writeFile(out.file("plain"), {'x'});
  struct Case {
    const char* name;
    std::string dir;
    std::uint64_t bytes;
    bool refused;
    std::size_t warnings;
  };
  // Only a missing, absent or non-folder output is refused. Asking for 2^62 bytes into a real
  // folder is allowed but gives one space warning.
  const Case cases[] = {
      {"a folder with room", out.path().string(), 1000, false, 0},
      {"none given", "", 1, true, 0},
      {"no such folder", out.file("none"), 1, true, 0},
      {"a file, not a folder", out.file("plain"), 1, true, 0},
      {"more than the disk holds", out.path().string(), std::uint64_t{1} << 62, false, 1},
  };
  for (const Case& c : cases) {
    const app::SaveTargetCheck check = app::checkSaveTarget(c.dir, {out.file("plain"), "missing"}, c.bytes);
    EXPECT_EQ(!check.refusal.empty(), c.refused) << c.name << ": " << check.refusal;
    EXPECT_EQ(check.warnings.size(), c.warnings) << c.name;
  }
  EXPECT_EQ(app::checkSaveTarget("", {}, 1).refusal, "select output folder");
  // The space warning must state both the free space and the total the files need.
  EXPECT_NE(app::checkSaveTarget(out.path().string(), {}, std::uint64_t{1} << 62).warnings.at(0).find(" free; the files to save take "),
            std::string::npos);
  // An image file beside the output is no drive the save could overwrite.
  EXPECT_FALSE(onTheDiskOf(out.path().string(), out.file("plain")));
}

}  // namespace
}  // namespace quarnel
