// The browse page's filter and sort keys, and its judgement of a listing, without the window.
#include "app/list_filter.h"
#include "app/parse_doubt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recovery/memory_view.h"

namespace quarnel::app {
namespace {

// This builds one folder holding three files of 3000, 5 and 70000 bytes. The last one is marked
// deleted.
TEST(ListFilter, EachFieldNarrowsTheList) {
  test::MemoryView v;
  const EntryId folder = v.add(0, "Photos", true);
  const EntryId jpg = v.add(folder, "IMG_0001.JPG", false, std::string(3000, 'x'));
  const EntryId txt = v.add(folder, "notes.txt", false, "hello");
  const EntryId gone = v.add(folder, "old.mp4", false, std::string(70000, 'x'));
  v.node(gone).deleted = true;
  const std::vector<EntryId> all{folder, jpg, txt, gone};
  // Keeps, in the order of all, the entries the filter accepts.
  auto shown = [&](const ListFilter& f) {
    std::vector<EntryId> out;
    for (EntryId e : all)
      if (f.accepts(v, e)) out.push_back(e);
    return out;
  };
  struct Case {
    const char* name;
    ListFilter filter;
    std::vector<EntryId> want;
  };
  // Each filter sets a single field, so each case shows that field alone.
  ListFilter glob, pictures, sized, live, deleted, late, early;
  glob.glob = "img_*.jpg";  // letter case ignored, as the volume compares names
  pictures.group = KindGroup::Pictures;
  sized.minBytes = 1000;
  sized.maxBytes = 4096;
  live.which = Liveness::Live;
  deleted.which = Liveness::Deleted;
  late.fromSeconds = 1700000001;  // every file is of 1700000000
  early.toSeconds = 1700000000;
  // The size range 1000..4096 keeps the 3000-byte JPG and drops the 5- and 70000-byte files, while
  // the folder passes anyway. A lower time bound after every file leaves only the folder.
  const Case cases[] = {
      {"nothing set", {}, all},
      {"glob", glob, {jpg}},
      {"kind", pictures, {jpg}},
      {"size range, folders kept", sized, {folder, jpg}},
      {"live", live, {folder, jpg, txt}},
      {"deleted", deleted, {gone}},
      {"after every file", late, {folder}},
      {"up to and with the bound", early, all},
  };
  for (const Case& c : cases) EXPECT_EQ(shown(c.filter), c.want) << c.name;
  // any() holds for an unset filter and no longer holds once a glob is set.
  EXPECT_TRUE(ListFilter{}.any());
  EXPECT_FALSE(glob.any());
}

TEST(ListFilter, KindsSizesAndTimesAsTyped) {
  // The group comes from the extension, ignoring case. backup.tar.gz counts as an archive. A name
  // with no extension, or with nothing after the dot, is Other.
  EXPECT_EQ(kindGroupOf("a.JPeG"), KindGroup::Pictures);
  EXPECT_EQ(kindGroupOf("report.docx"), KindGroup::Documents);
  EXPECT_EQ(kindGroupOf("backup.tar.gz"), KindGroup::Archives);
  EXPECT_EQ(kindGroupOf("clip.MOV"), KindGroup::AudioVideo);
  EXPECT_EQ(kindGroupOf("Makefile"), KindGroup::Other);
  EXPECT_EQ(kindGroupOf("dot."), KindGroup::Other);

  std::int64_t b = 0;
  for (const auto& [text, bytes] : std::vector<std::pair<std::string, std::int64_t>>{
           {"", -1}, {" 1500 ", 1500}, {"64k", 65536}, {"1.5M", 1572864}, {"2G", 2147483648}}) {
    // Empty text gives -1 and surrounding blanks are trimmed. The suffixes k, M and G are powers
    // of 1024: 64 × 1024 = 65536, 1.5 × 1048576 = 1572864, 2 × 1073741824 = 2147483648.
    ASSERT_TRUE(parseSizeBound(text, b)) << text;
    EXPECT_EQ(b, bytes) << text;
  }
  // A negative value, an unknown suffix, a suffix with no number and a size too large are all
  // refused.
  for (const char* bad : {"-1", "12Q", "M", "1e400", "9000000T"}) EXPECT_FALSE(parseSizeBound(bad, b)) << bad;

  // Times order as times, not as texts: noon comes after the morning, December after January.
  EXPECT_LT(timeTextOrder("01/03/2024  11:59 AM"), timeTextOrder("01/03/2024  12:00 PM"));
  EXPECT_LT(timeTextOrder("12/31/2023  11:00 PM"), timeTextOrder("01/01/2024  12:00 AM"));
  EXPECT_LT(timeTextOrder("01/01/2024  12:00 AM"), timeTextOrder("01/01/2024  01:00 AM"));
  // Empty time text orders before any real time.
  EXPECT_LT(timeTextOrder(""), timeTextOrder("01/01/1980  12:00 AM"));
}

}  // namespace
}  // namespace quarnel::app

namespace quarnel::app {
namespace {

// The 42 names here hold one odd name, "a\x01b", which alone raises no warning. The second
// argument is the size that file sizes are measured against.
TEST(ParseDoubt, StrangeNamesAndOversizedFilesNameTheSettings) {
  test::MemoryView good;
  for (int i = 0; i < 40; ++i) good.add(0, "file" + std::to_string(i) + ".txt", false, "abc");
  good.add(0, "na\xc3\xafve caf\xc3\xa9.txt", false);  // UTF-8 letters are no damage
  good.add(0, "a\x01" "b", false);                     // nor is one odd name
  EXPECT_TRUE(judgeParse(good, 1 << 20).warning.empty());

  // Four more bad names make 46 names in all. The count of 5 includes the odd name from good,
  // which now tips the judgement into a warning.
  test::MemoryView names = good;
  for (const char* n : {"ab/cd", "x\xef\xbf\xbdy", "bad\xff", "tab\there"}) names.add(0, n, false);
  const ParseDoubt strange = judgeParse(names, 1 << 20);
  EXPECT_EQ(strange.strangeNames, 5);
  EXPECT_NE(strange.warning.find("5 of 46 names hold characters no file system writes"), std::string::npos)
      << strange.warning;

  test::MemoryView big = good;
  big.add(0, "huge1", false, std::string(2000, 'x'));
  big.add(0, "huge2", false, std::string(2000, 'x'));
  // Against a size of 1000, the two 2000-byte files are oversized and the 3-byte ones are not. The
  // warning points to the stripe size.
  const ParseDoubt oversized = judgeParse(big, 1000);
  EXPECT_EQ(oversized.oversized, 2);
  EXPECT_NE(oversized.warning.find("2 files are larger than the volume"), std::string::npos) << oversized.warning;
  EXPECT_NE(oversized.warning.find("stripe size"), std::string::npos);
}

}  // namespace
}  // namespace quarnel::app
