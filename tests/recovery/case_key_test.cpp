// How a volume compares names with letter case ignored: NTFS and exFAT by the up-case table
// the volume carries, the others by Unicode's case folding.
#include <gtest/gtest.h>

#include "platform/text.h"
#include "recovery/open_volume.h"
#include "storage/file_read_seek.h"
#include "support/test_support.h"
#include "volumes/volume_record.h"

namespace quarnel {
namespace {

// The tables raise ń to Ń as folding does, but leave the micro sign (U+00B5) alone, where
// folding takes it for Greek mu (U+03BC, capital U+039C): on these volumes they are two names.
TEST(CaseKey, TableVolumesCompareByTheirOwnUpcaseTable) {
  for (const auto& [image, kind] : {std::pair{"fat_caseex.img", FsKind::Exfat}, std::pair{"ntfs_case.img", FsKind::Ntfs}}) {
    SCOPED_TRACE(image);
    FileReadSeek disk;
    ASSERT_TRUE(disk.open(test::fixture(image)));
    VolumeRecord record;
    setKind(record, kind);
    record.volumeIndex = "0";
    setSizeMiB(record, disk.sizeSectors() / 2048);
    std::string error;
    const auto volume = parseVolume(disk, record, {}, silentReporter(), test::noStop(), error);
    ASSERT_TRUE(volume) << error;
    const EntryView& view = volume->view();
    EXPECT_EQ(view.caseKey("ńabc.TXT"), view.caseKey("Ńabc.txt"));
    EXPECT_EQ(view.caseKey("n\u0301abc"), view.caseKey("Ńabc"));  // typed decomposed
    EXPECT_NE(view.caseKey("\u00B5.txt"), view.caseKey("\u039C.txt"));
    EXPECT_EQ(foldedCase("\u00B5.txt"), foldedCase("\u039C.txt"));
  }
}

}  // namespace
}  // namespace quarnel
