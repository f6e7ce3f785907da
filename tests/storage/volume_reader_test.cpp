// The one rule at a volume's end, on real files: what lies inside is read, the rest is zeros,
// and a read tells "past the end" from "unreadable".
#include "storage/volume_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "storage/file_read_seek.h"
#include "storage/file_read_seek_raid.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

constexpr std::uint64_t kSector = 512;

class VolumeReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bytes_ = test::randomBytes(8 * kSector, 11);
    test::writeFile(dir_.file("disk.img"), bytes_);
    ASSERT_TRUE(file_.open(dir_.file("disk.img")));
    // Sectors alternate between the file and a member that is gone: every odd sector of
    // this disk cannot be read.
    raid_.memberNames = {dir_.file("disk.img"), "missing disk"};
    raid_.memberOffsets = {0, 0};
    raid_.raidLevel = 0;
    raid_.stripeSectors = 1;
    ASSERT_TRUE(raid_.open("holed"));
  }

  // What a byte of each disk holds; the lost sectors of the holed one are zeros.
  std::uint8_t fileByte(std::uint64_t at) const { return bytes_[at]; }
  std::uint8_t holedByte(std::uint64_t at) const {
    const std::uint64_t sector = at / kSector;
    return sector % 2 ? 0 : bytes_[sector / 2 * kSector + at % kSector];
  }

  test::ScratchDir dir_;
  std::vector<std::uint8_t> bytes_;
  FileReadSeek file_;
  FileReadSeekRaid raid_;
};

TEST_F(VolumeReaderTest, ReadsInsideGivesTheRestAsZerosAndSaysWhy) {
  struct Case {
    const char* what;
    bool holed;
    std::uint64_t first, length;  // the volume on its disk
    std::uint64_t offset, size;   // the read
    std::size_t inside;
    bool readable;
  };
  const Case cases[] = {
      {"inside", false, 1024, 2048, 512, 1024, 1024, true},
      {"straddling the end", false, 1024, 2048, 1536, 1024, 512, true},
      {"from the end on", false, 1024, 2048, 2048, 512, 0, true},
      {"far past the end, without wrapping", false, 1024, 2048, UINT64_MAX - 100, 200, 0, true},
      {"nothing asked", false, 1024, 2048, 0, 0, 0, true},
      {"unreadable sectors inside", true, 0, 4096, 0, 2048, 2048, false},
      {"unreadable and straddling", true, 0, 4096, 3072, 2048, 1024, false},
      {"readable sector before the end", true, 512, 1024, 512, 1024, 512, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const VolumeReader volume(c.holed ? static_cast<readWriteInterface&>(raid_) : file_, c.first, c.length);
    std::vector<std::byte> out(c.size, std::byte{0xAA});
    const VolumeRead r = volume.read(c.offset, out);
    EXPECT_EQ(r.requested, c.size);
    EXPECT_EQ(r.inside, c.inside);
    EXPECT_EQ(r.readable, c.readable);
    EXPECT_EQ(r.pastEnd(), c.inside < c.size);
    EXPECT_EQ(static_cast<bool>(r), c.readable && c.inside == c.size);
    for (std::size_t i = 0; i < out.size(); ++i) {
      const std::uint64_t at = c.first + c.offset + i;
      const std::uint8_t want = i >= c.inside ? 0 : c.holed ? holedByte(at) : fileByte(at);
      ASSERT_EQ(static_cast<std::uint8_t>(out[i]), want) << "byte " << i;
    }
  }
}

TEST_F(VolumeReaderTest, AShorterViewEndsSoonerAndNeverGrows) {
  const VolumeReader volume(file_, 1024, 2048);
  EXPECT_EQ(volume.first(4096).size(), 2048u);
  const VolumeReader head = volume.first(512);
  std::vector<std::byte> out(1024);
  const VolumeRead r = head.read(0, out);
  EXPECT_EQ(r.inside, 512u);
  EXPECT_TRUE(r.readable);
  EXPECT_EQ(std::memcmp(out.data(), bytes_.data() + 1024, 512), 0);
}

// Reads share no position: threads reading different places each get their own bytes.
TEST_F(VolumeReaderTest, ThreadsReadAtOnce) {
  const VolumeReader volume(file_, 512, 7 * kSector);
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      std::vector<std::byte> out(kSector);
      for (int i = 0; i < 500; ++i) {
        const std::uint64_t offset = static_cast<std::uint64_t>((t + i) % 7) * kSector;
        if (!volume.read(offset, out) || std::memcmp(out.data(), bytes_.data() + 512 + offset, kSector) != 0)
          ++wrong[static_cast<std::size_t>(t)];
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace quarnel
