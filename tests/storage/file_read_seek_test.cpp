/*
 * Checks FileReadSeek over a temporary image of random bytes. The tests cover its size in whole
 * sectors, zero-length reads, reads across the end, the baseOffset added to every seek, and how a
 * failed open is reported. The fixture writes and opens a fresh image before each test.
 */
#include "storage/file_read_seek.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/test_support.h"

namespace quarnel {
namespace {

class FileReadSeekTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The extra 100 bytes form a partial last sector, which sizeSectors leaves out: 4096 * 512 +
    // 100 bytes gives 4096.
    bytes_ = test::randomBytes(4096 * 512 + 100, 7);
    path_ = dir_.file("disk.img");
    test::writeFile(path_, bytes_);
    ASSERT_TRUE(source_.open(path_));
  }
  test::ScratchDir dir_;
  std::string path_;
  std::vector<std::uint8_t> bytes_;
  FileReadSeek source_;
};

TEST_F(FileReadSeekTest, SizeIsWholeSectorsOfTheFile) {
  EXPECT_EQ(source_.sizeSectors(), 4096);
}

TEST_F(FileReadSeekTest, ZeroByteReadChangesNothing) {
  std::uint8_t buf[4] = {1, 2, 3, 4};
  EXPECT_TRUE(source_.read(buf, 0));
  EXPECT_EQ(buf[0], 1);
}

TEST_F(FileReadSeekTest, ReadAcrossTheEndDeliversWhatThereIsThenZeros) {
  std::vector<std::uint8_t> buf(1024, 0xAA);
  // Starting 412 bytes before the last whole sector ends, only 412 + 100 = 512 bytes remain. The
  // 1024-byte read therefore gets 512 real bytes, then zeros, and reports failure.
  ASSERT_TRUE(source_.seek(4096 * 512 - 412, 0));
  EXPECT_FALSE(source_.read(buf.data(), 1024));
  EXPECT_EQ(0, std::memcmp(buf.data(), bytes_.data() + 4096 * 512 - 412, 512));
  for (std::size_t i = 512; i < 1024; ++i) ASSERT_EQ(buf[i], 0) << i;
}

TEST_F(FileReadSeekTest, ReadsContinueAndBaseOffsetShiftsEverySeek) {
  // A baseOffset of 2048 sectors moves seek(0) to byte 2048 * 512, and the second read continues
  // at sector 2049.
  source_.baseOffset = 2048 * 512;
  std::vector<std::uint8_t> a(512), b(512);
  ASSERT_TRUE(source_.seek(0, 0));
  ASSERT_TRUE(source_.read(a.data(), 512));
  ASSERT_TRUE(source_.read(b.data(), 512));
  EXPECT_EQ(0, std::memcmp(a.data(), bytes_.data() + 2048 * 512, 512));
  EXPECT_EQ(0, std::memcmp(b.data(), bytes_.data() + 2049 * 512, 512));
}

TEST_F(FileReadSeekTest, OpenFailureSaysInvalidHandle) {
  struct Boxes : Reporter {
    std::vector<std::string> seen;
    void message(std::string_view t) override { seen.emplace_back(t); }
  } boxes;
  FileReadSeek s;
  s.setReporter(&boxes);
  EXPECT_FALSE(s.open(dir_.file("absent.img")));
  ASSERT_EQ(boxes.seen.size(), 1u);
  // The reporter gets exactly one message, while lastError carries the missing file's path.
  EXPECT_EQ(boxes.seen[0], "invalid handle ...");
  EXPECT_NE(s.lastError().find("absent.img"), std::string::npos);
  EXPECT_TRUE(s.rotateMembers(nullptr));
}

}  // namespace
}  // namespace quarnel
