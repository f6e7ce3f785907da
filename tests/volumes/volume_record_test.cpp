#include <gtest/gtest.h>

#include "volumes/volume_record.h"

namespace quarnel {
namespace {

// Sizes are shown in whole MiB rounded down; reads may go to the volume's true end.
TEST(VolumeRecord, ReadLimitCoversTheLastPartialMiB) {
  struct Case {
    std::int64_t mib;  // -1: the list gives no size
    std::int64_t start, diskSectors;
    std::uint64_t limit;
  };
  const Case cases[] = {
      {16, 2048, 1 << 20, 17u << 20},         // a partition well inside the disk
      {16, 0, 16 * 2048 + 100, 16 * 1048576 + 100 * 512},  // the disk ends first
      {-1, 100, 2544, 2444 * 512},            // no size: the rest of the disk
      {7, 0, 2444, 2444 * 512},               // rounded down from the rest
      {0, 0, 1 << 20, 1048576},               // a volume of less than one MiB
      {16, 5000, 5000, 0},                    // starts at the disk's end
      {16, -1, 5000, 0},
  };
  for (const Case& c : cases) {
    VolumeRecord r;
    r.sizeMiB = c.mib;
    r.startSector = c.start;
    EXPECT_EQ(volumeReadLimit(r, c.diskSectors), c.limit) << c.mib << " MiB at " << c.start;
  }
}

// The list's texts are made from the numbers, in the three ways it writes them.
TEST(VolumeRecord, SizeTextsAreMadeFromTheSize) {
  VolumeRecord r;
  EXPECT_EQ(volumeSizeText(r), "");
  setSizeMiB(r, 200, SizeStyle::ThreeBlanks);
  EXPECT_EQ(volumeSizeText(r), "200   MB");
  setSizeMiB(r, 200, SizeStyle::TwoBlanks);
  EXPECT_EQ(volumeSizeText(r), "200  MB");
  setSizeMiB(r, 0);
  EXPECT_EQ(volumeSizeText(r), "0");
}

}  // namespace
}  // namespace quarnel
