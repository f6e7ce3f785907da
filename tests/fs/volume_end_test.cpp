// A volume that ends inside its last file, on every file system: the record's size (or the
// disk's end) falls inside the file's extent. The file still lists at its size, the bytes
// before the end save as they are, those after it as zeros, and the save says which.
#include <gtest/gtest.h>

#include <algorithm>

#include "recovery/entry_paths.h"
#include "recovery/open_volume.h"
#include "storage/file_read_seek.h"
#include "support/test_support.h"
#include "volumes/volume_record.h"

namespace quarnel {
namespace {

struct Range {
  std::uint64_t offset, length;
  bool operator==(const Range&) const = default;
};

// The content as it comes out, with the ranges it said it could not read.
class RecordingSink : public ByteSink {
 public:
  bool write(ByteSpan data) override {
    bytes.insert(bytes.end(), data.begin(), data.end());
    return true;
  }
  void unreadable(std::uint64_t offset, std::uint64_t length) override {
    if (!lost.empty() && lost.back().offset + lost.back().length == offset) lost.back().length += length;
    else lost.push_back({offset, length});
  }
  std::vector<std::byte> bytes;
  std::vector<Range> lost;
};

struct Saved {
  bool listed = false;
  std::uint64_t size = 0;
  bool complete = false;
  RecordingSink sink;
};

Saved save(readWriteInterface& disk, FsKind kind, std::int64_t sizeMiB, const std::string& path) {
  VolumeRecord record;
  setKind(record, kind);
  record.volumeIndex = "0";
  setSizeMiB(record, sizeMiB);
  std::string error;
  Saved s;
  const auto volume = parseVolume(disk, record, {}, silentReporter(), test::noStop(), error);
  if (!volume) {
    ADD_FAILURE() << error;
    return s;
  }
  const EntryId e = findPath(volume->view(), path);
  s.listed = e != kNoEntry;
  if (!s.listed) return s;
  s.size = volume->view().size(e);
  s.complete = volume->view().writeContent(e, s.sink);
  return s;
}

TEST(VolumeEnd, TheLastFileIsCutWhereTheVolumeEnds) {
  struct Case {
    const char* image;
    FsKind kind;
    std::int64_t sizeMiB;     // -1: the record gives no size
    std::uint64_t diskBytes;  // the image cut short to this; 0: whole
    const char* path;
    std::uint64_t inside;     // the file's bytes before the volume's end
  };
  const Case cases[] = {
      // The FAT family reads as far as its boot sector says, past a smaller size in the list:
      // its volume ends with the disk.
      {"fat_fat16.img", FsKind::Fat16, -1, 2 * 1048576, "/big.dat", 1515520},
      {"fat_fat32.img", FsKind::Fat32, -1, 2 * 1048576, "/big.dat", 1419776},
      {"fat_exfat.img", FsKind::Exfat, -1, 3 * 1048576, "/big.dat", 933888},
      {"ntfs_basic.img", FsKind::Ntfs, 18, 0, "/sizes/big-3MiB.bin", 999424},
      // No ext or HFS+ fixture has an extent across a MiB: their disks end inside the file.
      {"ext_ext4.img", FsKind::Ext, -1, 11719 * 512, "/data/big.dat", 142848},
      {"hfs_basic.img", FsKind::HfsPlus, -1, 391 * 512, "/data/big.dat", 185856},
  };
  test::ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image);
    if (!test::haveFixture(c.image)) GTEST_SKIP();
    FileReadSeek whole;
    ASSERT_TRUE(whole.open(test::fixture(c.image)));
    const Saved full = save(whole, c.kind, -1, c.path);
    ASSERT_TRUE(full.listed);
    ASSERT_TRUE(full.complete);
    ASSERT_GT(full.size, c.inside);

    FileReadSeek cut;
    if (c.diskBytes != 0) {
      std::vector<std::uint8_t> head = test::readFile(test::fixture(c.image));
      head.resize(c.diskBytes);
      test::writeFile(dir.file(c.image), head);
    }
    ASSERT_TRUE(cut.open(c.diskBytes != 0 ? dir.file(c.image) : test::fixture(c.image)));
    const Saved s = save(cut, c.kind, c.sizeMiB, c.path);
    ASSERT_TRUE(s.listed);
    EXPECT_EQ(s.size, full.size);
    EXPECT_FALSE(s.complete);
    ASSERT_EQ(s.sink.bytes.size(), full.size);
    EXPECT_TRUE(std::equal(s.sink.bytes.begin(), s.sink.bytes.begin() + static_cast<std::ptrdiff_t>(c.inside),
                           full.sink.bytes.begin()));
    EXPECT_TRUE(std::all_of(s.sink.bytes.begin() + static_cast<std::ptrdiff_t>(c.inside), s.sink.bytes.end(),
                            [](std::byte b) { return b == std::byte{0}; }));
    // The zeros stand for bytes that were there: the whole file had data past the end.
    EXPECT_FALSE(std::all_of(full.sink.bytes.begin() + static_cast<std::ptrdiff_t>(c.inside), full.sink.bytes.end(),
                             [](std::byte b) { return b == std::byte{0}; }));
    EXPECT_EQ(s.sink.lost, (std::vector<Range>{{c.inside, full.size - c.inside}}));
  }
}

}  // namespace
}  // namespace quarnel
