// Raw recovery of a volume record: which signature files stop a run, the volume's place and
// size, and how finds are written out.
#include <gtest/gtest.h>

#include <filesystem>

#include "raw/raw_recovery.h"
#include "raw/raw_test_support.h"
#include "raw/signature_file.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

namespace rawtest = test::raw;

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
constexpr std::int64_t kMiB = 1048576;

// Builds a signature draft from its extension, start bytes, approximate size and category; any
// other draft fields keep their defaults.
SignatureDraft def(const char* ext, Bytes start, std::int64_t approx, const char* category) {
  SignatureDraft d;
  d.extension = ext;
  d.startSignature = std::move(start);
  d.approxSize = approx;
  d.category = category;
  return d;
}

// Writes the drafts as one signature file, numbering each record by its position (records.size()
// before each push gives 0, 1, ...). The test fails if the writer returns an error text, but the
// path is returned either way.
std::string signatureFile(const test::ScratchDir& dir, const std::string& name, const std::vector<SignatureDraft>& drafts) {
  std::vector<SignatureRecord> records;
  for (const auto& d : drafts) records.push_back(rawtest::recordOf(d, records.size()));
  EXPECT_EQ(writeSignatureFile(dir.file(name), records), "");
  return dir.file(name);
}

VolumeRecord volumeAt(std::int64_t startSector, std::int64_t mib) {
  VolumeRecord r;
  setKind(r, FsKind::Raw);
  setSizeMiB(r, mib);
  r.startSector = startSector;
  return r;
}

// Holds the carver, reporter and tree sink together with the result, so the tests can still read
// the carver's definitions and found files after recovery returns.
struct Run {
  myJpg carver;
  rawtest::RecordingReporter reporter;
  NullCarveTreeSink tree;
  RawRecoveryResult result;
};

std::unique_ptr<Run> recover(rawtest::MemoryVolume& disk, const VolumeRecord& volume, const RawRecoveryRequest& request) {
  auto r = std::make_unique<Run>();
  r->result = recoverRaw(r->carver, disk, volume, request, r->reporter, r->tree, test::noStop());
  return r;
}

TEST(RawRecovery, SignatureFilesInTurn) {
  test::ScratchDir dir;
  const std::string first = signatureFile(dir, "first", {def("jpg", {0xFF, 0xD8, 0xFF}, 100, "Images")});
  const std::string second = signatureFile(dir, "second", {def("7z", {0x37, 0x7A}, 100, "Archives")});
  test::writeFile(dir.file("broken"), Bytes(200, 1));
  rawtest::MemoryVolume disk(kMiB);
  {
    SCOPED_TRACE("numbering goes on from file to file; a broken default file is passed over");
    // Fields in order: a default signature file, the named signature files in turn, and an empty
    // output folder.
    RawRecoveryRequest q{dir.file("broken"), {first, second}, ""};
    auto r = recover(disk, volumeAt(0, 1), q);
    EXPECT_TRUE(r->result.carved);
    ASSERT_EQ(r->carver.definitions.size(), 2u);
    // The second file's only signature points at definition 1, not 0, so numbering has carried on
    // from the first file.
    EXPECT_EQ(r->carver.signatureEntries[1].definition, 1u);
    EXPECT_EQ(r->carver.definitions[1].extension, "7z");
    ASSERT_EQ(r->result.problems.size(), 1u);
    EXPECT_EQ(r->result.problems[0].message, "not a valid file..");
  }
  {
    SCOPED_TRACE("an absent default file says nothing");
    RawRecoveryRequest q{dir.file("absent"), {first}, ""};
    auto r = recover(disk, volumeAt(0, 1), q);
    EXPECT_TRUE(r->result.carved);
    EXPECT_TRUE(r->result.problems.empty());
  }
  {
    SCOPED_TRACE("a named file that cannot be used stops the run");
    disk.reads.clear();
    // The absent file sits between two good ones. The emptied read log proves the run stops before
    // the disk is read at all.
    RawRecoveryRequest q{"", {first, dir.file("absent"), second}, ""};
    auto r = recover(disk, volumeAt(0, 1), q);
    EXPECT_FALSE(r->result.carved);
    ASSERT_EQ(r->result.problems.size(), 1u);
    EXPECT_EQ(r->result.problems[0].path, dir.file("absent"));
    EXPECT_EQ(r->result.problems[0].message, "can not open file");
    EXPECT_TRUE(disk.reads.empty());
  }
}

