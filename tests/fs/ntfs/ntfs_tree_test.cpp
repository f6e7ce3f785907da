// Naming records and linking them into the folder tree, on small volumes built by hand.
#include <gtest/gtest.h>

#include "fs/ntfs/ntfs_test_support.h"
#include "platform/text.h"
#include "recovery/ntfs_view.h"

namespace quarnel {
namespace {

using ntfs_test::RecordBuilder;
using ntfs_test::VolumeBuilder;

// Passed as the flags argument of `fileName` for every folder record built here; the deep-mode
// helper passes 0x20 for its files instead.
constexpr std::uint32_t kDirectory = 0x10000000;

// Builds a 2 MiB image with `records` MFT records and standard system records; each test then
// overwrites the records it needs. With the default of 160, a parent number such as 5000 falls
// past the MFT's end.
ntfs_test::VolumeBuilder volume(std::uint64_t records = 160) {
  VolumeBuilder v(2 << 20, 8, 4, records);
  v.standardRecords();
  return v;
}

// Flags 1 makes a record the tests expect in use; flags 0 makes one they expect listed as deleted,
// such as gone.txt.
std::vector<std::uint8_t> file(std::int64_t parent, const std::u16string& name, std::uint16_t flags = 1) {
  return RecordBuilder(flags).standardInformation(1, 2, 3).fileName(parent, name).build();
}

std::vector<std::uint8_t> folder(std::int64_t parent, const std::u16string& name) {
  return RecordBuilder(3).standardInformation(1, 2, 3).fileName(parent, name, 1, kDirectory).build();
}

// Gives "(none)" for a record with no usable name, so named and unnamed records can be compared as
// plain strings.
std::string nameOf(const ntfs& fs, std::int64_t i) {
  const auto n = fs.nameOf(fs.entryList[i]);
  return n ? utf16ToUtf8(*n) : "(none)";
}

std::vector<std::string> namesOf(const ntfs& fs, const std::vector<std::int64_t>& ids) {
  std::vector<std::string> out;
  for (std::int64_t i : ids) out.push_back(nameOf(fs, i));
  return out;
}

// Walks `firstChild` then `nextSibling` until a value of 0 or below (-1 ends a list). It stops
// after as many steps as there are entries, so a sibling loop cannot hang the test.
std::vector<std::int64_t> chain(const ntfs& fs, std::int64_t folder) {
  std::vector<std::int64_t> out;
  for (std::int64_t c = fs.entryList[folder].firstChild; c > 0 && out.size() < fs.entryList.size();
       c = fs.entryList[c].nextSibling)
    out.push_back(c);
  return out;
}

std::vector<std::string> viewNames(const NtfsView& view, EntryId folder) {
  std::vector<std::string> out;
  for (EntryId c : view.children(folder)) out.push_back(view.name(c));
  return out;
}

// The folder comes with the name shown: a DOS name pointing elsewhere does not move it.
TEST(NtfsTree, LongNameShowsWhateverTheOrderWithItsOwnFolder) {
  VolumeBuilder v = volume();
  // Record 20 has its DOS name (namespace 2) first, pointing at the root, and its long name
  // second, pointing at record 30. The long name wins, and so does its parent.
  v.record(20, RecordBuilder().fileName(5, u"LONGNA~1.TXT", 2).fileName(30, u"long name.txt", 1).build());
  // The same two names in the other order give the same name.
  v.record(21, RecordBuilder().fileName(5, u"long name.txt", 1).fileName(5, u"LONGNA~1.TXT", 2).build());
  // A record with only a DOS name still shows that name.
  v.record(22, RecordBuilder().fileName(5, u"SHORT~1.TXT", 2).build());
  // A 255-character name in the default namespace alone leaves the record unnamed.
  v.record(23, RecordBuilder().fileName(5, std::u16string(255, u'x')).build());
  // With a second name in namespace 0, that second name is used.
  v.record(24, RecordBuilder().fileName(5, std::u16string(255, u'x')).fileName(5, u"ok", 0).build());
  auto p = ntfs_test::parseImage(v.build(), NtfsMode::Standard);
  const ntfs& fs = *p->fs;
  EXPECT_EQ(nameOf(fs, 20), "long name.txt");
  EXPECT_EQ(fs.entryList[20].parent, 30);
  EXPECT_EQ(nameOf(fs, 21), "long name.txt");
  EXPECT_EQ(nameOf(fs, 22), "SHORT~1.TXT");
  EXPECT_EQ(nameOf(fs, 23), "(none)");
  EXPECT_EQ(nameOf(fs, 24), "ok");
}

TEST(NtfsTree, RootChildrenInRecordOrderThenOrphanEntry) {
  VolumeBuilder v = volume();
  v.record(6, file(5, u"a.txt"));
  v.record(7, folder(5, u"sub"));
  v.record(8, file(7, u"inner.txt"));
  v.record(9, file(5, u"gone.txt", 0));
  auto p = ntfs_test::parseImage(v.build(), NtfsMode::Standard);
  const ntfs& fs = *p->fs;
  EXPECT_EQ(fs.rootIndex, 5);
  // Records 1 to 4 show by their system names, then the root's own files in record order, the
  // deleted one included. ORPHAN_ENTRY comes last. inner.txt is absent because its parent is
  // record 7.
  EXPECT_EQ(namesOf(fs, fs.topLevelEntries()), (std::vector<std::string>{"$MFTMirr", "$LogFile", "$Volume", "$AttrDef",
                                                                         "a.txt", "sub", "gone.txt", "ORPHAN_ENTRY"}));
  EXPECT_EQ(chain(fs, 7), std::vector<std::int64_t>{8});

  // The view, which the window's tree shows, has the same items at its top after $MFT
  // (record 0, which the parser's links cannot hold), the deleted one marked.
  NtfsView view(*p->fs);
  // Nine items: the eight above plus $MFT in front. Every index is one past its place in
  // `topLevelEntries`, so "sub" is at 6 and gone.txt is at 7.
  const std::vector<EntryId> top = view.children(view.root());
  ASSERT_EQ(top.size(), 9u);
  EXPECT_EQ(view.name(top[0]), "$MFT");
  EXPECT_TRUE(view.isFolder(top[6]));
  EXPECT_TRUE(view.deleted(top[7]));
  EXPECT_EQ(view.name(top[7]), "gone.txt");
  EXPECT_EQ(view.name(top[8]), "ORPHAN_ENTRY");
  EXPECT_FALSE(view.deleted(top[8]));
}

TEST(NtfsTree, LostParentsGatherUnderOrphanEntryNewestFirst) {
  VolumeBuilder v = volume();
  v.record(30, file(5, u"plain.txt"));
  v.record(31, file(5, u"other.txt"));
  // Record 40's parent is past the 160 records.
  v.record(40, file(5000, u"parent beyond the MFT"));
  // Record 90's parent, record 30, is a file, not a folder.
  v.record(90, file(30, u"parent is a file"));
  v.record(120, file(31, u"deleted, parent reused", 0));
  auto p = ntfs_test::parseImage(v.build(), NtfsMode::Standard);
  const ntfs& fs = *p->fs;
  // The orphans are linked newest record first: 120, then 90, then 40. Record 40 ends the list.
  EXPECT_EQ(chain(fs, fs.orphanIndex), (std::vector<std::int64_t>{120, 90, 40}));
  EXPECT_EQ(fs.entryList[40].nextSibling, -1);
  // A parent outside the MFT is replaced by the orphan entry.
  EXPECT_EQ(fs.entryList[40].parent, fs.orphanIndex);
  // A parent that exists but is a file stays recorded, even though the entry is linked under
  // ORPHAN_ENTRY.
  EXPECT_EQ(fs.entryList[90].parent, 30);
  EXPECT_EQ(fs.topLevelEntries().back(), fs.orphanIndex);
}

TEST(NtfsTree, ExtensionRecordsNameTheirBaseNotThemselves) {
  VolumeBuilder v = volume();
  // A base record whose names all went to an extension record.
  v.record(50, RecordBuilder()
                   .standardInformation(1, 2, 3)
                   .attributeList({{0x10, 50}, {0x30, 51}})
                   .residentData({'x'})
                   .build());
  // The base reference puts 1 in the upper 16 bits (the sequence number); record 50 is the number
  // in the lower 48 bits. Record 50's attribute list points its $FILE_NAME at record 51.
  v.record(51, RecordBuilder().base(50 | std::uint64_t{1} << 48).fileName(5, u"spread.txt").build());
  // An extension record of some other file.
  v.record(52, RecordBuilder().base(60 | std::uint64_t{1} << 48).fileName(5, u"phantom.txt").build());
  auto p = ntfs_test::parseImage(v.build(), NtfsMode::Standard);
  const ntfs& fs = *p->fs;
  // The name found in the extension record is credited to base record 50. Record 51 itself stays
  // unnamed.
  EXPECT_EQ(nameOf(fs, 50), "spread.txt");
  EXPECT_EQ(nameOf(fs, 51), "(none)");
  // No attribute list here claims record 52, so its name is credited to no one and never reaches
  // the listing.
  EXPECT_EQ(nameOf(fs, 52), "(none)");
  const auto top = namesOf(fs, fs.topLevelEntries());
  EXPECT_NE(std::find(top.begin(), top.end(), "spread.txt"), top.end());
  EXPECT_EQ(std::find(top.begin(), top.end(), "phantom.txt"), top.end());
}

TEST(NtfsTree, ParentLoopsDoNotHang) {
  VolumeBuilder v = volume();
  // Records 60 and 61 name each other as parent, and 62 names itself. Building the view must end,
  // and none of these folders may reach the root.
  v.record(60, folder(61, u"a"));
  v.record(61, folder(60, u"b"));
  v.record(62, folder(62, u"self"));
  v.record(63, file(62, u"in self"));
  auto p = ntfs_test::parseImage(v.build(), NtfsMode::Standard);
  NtfsView view(*p->fs);
  const auto top = viewNames(view, view.root());
  EXPECT_EQ(top.back(), "ORPHAN_ENTRY");
  for (const char* lost : {"a", "b", "self"}) EXPECT_EQ(std::find(top.begin(), top.end(), lost), top.end()) << lost;
}

TEST(NtfsTree, RootWithoutChildrenShowsOrphanEntryAlone) {
  VolumeBuilder v = volume();
  // With records 1 to 4 zeroed, no system names remain under the root. Only the orphan entry is
  // left, and the view adds $MFT in front of it.
  for (int n = 1; n <= 4; ++n) v.record(n, std::vector<std::uint8_t>(1024, 0));
  auto p = ntfs_test::parseImage(v.build(), NtfsMode::Standard);
  EXPECT_EQ(p->fs->topLevelEntries(), std::vector<std::int64_t>{p->fs->orphanIndex});
  NtfsView view(*p->fs);
  EXPECT_EQ(viewNames(view, view.root()), (std::vector<std::string>{"$MFT", "ORPHAN_ENTRY"}));
}

TEST(NtfsTree, WithoutARootOnlyTheVolumeItemShows) {
  VolumeBuilder v = volume();
  // A zeroed root record leaves no top-level entries at all, `fillTreeRoots` fails, and the view's
  // root has no children.
  v.record(5, std::vector<std::uint8_t>(1024, 0));
  auto p = ntfs_test::parseImage(v.build(), NtfsMode::Standard);
  EXPECT_TRUE(p->fs->topLevelEntries().empty());
  EXPECT_FALSE(p->fs->fillTreeRoots());
  NtfsView view(*p->fs);
  EXPECT_TRUE(view.children(view.root()).empty());
}

// A record as NTFS 3.0 writes it: the update sequence array where 3.1 keeps the record's own
// number.
std::vector<std::uint8_t> withoutNumber(std::vector<std::uint8_t> r) {
  // The word count of the update sequence array, read little-endian from bytes 6 and 7.
  const std::size_t words = r[6] | (r[7] << 8);
  // Moves the array down from 0x30 to 0x2A, over the field where NTFS 3.1 keeps the record number.
  std::copy_n(r.begin() + 0x30, 2 * words, r.begin() + 0x2A);
  // Points the header's update sequence offset at the array's new place.
  r[4] = 0x2A;
  return r;
}

// Records without their own numbers scattered over a volume without a boot sector, in disk
// order.
std::vector<std::uint8_t> scattered(bool withRoot) {
  // A 1 MiB image of zeros, with no boot sector. Records start at byte 40960 and are 8192 bytes
  // apart.
  std::vector<std::uint8_t> image(1 << 20, 0);
  std::uint64_t at = 40960;
  const auto put = [&](const std::vector<std::uint8_t>& r) {
    const std::vector<std::uint8_t> old = withoutNumber(r);
    std::copy(old.begin(), old.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
    at += 8192;
  };
  if (withRoot) put(RecordBuilder(3).fileName(5, u".", 3, kDirectory).build());
  // Parents 70, 71 and 72 match no record, since none of these records carries a number.
  put(file(70, u"A"));
  put(file(70, u"B"));
  put(folder(5, u"D1"));
  put(file(71, u"C"));
  put(RecordBuilder().fileName(5, std::u16string(255, u'x')).build());  // no name: not listed
  put(folder(5, u"D2"));
  put(file(72, u"E"));
  return image;
}

TEST(NtfsTree, DeepModeKeepsFilesMetBeforeTheFirstFolder) {
  // The tree must be the same whether or not a root record comes first.
  for (bool withRoot : {true, false}) {
    auto p = ntfs_test::parseImage(scattered(withRoot), NtfsMode::Deep);
    NtfsView view(*p->fs);
    const std::vector<EntryId> top = view.children(view.root());
    ASSERT_EQ(top.size(), 1u) << withRoot;
    EXPECT_EQ(view.name(top[0]), "ORPHAN_ENTRY");
    // Only ORPHAN_ENTRY is at the root, newest first. A and B, met before any folder, stay
    // directly under it. C lands in D1 and E in D2: each file goes under the last folder met
    // before it on disk.
    EXPECT_EQ(viewNames(view, top[0]), (std::vector<std::string>{"B", "A", "D2", "D1"})) << withRoot;
    const std::vector<EntryId> dirs = view.children(top[0]);
    EXPECT_EQ(viewNames(view, dirs[2]), std::vector<std::string>{"E"});
    EXPECT_EQ(viewNames(view, dirs[3]), std::vector<std::string>{"C"});
  }
  auto p = ntfs_test::parseImage(scattered(true), NtfsMode::Deep);
  const auto& s = p->reporter.statuses;
  // The scan reports finding MFT entry 1, yet `mftFound` stays false, because no boot sector
  // located an MFT.
  EXPECT_NE(std::find(s.begin(), s.end(), "MFT ENTRY 1 Found.Parsing it .."), s.end());
  EXPECT_FALSE(p->fs->mftFound);
}

// Records of NTFS 3.1 say their own number: deep mode places each under the folder its
// $FILE_NAME names, in whatever order the scan meets them; one whose folder was not found,
// and folders that name each other, still show under ORPHAN_ENTRY.
TEST(NtfsTree, DeepModePlacesNumberedRecordsUnderTheirFolders) {
  std::vector<std::uint8_t> image(1 << 20, 0);
  std::uint64_t at = 40960;
  const auto put = [&](std::uint32_t number, std::uint16_t flags, std::int64_t parent, const std::u16string& name) {
    const std::vector<std::uint8_t> r = RecordBuilder(flags)
                                            .number(number)
                                            .standardInformation(1, 2, 3)
                                            .fileName(parent, name, name == u"." ? 3 : 1, flags == 3 ? kDirectory : 0x20)
                                            .build();
    std::copy(r.begin(), r.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
    at += 8192;
  };
  put(5, 3, 5, u".");
  // inner.txt comes before its folder on disk but is still listed under it, first.
  put(70, 1, 64, u"inner.txt");  // before its folder
  put(64, 3, 5, u"Pictures");
  put(65, 3, 64, u"Sub");
  put(71, 1, 65, u"deep.txt");
  // Record 72 names a parent that is nowhere in the image.
  put(72, 1, 99, u"lost.txt");  // record 99 is nowhere
  put(80, 3, 81, u"Loop A");
  put(81, 3, 80, u"Loop B");
  auto p = ntfs_test::parseImage(image, NtfsMode::Deep);
  NtfsView view(*p->fs);
  ASSERT_EQ(viewNames(view, view.root()), (std::vector<std::string>{"Pictures", "ORPHAN_ENTRY"}));
  const std::vector<EntryId> top = view.children(view.root());
  EXPECT_EQ(viewNames(view, top[0]), (std::vector<std::string>{"inner.txt", "Sub"}));
  EXPECT_EQ(viewNames(view, view.children(top[0])[1]), std::vector<std::string>{"deep.txt"});
  // lost.txt and Loop A sit under ORPHAN_ENTRY, with Loop B inside Loop A. So one member of a loop
  // is shown at the orphan level.
  ASSERT_EQ(viewNames(view, top[1]), (std::vector<std::string>{"lost.txt", "Loop A"}));
  EXPECT_EQ(viewNames(view, view.children(top[1])[1]), std::vector<std::string>{"Loop B"});
}

TEST(NtfsTree, DeepScanWithoutRecordsShowsTheVolumeItemAlone) {
  // A 1 MiB image of zeros in deep mode finds no records. The view's root then has no children,
  // not even ORPHAN_ENTRY.
  auto p = ntfs_test::parseImage(std::vector<std::uint8_t>(1 << 20, 0), NtfsMode::Deep);
  EXPECT_TRUE(p->fs->topLevelEntries().empty());
  NtfsView view(*p->fs);
  EXPECT_TRUE(view.children(view.root()).empty());
}

}  // namespace
}  // namespace quarnel
