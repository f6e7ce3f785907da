// The command line as a script and a technician rely on it: Ctrl-C and SIGTERM stop the work
// and leave no half file under a final name, a full output ends the work with the system's
// reason, interrupted work goes on where it ended, and JSON output parses.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

#include "support/test_support.h"

namespace quarnel {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Splits text at newlines. A trailing newline adds no empty last element, so line counts equal
// record counts.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

std::string fileText(const std::string& path) {
  const auto bytes = test::readFile(path);
  return std::string(bytes.begin(), bytes.end());
}

// Waits (at most 20 s) until ready() holds.
template <typename F>
bool waitFor(F ready) {
  // 20000 polls 1 ms apart: at least 20 s, plus the time ready() itself takes.
  for (int i = 0; i < 20000; ++i) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// The FAT32 fixture read as one raw volume beginning at sector 0.
std::vector<std::string> fat32() { return {"-m", test::fixture("fat_fat32.img"), "--start", "0", "--fs", "fat32"}; }

// Appends b to a copy of a; neither caller's vector is changed.
std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Every regular file below dir, by its path relative to dir.
std::set<std::string> filesBelow(const std::string& dir) {
  std::set<std::string> out;
  // Walks every depth, so files saved into subfolders are counted by their relative path, such as
  // "Many/x".
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out.insert(fs::relative(e.path(), dir).string());
  return out;
}

TEST(CliInterrupt, StopsAnExportIntoItsPartFileAndResumeFinishesIt) {
  test::ScratchDir dir;
  // Splits the disk fixture into two RAID-0 members, m0.img and m1.img, with 64-sector stripes;
  // the export must rebuild the original from them.
  ASSERT_EQ(test::runSplitter({"--level", "0", "--stripe", "64", "--members", "2", test::fixture("disk_mbr.img"),
                               dir.file("m")}),
            0);
  const std::vector<std::string> array{"-m", dir.file("m0.img"), "-m", dir.file("m1.img"), "-s", "64"};
  const std::string out = dir.file("disk.img");
  {
    // Kept in its own block so the running process is finished before the checks on the files left
    // behind.
    test::RunningQuarnel run(with({"export", "--out", out}, array));
    // Waits until the part file holds data, so the interrupt lands in the middle of the export
    // rather than before it starts.
    ASSERT_TRUE(waitFor([&] { return fs::exists(out + ".part") && fs::file_size(out + ".part") > 0; }));
    // Held still while the request arrives, so the export cannot finish first.
    run.signal(SIGSTOP);
    run.signal(SIGINT);
    run.signal(SIGCONT);
    test::RunResult r = run.wait();
    // 130 is the status for work stopped by a signal, here for SIGINT and below for SIGTERM.
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_NE(r.err.find("stopped: exported "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--resume"), std::string::npos) << r.err;
  }
  EXPECT_FALSE(fs::exists(out)) << "an unfinished export must not carry the final name";
  ASSERT_TRUE(fs::exists(out + ".part"));
  // Smaller than the source, so the export really was cut off and not finished just as the signal
  // arrived.
  EXPECT_LT(fs::file_size(out + ".part"), fs::file_size(test::fixture("disk_mbr.img")));

  // Without --resume or --force the partial export is not thrown away.
  test::RunResult again = test::runQuarnel(with({"export", "--out", out}, array));
  // A plain rerun refuses with status 1 and names --resume rather than starting again over the
  // part file.
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("--resume"), std::string::npos) << again.err;

  test::RunResult resumed = test::runQuarnel(with({"export", "--out", out, "--resume"}, array));
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_NE(resumed.err.find("resuming after sector "), std::string::npos) << resumed.err;
  EXPECT_FALSE(fs::exists(out + ".part"));
  // After the resume, the finished file must hash the same as the source disk, so the resumed run
  // cannot have skipped or repeated any sectors.
  EXPECT_EQ(test::sha256File(out), test::sha256File(test::fixture("disk_mbr.img")));

  // With the export done and the part file gone, a further --resume has nothing to continue and
  // fails with status 1.
  test::RunResult done = test::runQuarnel(with({"export", "--out", out, "--resume"}, array));
  EXPECT_EQ(done.status, 1);
  EXPECT_NE(done.err.find("nothing to resume"), std::string::npos) << done.err;
}

TEST(CliInterrupt, StopsAnExportToAPipe) {
  test::RunningQuarnel run({"export", "-m", test::fixture("disk_mbr.img"), "--out", "-"}, true);
  // The pipe is full and the export waits on it: the stop is seen at its next block.
  ASSERT_TRUE(waitFor([&] { return run.pending() >= 4096; }));
  run.signal(SIGTERM);
  test::RunResult r = run.wait();
  EXPECT_EQ(r.status, 130) << r.err;
  EXPECT_NE(r.err.find("stopped: exported "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("into standard output"), std::string::npos) << r.err;
  const auto disk = test::readFile(test::fixture("disk_mbr.img"));
  ASSERT_GT(r.out.size(), 0u);
  ASSERT_LT(r.out.size(), disk.size());
  // Whatever reached standard output before the stop must be the disk's own first bytes, in order.
  EXPECT_EQ(0, std::memcmp(r.out.data(), disk.data(), r.out.size())) << "what was written is the disk's start";
  // "-" means standard output; no file of that name may be created.
  EXPECT_FALSE(fs::exists("-"));
}

TEST(CliInterrupt, StopsASaveAndSaysHowFarItGot) {
  test::ScratchDir dir;
  const std::string out = dir.file("out");
  // The record goes to a one-page pipe that is not read: the save waits on it mid-folder
  // (the pipe holds no more once a whole line does not fit).
  test::RunningQuarnel run(with({"save", "--out", out, "--report", "-", "/Many"}, fat32()), true);
  // 512 bytes short of a page: a record line that does not fit is held back, so the pipe may never
  // reach a full 4096 bytes.
  ASSERT_TRUE(waitFor([&] { return run.pending() >= 4096 - 512; }));
  run.signal(SIGINT);
  test::RunResult r = run.wait();
  EXPECT_EQ(r.status, 130) << r.err;
  EXPECT_NE(r.err.find("stopped: saved "), std::string::npos) << r.err;
  // /Many holds 120 files; the message gives the count saved out of that total.
  EXPECT_NE(r.err.find(" of 120 files into " + out), std::string::npos) << r.err;
  // Every file there is whole and in the record; nothing else was left behind.
  std::set<std::string> reported;
  for (const auto& l : lines(r.out)) {
    const auto f = test::splitTabs(l);
    // Report rows have seven cells; the second is the path saved as, and the sixth is the status.
    // Only rows marked ok are counted as saved.
    if (f.size() == 7 && f[5] == "ok") reported.insert(fs::relative(f[1], out).string());
  }
  const std::set<std::string> saved = filesBelow(out);
  EXPECT_LT(saved.size(), 120u);
  EXPECT_EQ(saved, reported);
  // Every file under /Many is 10 bytes, so a smaller file here would be one that was cut short.
  for (const auto& name : saved) EXPECT_EQ(fs::file_size(out + "/" + name), 10u) << name;

  // The second run leaves the saved files alone and writes the rest under their own names.
  test::RunResult rest = test::runQuarnel(with({"save", "--out", out, "--skip-existing", "/Many"}, fat32()));
  ASSERT_EQ(rest.status, 0) << rest.err;
  // The second run reports the files it skipped as already there, and their number must match the
  // first run's saves.
  EXPECT_NE(rest.out.find(std::to_string(saved.size()) + " already there"), std::string::npos) << rest.out;
  const std::set<std::string> all = filesBelow(out);
  EXPECT_EQ(all.size(), 120u);
  // --skip-existing must not save a second copy under a " (2)" name beside a file that is already
  // there.
  for (const auto& name : all) EXPECT_EQ(name.find(" (2)"), std::string::npos) << name;
}

// A file-size limit stands in for a full disk: the write fails with the system's reason.
TEST(CliWriteErrors, EndTheSaveAtTheFirstAndRemoveTheFileCutShort) {
  test::ScratchDir dir;
  const std::string out = dir.file("out");
  // prlimit caps any file this run writes at 4096 bytes, so a write past that fails with EFBIG,
  // printed as "File too large".
  std::vector<std::string> argv{"prlimit", "--fsize=4096", test::quarnelBinary(), "save", "--out", out};
  argv = with(argv, fat32());
  test::RunResult r = test::runProgram(argv);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("stopped: saved "), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("could not be read"), std::string::npos) << "a write error is not a read error: " << r.err;
  // At most one newline: the save ends at the first failed write with a single message.
  EXPECT_LE(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  std::map<std::string, std::uint64_t> sizes;
  for (const auto& row : test::groundTruth("fat/fat_fat32.img.tsv"))
    if (row[0] == "f" && row[1] == "0") sizes[row[5].substr(1)] = std::stoull(row[2]);
  const std::set<std::string> saved = filesBelow(out);
  EXPECT_LT(saved.size(), sizes.size());
  for (const auto& name : saved) {
    ASSERT_TRUE(sizes.count(name)) << name;
    // A file present must be whole: the one whose write failed has been removed, not left
    // truncated.
    EXPECT_EQ(fs::file_size(out + "/" + name), sizes[name]) << "cut short: " << name;
  }

  // Room again: the save goes on where it ended.
  test::RunResult rest = test::runQuarnel(with({"save", "--out", out, "--skip-existing"}, fat32()));
  EXPECT_EQ(rest.status, 0) << rest.err;
  for (const auto& [name, size] : sizes) {
    ASSERT_TRUE(fs::exists(out + "/" + name)) << name;
    EXPECT_EQ(fs::file_size(out + "/" + name), size) << name;
  }
  for (const auto& name : filesBelow(out)) EXPECT_EQ(name.find(" (2)"), std::string::npos) << name;
}

TEST(CliWriteErrors, EndTheExportWithTheReasonAndKeepThePartForResume) {
  test::ScratchDir dir;
  const std::string out = dir.file("disk.img");
  test::RunResult r = test::runProgram({"prlimit", "--fsize=10000000", test::quarnelBinary(), "export", "-m",
                                        test::fixture("disk_mbr.img"), "--out", out});
  EXPECT_EQ(r.status, 1);
  // 18,432 sectors are 9,437,184 bytes, under the 10,000,000-byte limit, against the disk's
  // 262,144 sectors; the count is printed with thousands separators.
  EXPECT_NE(r.err.find("File too large; exported 18,432 of 262,144 sectors"), std::string::npos) << r.err;
  // The part file is kept for --resume and the final name stays unused.
  EXPECT_FALSE(fs::exists(out));
  test::RunResult resumed = test::runQuarnel({"export", "-m", test::fixture("disk_mbr.img"), "--out", out, "--resume"});
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_EQ(test::sha256File(out), test::sha256File(test::fixture("disk_mbr.img")));
}

// A pipe or device named by --out is written in place: never a FILE.part beside it, never a
// plain file put in its place (for /dev/null or a disk to clone onto, that would be a disaster).
TEST(CliExport, WritesADeviceOrPipeInPlace) {
  test::ScratchDir dir;
  const std::string fifo = dir.file("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::vector<std::string> args = {"export", "-m", test::fixture("disk_mbr.img"), "--out", fifo};
  // Without --force, a pipe named by --out is refused with status 1.
  test::RunResult refused = test::runQuarnel(args);
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("is a device or pipe; pass --force"), std::string::npos) << refused.err;
  // Writing in place leaves no part file to continue from, so --force together with --resume is a
  // usage error.
  EXPECT_EQ(test::runQuarnel(with(args, {"--force", "--resume"})).status, 2);

  std::vector<std::uint8_t> got;
  // A pipe write blocks until a reader opens it, so the reader starts first on its own thread.
  std::thread reader([&] { got = test::readFile(fifo); });
  test::RunResult r = test::runQuarnel(with(args, {"--force"}));
  if (r.status != 0) ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));  // never leave the reader waiting
  reader.join();
  ASSERT_EQ(r.status, 0) << r.err;
  // Still a pipe afterwards: it was written into, not replaced by a regular file.
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_FALSE(fs::exists(fifo + ".part"));
  EXPECT_TRUE(got == test::readFile(test::fixture("disk_mbr.img")));
}

TEST(CliReport, ListsEveryFileWithItsDigest) {
  test::ScratchDir dir;
  test::RunResult r = test::runQuarnel(
      with({"save", "--out", dir.file("out"), "--report", dir.file("report.tsv"), "/Documents", "/big.dat"}, fat32()));
  ASSERT_EQ(r.status, 0) << r.err;
  std::map<std::string, std::vector<std::string>> truth;
  // The ground truth keyed by the path in its sixth cell; its third cell is the size and its fifth
  // the digest.
  for (const auto& row : test::groundTruth("fat/fat_fat32.img.tsv")) truth[row[5]] = row;
  const auto report = lines(fileText(dir.file("report.tsv")));
  ASSERT_EQ(report.size(), 4u);  // the header, leaf.bin, notes.txt, big.dat
  EXPECT_EQ(report[0], "path\tsaved as\tsize\tsha256\tdeleted\tstatus\treason");
  for (std::size_t i = 1; i < report.size(); ++i) {
    const auto f = test::splitTabs(report[i]);
    ASSERT_EQ(f.size(), 7u) << report[i];
    ASSERT_TRUE(truth.count(f[0])) << f[0];
    EXPECT_EQ(f[2], truth[f[0]][2]);
    EXPECT_EQ(f[3], truth[f[0]][4]) << "the digest is of the bytes written";
    // Hashing the saved file gives the digest in the report, so the report describes the file as
    // it was written.
    EXPECT_EQ(test::sha256File(f[1]), f[3]);
    EXPECT_EQ(f[5], "ok");
  }
  // A record is never written over another.
  test::RunResult twice = test::runQuarnel(
      with({"save", "--out", dir.file("out"), "--report", dir.file("report.tsv")}, fat32()));
  // A second save naming the same report file is refused with status 1 instead of replacing the
  // report.
  EXPECT_EQ(twice.status, 1);
  EXPECT_NE(twice.err.find("report.tsv exists"), std::string::npos) << twice.err;
}

TEST(CliJson, ParsesAndAgreesWithTheTsv) {
  test::ScratchDir dir;
  // RAID-5 with layout 3, 128-sector stripes and three members; the array below leaves the third
  // out as "missing".
  ASSERT_EQ(test::runSplitter({"--level", "5", "--layout", "3", "--stripe", "128", "--members", "3",
                               test::fixture("disk_mbr.img"), dir.file("m")}),
            0);
  const std::vector<std::string> array{"-m", dir.file("m0.img"), "-m", dir.file("m1.img"), "-m", "missing",
                                       "-l", "5"};
  test::RunResult members = test::runQuarnel(with({"members", "--format", "json"}, array));
  ASSERT_EQ(members.status, 0) << members.err;
  const auto memberLines = lines(members.out);
  // One JSON object per line, one line per member, in member order.
  ASSERT_EQ(memberLines.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    Json m = Json::parse(memberLines[i]);
    EXPECT_EQ(m["index"], i);
    EXPECT_EQ(m["bytes"].get<std::int64_t>(), m["sectors"].get<std::int64_t>() * 512);
    EXPECT_EQ(m["kind"], i == 2 ? "missing" : "raw image");
  }

  test::RunResult volumes = test::runQuarnel(with({"volumes", "--format", "json"}, array));
  test::RunResult volumesTsv = test::runQuarnel(with({"volumes", "--format", "tsv"}, array));
  ASSERT_EQ(volumes.status, 0) << volumes.err;
  const auto vj = lines(volumes.out), vt = lines(volumesTsv.out);
  // JSON and TSV print the same volumes in the same order, so line i of one is compared with line
  // i of the other.
  ASSERT_EQ(vj.size(), vt.size());
  ASSERT_FALSE(vj.empty());
  for (std::size_t i = 0; i < vj.size(); ++i) {
    Json v = Json::parse(vj[i]);
    const auto t = test::splitTabs(vt[i]);
    EXPECT_EQ(v["index"].get<std::int64_t>(), std::stoll(t[0]));
    EXPECT_EQ(v["file_system"], t[1]);
    EXPECT_EQ(v["start"].get<std::int64_t>(), std::stoll(t[3]));
    // end is inclusive: a volume starting at 2048 with length 1024 ends at 3071.
    EXPECT_EQ(v["end"].get<std::int64_t>(), v["start"].get<std::int64_t>() + v["length"].get<std::int64_t>() - 1);
    EXPECT_EQ(v["bytes"].get<std::int64_t>(), v["length"].get<std::int64_t>() * 512);
  }

  for (const std::string command : {"ls", "find"}) {
    std::vector<std::string> args{command};
    args = with(args, fat32());
    // ls is given -r to list everything; find is given "e" as the text to look for.
    if (command == "ls") args.push_back("-r");
    else args.push_back("e");
    test::RunResult json = test::runQuarnel(with(args, {"--format", "json"}));
    test::RunResult tsv = test::runQuarnel(with(args, {"--format", "tsv"}));
    ASSERT_EQ(json.status, 0) << json.err;
    const auto jl = lines(json.out), tl = lines(tsv.out);
    ASSERT_EQ(jl.size(), tl.size()) << command;
    ASSERT_GT(jl.size(), 10u);
    for (std::size_t i = 0; i < jl.size(); ++i) {
      Json e = Json::parse(jl[i]);
      const auto t = test::splitTabs(tl[i]);
      // TSV cells are kind, deleted flag, size, modified time and path; a null modified time in
      // JSON prints as "-" in TSV.
      EXPECT_EQ(e["path"], t[4]);
      EXPECT_EQ(e["kind"], t[0] == "d" ? "folder" : "file");
      EXPECT_EQ(e["deleted"], t[1] == "1");
      EXPECT_EQ(e["size"].get<std::uint64_t>(), std::stoull(t[2]));
      EXPECT_EQ(e["modified"].is_null() ? "-" : e["modified"].get<std::string>(), t[3]);
    }
  }
}

TEST(CliPaths, MatchLetterCaseWhereTheFileSystemIgnoresItAndPrintOneForm) {
  test::RunResult exact = test::runQuarnel(with({"ls", "--format", "tsv", "/Documents/Archive"}, fat32()));
  ASSERT_EQ(exact.status, 0) << exact.err;
  // A different letter case, doubled slashes and a trailing slash must all name the same folder on
  // FAT and print exactly the same listing.
  for (const std::string typed : {"documents/ARCHIVE", "//DOCUMENTS//archive/"}) {
    test::RunResult other = test::runQuarnel(with({"ls", "--format", "tsv", typed}, fat32()));
    EXPECT_EQ(other.status, 0) << other.err;
    EXPECT_EQ(other.out, exact.out) << typed;
  }
  test::RunResult cat = test::runQuarnel(with({"cat", "/DOCUMENTS/NOTES.TXT"}, fat32()));
  EXPECT_EQ(cat.status, 0) << cat.err;
  // The output is checked against a fixed SHA-256 of the file's expected contents.
  EXPECT_EQ(test::sha256Hex(cat.out.data(), cat.out.size()),
            "2bce1f9d15f2ff1ab4d258872a7148665b723f5b12132e107487e05c5bd26d45");

  // ext keeps letter case: another case names nothing.
  const std::vector<std::string> ext{"-m", test::fixture("ext_ext4.img"), "--start", "0", "--fs", "ext"};
  test::RunResult list = test::runQuarnel(with({"ls", "--format", "tsv"}, ext));
  ASSERT_EQ(list.status, 0) << list.err;
  std::string folder;
  for (const auto& l : lines(list.out)) {
    const auto f = test::splitTabs(l);
    // Takes the last folder listed other than lost+found; its name must have letters, or the
    // uppercase check below fails.
    if (f[0] == "d" && f[4] != "/lost+found") folder = f[4];
  }
  ASSERT_FALSE(folder.empty());
  std::string upper = folder;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ASSERT_NE(upper, folder);
  test::RunResult wrongCase = test::runQuarnel(with({"ls", upper}, ext));
  // On ext, the uppercase name matches nothing: status 1 and a message naming the path as typed.
  EXPECT_EQ(wrongCase.status, 1);
  EXPECT_NE(wrongCase.err.find("no entry " + upper), std::string::npos) << wrongCase.err;
}

}  // namespace
}  // namespace quarnel