TEST(RawRecovery, TheVolumeIsReadFromItsStartForItsSize) {
  test::ScratchDir dir;
  const std::string sig = signatureFile(dir, "sig", {def("7z", {0x37, 0x7A}, 100, "Archives")});
  rawtest::MemoryVolume disk(4 * kMiB);
  // With 512-byte sectors, sector 2048 is byte 1048576, so this start lies 4096 bytes into the
  // volume.
  disk.put(2048 * 512 + 4096, {0x37, 0x7A});
  disk.put(2048 * 512 + kMiB + 512, {0x37, 0x7A});  // past a volume of 1 MiB
  disk.put(2049 * 512 + 2 * kMiB + 512, {0x37, 0x7A});  // in the disk's last partial MiB from sector 2049
  {
    auto r = recover(disk, volumeAt(2048, 1), {"", {sig}, ""});
    ASSERT_TRUE(r->result.carved);
    ASSERT_EQ(r->carver.foundFiles.size(), 1u);
    // Found starts are measured from the volume's start: on-disk byte 1048576 + 4096 is reported
    // as 4096.
    EXPECT_EQ(r->carver.foundFiles[0].start, 4096);
    EXPECT_EQ(disk.baseOffset, 0);  // the volume reads through its own reader; the disk is never aimed
  }
  {
    auto r = recover(disk, volumeAt(2048, 0), {"", {sig}, ""});
    EXPECT_FALSE(r->result.carved);
    EXPECT_EQ(r->reporter.messages, (std::vector<std::string>{"zero size volume.."}));
  }
  {
    SCOPED_TRACE("a size rounded down from the rest of the disk still reaches its end");
    // 3 MiB less a sector after sector 2049: shown as 2 MiB, the last partial MiB is carved too.
    auto r = recover(disk, volumeAt(2049, 2), {"", {sig}, ""});
    ASSERT_TRUE(r->result.carved);
    // The finds lie at volume offsets 3584, 1048576 and 2097664. The last is past the recorded 2
    // MiB and is found only because carving runs on to the disk's end.
    ASSERT_EQ(r->carver.foundFiles.size(), 3u);
    EXPECT_EQ(r->carver.foundFiles[2].start, 2 * kMiB + 512);
  }
  {
    SCOPED_TRACE("a range reaching past the disk is carved up to the disk's end");
    disk.reads.clear();
    auto r = recover(disk, volumeAt(2048, 100), {"", {sig}, ""});
    ASSERT_TRUE(r->result.carved);
    EXPECT_EQ(r->carver.foundFiles.size(), 3u);
    // The 100 MiB asked for is cut to the 3 MiB after sector 2048, which here takes three reads.
    EXPECT_EQ(disk.reads.size(), 3u);  // 3 MiB of disk after the start
  }
}

TEST(RawRecovery, FindsAreWrittenSafelyUnderTheirCategory) {
  test::ScratchDir dir;
  const std::string sig = signatureFile(
      dir, "sig", {def("7z", {0x37, 0x7A}, 1536 * 1024, "Archives"), def("rar", {0x52, 0x61}, 700, "../up")});
  rawtest::MemoryVolume disk(4 * kMiB);
  Bytes content = test::randomBytes(1536 * 1024, 9);
  // Every 512th byte is overwritten with 0x11, so no sector start inside the content can begin a
  // 7z or rar signature.
  for (std::size_t at = 0; at < content.size(); at += 512) content[at] = 0x11;  // no start inside
  disk.put(1024 * 512, content);
  // Laid over the content's first two bytes, so the expected saved file is the content with only
  // those bytes changed.
  disk.put(1024 * 512, {0x37, 0x7A});
  disk.put(1024 * 512 + 2 * kMiB, {0x52, 0x61});
  const std::string out = dir.file("out");
  fs::create_directories(out + "/Archives");
  // A file already at the first find's natural name must survive, which pushes the find to "0
  // (2).7z".
  test::writeFile(out + "/Archives/0.7z", {1, 2, 3});

  auto r = recover(disk, volumeAt(1024, 3), {"", {sig}, out});
  ASSERT_TRUE(r->result.carved);
  ASSERT_EQ(r->result.saved.files.size(), 2u);
  EXPECT_EQ(r->result.saved.written, 2);
  EXPECT_EQ(r->result.saved.files[0].path, out + "/Archives/0 (2).7z");
  EXPECT_EQ(test::readFile(out + "/Archives/0.7z"), (Bytes{1, 2, 3})) << "an existing file is kept";
  Bytes want = content;
  want[0] = 0x37;
  want[1] = 0x7A;
  EXPECT_EQ(test::readFile(r->result.saved.files[0].path), want);
  const std::string rar = r->result.saved.files[1].path;
  // The category "../up" becomes ".._up" with its slash replaced, so the file stays under out. The
  // name is the find's volume offset, 2 MiB.
  EXPECT_EQ(rar, out + "/.._up/2097152.rar");
  // Only 700 bytes, the rar signature's approximate size, are written.
  EXPECT_EQ(fs::file_size(rar), 700u);
}

}  // namespace
}  // namespace quarnel
