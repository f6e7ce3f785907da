// What the wizard's pages decide, without a window: the members and boxes of the array setup
// page and what its Next hands on, the array picture, the scan range, the volume list's rows,
// filter and custom settings, the modes a file system offers, speed and time left, and the
// one-window lock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/array_setup.h"
#include "app/assembly_check.h"
#include "app/session.h"
#include "app/progress_rate.h"
#include "app/volume_pages.h"
#include "platform/instance_lock.h"
#include "support/test_support.h"
#include "fs/kinds.h"

namespace quarnel::app {
namespace {

using test::fixture;

// The members, in order, are a, a missing disk and c.
TEST(ArraySetupPage, MembersKeepTheirOrderMoveByOneAndOnlyTheLastGoes) {
  ArraySetup setup(MemberSource::HardDisks);
  const std::string a = fixture("vhd_r5ls_m0.vhd"), c = fixture("vhd_r5ls_m2.vhd");
  setup.addDrive(a);
  setup.addMissing();
  setup.addDrive(c);
  ASSERT_EQ(setup.members().size(), 3u);
  // A missing member is shown as "MISSING DISK". A VHD member reports its kind and its size in
  // sectors.
  EXPECT_EQ(setup.members()[1].name, "MISSING DISK");
  EXPECT_EQ(setup.members()[0].kind, "dynamic VHD");
  EXPECT_EQ(setup.members()[0].sectors, 131072);

  // Only the last member may be removed. Row 1 of 3 returns kTopmostOnly, an index of -1 returns
  // kNothingToRemove, and the list stays at three.
  EXPECT_EQ(setup.remove(1), kTopmostOnly);
  EXPECT_EQ(setup.members().size(), 3u);
  EXPECT_EQ(setup.remove(-1), kNothingToRemove);
  EXPECT_EQ(setup.members().size(), 3u);

  // Moved down and back: a member changes role only with its neighbour.
  EXPECT_EQ(setup.move(0, +1), 1);
  // move returns the member's new index. Moving row 0 down swaps it with row 1.
  EXPECT_EQ(setup.members()[1].name, a);
  EXPECT_EQ(setup.members()[0].name, "MISSING DISK");
  EXPECT_EQ(setup.move(1, -1), 0);
  // At either end the index comes back unchanged and nothing moves.
  EXPECT_EQ(setup.move(0, -1), 0);  // the first stays first
  EXPECT_EQ(setup.move(2, +1), 2);  // the last stays last
  EXPECT_EQ(setup.members()[0].name, a);

  // While no level is chosen, check refuses even with members present.
  EXPECT_EQ(setup.check(), kNoLevelOrMembers);  // no level chosen
  setup.chooseLevel(5);
  setup.setOffsetText(0, "0");
  EXPECT_EQ(setup.check(), "");
  ArraySettings s = setup.settings();
  // A missing member is handed on as "missing" and offsets are joined by commas, 0 for each row.
  // RAID-5 brings the left-symmetric layout and a stripe of 128.
  EXPECT_EQ(s.members, (std::vector<std::string>{a, "missing", c}));
  EXPECT_EQ(s.offsets, "0,0,0");
  EXPECT_EQ(s.level, 5);
  EXPECT_EQ(s.layout, "left-symmetric");
  EXPECT_EQ(s.stripe, 128);

  // Removing the last row succeeds with an empty message and leaves the missing disk last.
  EXPECT_EQ(setup.remove(2), "");
  EXPECT_EQ(setup.members().size(), 2u);
  EXPECT_EQ(setup.members().back().name, "MISSING DISK");
}

// Level 0 with no members is refused, and a single missing member is enough to pass.
TEST(ArraySetupPage, NextNeedsALevelAndMembers) {
  ArraySetup setup(MemberSource::HardDisks);
  setup.chooseLevel(0);
  EXPECT_EQ(setup.check(), kNoLevelOrMembers);
  setup.addMissing();
  EXPECT_EQ(setup.check(), "");
}

// Member index 1 is row 2 from the top. The message quotes the text as typed.
TEST(ArraySetupPage, AnOffsetThatIsNoNumberIsNamedByItsRow) {
  ArraySetup setup(MemberSource::HardDisks);
  setup.chooseLevel(0);
  setup.addMissing();
  setup.addMissing();
  setup.addMissing();
  setup.setOffsetText(1, "20x48");
  EXPECT_EQ(setup.check(),
            "the offset of member 1 (row 2 from the top, MISSING DISK) is not a whole number of sectors: \"20x48\"");
  // The earlier "20x48" still stands after the empty edit, so check keeps failing.
  setup.setOffsetText(1, "");  // an empty edit changes nothing
  EXPECT_NE(setup.check(), "");
  // A negative offset is refused as well.
  setup.setOffsetText(1, "-5");
  EXPECT_NE(setup.check(), "");
  setup.setOffsetText(1, "2048");
  EXPECT_EQ(setup.check(), "");
  EXPECT_EQ(setup.settings().offsets, "0,2048,0");
}

// Layout boxes are disabled until RAID-5 is chosen, which checks left-symmetric.
TEST(ArraySetupPage, LayoutBoxes) {
  ArraySetup setup(MemberSource::HardDisks);
  EXPECT_FALSE(setup.layoutsEnabled());
  setup.chooseLevel(5);
  EXPECT_TRUE(setup.layoutChecked(kLeftSymmetric));
  EXPECT_EQ(setup.layout(), kLeftSymmetric);
  setup.clickLayout(kRightAsymmetric);
  EXPECT_EQ(setup.layout(), kRightAsymmetric);
  EXPECT_FALSE(setup.layoutChecked(kLeftSymmetric));
  // RAID-5 again checks left-symmetric beside the box already checked; the first counts.
  setup.chooseLevel(5);
  EXPECT_TRUE(setup.layoutChecked(kRightAsymmetric));
  EXPECT_TRUE(setup.layoutChecked(kLeftSymmetric));
  EXPECT_EQ(setup.layout(), kRightAsymmetric);
  setup.clickLayout(kRightSymmetric);
  EXPECT_EQ(setup.settings().layout, "right-symmetric");
  // Level 0 clears the layout to 0 and disables the boxes, so later clicks are ignored.
  setup.chooseLevel(0);
  EXPECT_EQ(setup.layout(), 0);
  EXPECT_FALSE(setup.layoutsEnabled());
  setup.clickLayout(kLeftAsymmetric);  // disabled: no effect
  EXPECT_EQ(setup.layout(), 0);
}

// addVhd adds the member even when the file is no VHD, returning kNotVhd. The member still gets
// offset "0".
TEST(ArraySetupPage, VhdPageTakesAnyFileButSaysWhenItIsNoVhd) {
  ArraySetup setup(MemberSource::VhdFiles);
  EXPECT_EQ(setup.addVhd(fixture("vhd_r5ls_m1.vhd")), "");
  EXPECT_EQ(setup.addVhd(fixture("disk_mbr.img")), kNotVhd);
  ASSERT_EQ(setup.members().size(), 2u);
  EXPECT_EQ(setup.members()[1].offsetText, "0");
  EXPECT_TRUE(setup.settings().vhd);
}

// Two VHD members plus a missing one open as RAID-5 with the size of disk_mbr.img in 512-byte
// sectors, and no member is marked short.
TEST(ArraySetupPage, PreviewGivesTheDiskSizeAndMarksAShortMember) {
  ArraySetup r5(MemberSource::VhdFiles);
  r5.addVhd(fixture("vhd_r5ls_m0.vhd"));
  r5.addVhd(fixture("vhd_r5ls_m1.vhd"));
  r5.addMissing();
  r5.chooseLevel(5);
  ArrayPreview p = previewArray(r5);
  EXPECT_TRUE(p.opens) << p.error;
  EXPECT_EQ(p.diskSectors, static_cast<std::int64_t>(std::filesystem::file_size(fixture("disk_mbr.img")) / 512));
  EXPECT_EQ(p.shortMember, (std::vector<bool>{false, false, false}));

  // In this RAID-0 of two files of unequal size, whichever is smaller is marked short and a
  // warning is given.
  ArraySetup r0(MemberSource::HardDisks);
  r0.addDrive(fixture("disk_mbr.img"));
  r0.addDrive(fixture("fat_fat16.img"));
  r0.chooseLevel(0);
  p = previewArray(r0);
  ASSERT_TRUE(p.opens) << p.error;
  const bool fatShorter = std::filesystem::file_size(fixture("fat_fat16.img")) <
                          std::filesystem::file_size(fixture("disk_mbr.img"));
  EXPECT_EQ(p.shortMember, (std::vector<bool>{!fatShorter, fatShorter}));
  EXPECT_FALSE(p.warnings.empty());

  // RAID-5 opens with at most one missing member, so two are refused with a message.
  ArraySetup twoMissing(MemberSource::HardDisks);
  twoMissing.addDrive(fixture("disk_mbr.img"));
  twoMissing.addMissing();
  twoMissing.addMissing();
  twoMissing.chooseLevel(5);
  p = previewArray(twoMissing);
  EXPECT_FALSE(p.opens);
  EXPECT_NE(p.error.find("one missing member"), std::string::npos) << p.error;
}

// Each row lists, per member, the data unit number or P for parity.
TEST(ArrayPicture, UnitsAndParityFromTheDisksOwnMap) {
  struct Case {
    int level, members, layout;
    std::vector<std::vector<std::string>> rows;
  };
  // Left layouts start parity on the last member and move it left each row. Right layouts start it
  // on the first member and move it right. Symmetric layouts begin the data just after the parity
  // and wrap around, as in row 1 "3, P, 2". Asymmetric layouts fill from the left and skip parity,
  // as in "2, P, 3".
  const Case cases[] = {
      {0, 3, kLeftSymmetric, {{"0", "1", "2"}, {"3", "4", "5"}}},
      {5, 3, kLeftSymmetric, {{"0", "1", "P"}, {"3", "P", "2"}, {"P", "4", "5"}}},
      {5, 3, kRightAsymmetric, {{"P", "0", "1"}, {"2", "P", "3"}, {"4", "5", "P"}}},
      {5, 3, kLeftAsymmetric, {{"0", "1", "P"}, {"2", "P", "3"}, {"P", "4", "5"}}},
      {5, 3, kRightSymmetric, {{"P", "0", "1"}, {"3", "P", "2"}, {"4", "5", "P"}}},
      {5, 4, kLeftSymmetric, {{"0", "1", "2", "P"}, {"4", "5", "P", "3"}}},
  };
  for (const auto& c : cases) {
    RaidGeometry g{c.level, c.members, c.layout, 64};
    EXPECT_EQ(stripeMap(g, static_cast<int>(c.rows.size())), c.rows) << c.level << "/" << c.layout;
  }
  // RAID-5 on two members draws no map.
  EXPECT_TRUE(stripeMap(RaidGeometry{5, 2, kLeftSymmetric, 64}, 2).empty());
}

TEST(ScanModePage, Ranges) {
  struct Case {
    bool standard, custom;
    const char *start, *end;
    bool ok;
    std::int64_t from, to;
  };
  // Standard mode gives no scan and the range 0..0. Custom mode reads start and end, where an
  // empty start is 0 and end 0 is allowed, and it refuses a start after a nonzero end or text that
  // is no number. With neither mode set, the texts are ignored and a scan of 0..0 is accepted.
  const Case cases[] = {
      {true, false, "0", "0", true, 0, 0},   {false, true, "2048", "0", true, 2048, 0},
      {false, true, "10", "5", false, 0, 0}, {false, true, "", "100", true, 0, 100},
      {false, true, "1x", "0", false, 0, 0}, {false, false, "10", "5", true, 0, 0},
  };
  for (const auto& c : cases) {
    ScanModeChoice choice;
    choice.standard = c.standard;
    choice.custom = c.custom;
    choice.startText = c.start;
    choice.endText = c.end;
    DiscoverySettings d;
    std::string error;
    EXPECT_EQ(discoveryFor(choice, d, error), c.ok) << c.start << ".." << c.end;
    if (!c.ok) continue;
    EXPECT_EQ(d.scan, !c.standard);
    EXPECT_EQ(d.from, c.from);
    EXPECT_EQ(d.to, c.to);
  }
}

// A row as a table or the scan gives it: the size in MiB, written as the text shows it.
VolumeRecord record(const char* fs, const std::string& size, std::int64_t start) {
  // Builds a record the way the rows are built in the page tests below.
  VolumeRecord r;
  r.kind = kindFromName(fs);
  r.fileSystem = fs;
  // A size written with "   MB" keeps the ThreeBlanks style. stoll reads only the leading number.
  setSizeMiB(r, std::stoll(size), size.find("   MB") != std::string::npos ? SizeStyle::ThreeBlanks : SizeStyle::Bare);
  r.startSector = start;
  return r;
}

// Of the starts 63, 64 and 2048, only 64 follows the one before it by a single sector, so it alone
// is shown. Its index "1" is its place among all three records, which are kept.
TEST(VolumeListPage, FilterKeepsVolumesOneSectorAfterTheOneBefore) {
  VolumeList list(true);
  for (std::int64_t start : {63, 64, 2048}) list.addFound(record("NTFS", "100", start));
  list.filter();
  ASSERT_EQ(list.rows().size(), 1u);
  EXPECT_EQ(list.rows()[0].startSector, 64);
  EXPECT_EQ(list.rows()[0].volumeIndex, "1");
  EXPECT_EQ(list.records().size(), 3u);

  // A single record has none before it, so filtering leaves no row.
  VolumeList one(false);
  one.setRecords({record("NTFS", "100", 63)});
  one.filter();
  EXPECT_TRUE(one.rows().empty());
}

TEST(VolumeListPage, RowsAndCustomVolumes) {
  // addCustom appends a row "CUSTOM ", with a trailing blank, at index 2 and returns that index.
  VolumeList tables(false);
  tables.setRecords({record("NTFS", "200   MB", 2048), record("FAT32", "34   MB", 411648)});
  EXPECT_EQ(tables.rows()[0].volumeIndex, "0");
  EXPECT_EQ(tables.addCustom(4194304), 2);
  EXPECT_EQ(tables.rows()[2].fileSystem, "CUSTOM ");
  EXPECT_EQ(tables.rows()[2].volumeIndex, "2");
  // A custom volume starts as the whole disk, to its last sector.
  VolumeList::Selection whole = tables.select(2);
  // The end is the disk's sector count minus one: 4194304 - 1 = 4194303.
  EXPECT_EQ(whole.startText, "0");
  EXPECT_EQ(whole.endText, "4194303");
  // For the whole-disk range, the size text matches the row's own text.
  EXPECT_EQ(volumeSizeText(tables.rows()[2]), tables.sizeTextFor(2, {true, "0", "4194303", -1}));
  // The size column follows an edited end sector, and stays while the text is no number.
  EXPECT_EQ(tables.sizeTextFor(2, {true, "2048", "206847", -1}), tables.sizeTextFor(0, {true, "0", "204799", -1}));
  // 2048..206847 and 0..204799 both span 204800 sectors, so they give the same text, which differs
  // from the whole disk's.
  EXPECT_NE(tables.sizeTextFor(2, {true, "2048", "206847", -1}), volumeSizeText(tables.rows()[2]));
  // End text that is no number keeps the row's size. So does a Custom whose first field is false,
  // whatever its range.
  EXPECT_EQ(tables.sizeTextFor(2, {true, "2048", "12a", -1}), volumeSizeText(tables.rows()[2]));
  EXPECT_EQ(tables.sizeTextFor(0, {false, "0", "2047", -1}), volumeSizeText(tables.rows()[0]));

  // On a scan list each find goes on top, and addCustom also inserts at index 0.
  VolumeList scan(true);
  scan.addFound(record("NTFS", "200", 2048));
  scan.addFound(record("HFS+", "20", 600000));
  EXPECT_EQ(scan.rows()[0].fileSystem, "HFS+");  // newest find on top
  EXPECT_EQ(scan.addCustom(0), 0);
  EXPECT_EQ(scan.rows()[0].fileSystem, "CUSTOM ");
}

TEST(VolumeListPage, SelectionFillsTheCustomSettings) {
  VolumeList list(false);
  // The end sector is start plus the size in sectors minus one: 200 MiB is 409600 sectors, and
  // 2048 + 409600 - 1 = 411647. A size of 0 gives end "0".
  list.setRecords({record("NTFS", "200   MB", 2048), record("extX", "0", 9), record("Unknown", "5", 1)});
  VolumeList::Selection s = list.select(0);
  EXPECT_EQ(s.volumeText, "0");
  EXPECT_EQ(s.startText, "2048");
  EXPECT_EQ(s.endText, "411647");
  EXPECT_EQ(fileSystemTypes()[static_cast<std::size_t>(s.typeIndex)], "NTFS");
  s = list.select(1);
  EXPECT_EQ(s.endText, "0");
  // The type index points into fileSystemTypes, where "extX" is found as "EXTX". "Unknown" has no
  // entry and gives -1.
  EXPECT_EQ(fileSystemTypes()[static_cast<std::size_t>(s.typeIndex)], "EXTX");
  EXPECT_EQ(list.select(2).typeIndex, -1);
}

TEST(VolumeListPage, NextHandsOnTheRecordOrSaysWhy) {
  VolumeList list(false);
  list.setRecords({record("NTFS", "200   MB", 2048), record("Unknown", "5", 1)});
  // Returns the index of a name in fileSystemTypes.
  const auto type = [](const char* name) {
    const auto& t = fileSystemTypes();
    return static_cast<int>(std::find(t.begin(), t.end(), name) - t.begin());
  };
  VolumeRecord chosen;
  std::string message;
  // With no row selected, or on an Unknown row without custom settings, Next stays and says why.
  EXPECT_EQ(list.next(-1, {}, chosen, message), VolumeList::Next::Stay);
  EXPECT_EQ(message, kNoVolumeSelected);
  EXPECT_EQ(list.next(1, {}, chosen, message), VolumeList::Next::Stay);
  EXPECT_EQ(message, kUnknownVolume);

  VolumeList::Custom custom{true, "2048", "411647", type("NTFS")};
  // Custom settings with type NTFS turn the Unknown row into a recovery record: lower-case "ntfs",
  // start 2048, and 2048..411647, which is 409600 sectors, giving 200 MiB in the bare style.
  ASSERT_EQ(list.next(1, custom, chosen, message), VolumeList::Next::Recovery);
  EXPECT_EQ(chosen.fileSystem, "ntfs");
  EXPECT_EQ(chosen.startSector, 2048);
  EXPECT_EQ(volumeSizeText(chosen), "200");

  custom.typeIndex = type("RAW");
  // The RAW type goes to the raw page instead of recovery.
  EXPECT_EQ(list.next(0, custom, chosen, message), VolumeList::Next::Raw);
  EXPECT_EQ(chosen.fileSystem, "RAW");

  // Custom settings leave the row as it was: without them, Next hands on the row's record.
  ASSERT_EQ(list.next(0, {}, chosen, message), VolumeList::Next::Recovery);
  // The row's own record keeps its upper-case name and its "200   MB" text.
  EXPECT_EQ(chosen.fileSystem, "NTFS");
  EXPECT_EQ(volumeSizeText(chosen), "200   MB");
}

TEST(RecoveryModePage, ModesOfferedByFileSystem) {
  struct Case {
    const char* fs;
    bool advanced, deep;
  };
  // Names match ignoring case and leading blanks. ext offers neither extra mode. HFS+ offers only
  // Deep. FAT names, FAT64 and exFAT included, offer only Advanced. NTFS and CUSTOM offer both.
  const Case cases[] = {{"NTFS", true, true},   {"ntfs", true, true},  {"FAT32", true, false},
                        {"fat16", true, false}, {"FAT64", true, false}, {"exFat", true, false},
                        {"extX", false, false}, {"HFS+", false, true},  {"  HFS+", false, true},
                        {"CUSTOM ", true, true}};
  for (const auto& c : cases) {
    RecoveryModeChoice m(kindFromName(c.fs));
    EXPECT_EQ(m.advancedOffered(), c.advanced) << c.fs;
    EXPECT_EQ(m.deepOffered(), c.deep) << c.fs;
    // Every choice starts in Standard mode.
    EXPECT_EQ(m.mode(), RecoveryMode::Standard);
  }
}

TEST(RecoveryModePage, FormattedFlagOnlyForFatInAdvancedMode) {
  for (const char* fs : {"fat16", "fat32", "fat64"}) {
    RecoveryModeChoice m(kindFromName(fs));
    m.chooseAdvanced();
    // The formatted box is shown only for FAT in Advanced mode. Going back to Standard clears it
    // and hides it.
    EXPECT_TRUE(m.formattedShown()) << fs;
    EXPECT_TRUE(m.maximumShown());
    m.setFormatted(true);
    EXPECT_TRUE(m.formatted());
    m.chooseStandard();
    EXPECT_FALSE(m.formatted());
    EXPECT_FALSE(m.formattedShown());
  }
  RecoveryModeChoice ntfs(FsKind::Ntfs);
  ntfs.chooseAdvanced();
  EXPECT_FALSE(ntfs.formattedShown());
  ntfs.chooseDeep();
  EXPECT_EQ(ntfs.mode(), RecoveryMode::Deep);
  // NTFS in Deep mode hides the maximum box that FAT shows in Advanced mode.
  EXPECT_FALSE(ntfs.maximumShown());
}

TEST(ProgressRate, SmoothedSpeedAndTimeLeft) {
  ProgressRate r;
  EXPECT_EQ(r.text(), "");
  // sample takes the units done, the total and the time in seconds. At 1000 of 2000 done, moving
  // at 100 a second, 1000 units remain, which is 10 s.
  for (int i = 0; i <= 10; ++i) r.sample(i * 100, 2000, i * 1.0);  // 100 units a second
  EXPECT_NEAR(r.rate(), 100, 0.01);
  EXPECT_NEAR(r.secondsLeft(), 10, 0.01);
  // text(512) counts 512 bytes per unit: 100 × 512 = 51200 B/s, shown as 50.0 KB/s. With 0, the
  // unit name given is shown instead.
  EXPECT_EQ(r.text(512), "50.0 KB/s, 0:10 left");
  EXPECT_EQ(r.text(0, "files"), "100 files/s, 0:10 left");
  // One slow second moves the estimate, but not all the way.
  r.sample(1010, 2000, 11.0);
  // 10 units in one second pulls the smoothed rate below 100 but keeps it above 10.
  EXPECT_GT(r.rate(), 10);
  EXPECT_LT(r.rate(), 100);
  // A new phase starts over.
  r.sample(0, 50, 12.0);
  // Done falling to 0 with a new total starts over: the rate is 0 and the time left is negative.
  EXPECT_EQ(r.rate(), 0);
  EXPECT_LT(r.secondsLeft(), 0);
}

TEST(ProgressRate, Texts) {
  // Below an hour the form is m:ss, above it h:mm:ss: 3723 s is 1 h 2 min 3 s. Speeds step by
  // 1024.
  EXPECT_EQ(durationText(42), "0:42");
  EXPECT_EQ(durationText(725), "12:05");
  EXPECT_EQ(durationText(3723), "1:02:03");
  EXPECT_EQ(speedText(500), "500 B/s");
  EXPECT_EQ(speedText(3.5 * 1024 * 1024 * 1024), "3.5 GB/s");
}

TEST(InstanceLock, ASecondHolderIsRefusedUntilTheFirstLetsGo) {
  test::ScratchDir dir;
  const char* old = std::getenv("XDG_RUNTIME_DIR");
  const std::string saved = old ? old : "";
  // The lock file lies in XDG_RUNTIME_DIR as the name plus ".lock". The variable is pointed at a
  // scratch folder and restored at the end.
  setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
  {
    // The inner scope ends both holders before the next acquire, which succeeds only once the
    // first holder has let go.
    InstanceLock first;
    ASSERT_TRUE(first.acquire("quarnel-test"));
    EXPECT_EQ(first.path(), dir.file("quarnel-test.lock"));
    InstanceLock second;
    EXPECT_FALSE(second.acquire("quarnel-test"));
  }
  InstanceLock again;
  EXPECT_TRUE(again.acquire("quarnel-test"));
  if (old)
    setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  else
    unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
}  // namespace quarnel::app

namespace quarnel::app {
namespace {

// What a wrongly assembled RAID-5 shows, on the three members of disk_mbr.img.
TEST(AssemblyCheck, WrongOrderOrOffsetsAreNamed) {
  // Correct order raises no hint. With a missing member, no rows are sampled. Swapping the first
  // two leaves no boot sector at sector 0 while parity still holds on every sampled row. An offset
  // of 8 on member 1 gives a hint that starts with the parity share.
  const std::string m0 = test::fixture("vhd_r5ls_m0.vhd"), m1 = test::fixture("vhd_r5ls_m1.vhd"),
                    m2 = test::fixture("vhd_r5ls_m2.vhd");
  struct Case {
    std::vector<std::string> members;
    std::string offsets;
    std::string hint;  // the start of it; empty: none
    bool sampled;
  };
  const Case cases[] = {
      {{m0, m1, m2}, "0,0,0", "", true},
      {{m0, m1, "missing"}, "0,0,0", "", false},
      {{m1, m0, m2}, "0,0,0",
       "no partition table or boot sector at sector 0 of the assembled disk, parity holds on 100 % of sampled rows", true},
      {{m0, m1, m2}, "0,8,0", "parity holds on ", true},
  };
  for (const auto& c : cases) {
    ArraySettings s;
    s.members = c.members;
    s.level = 5;
    s.offsets = c.offsets;
    RecoverySession session;
    std::string error;
    ASSERT_TRUE(session.openArray(s, silentReporter()).ok());
    const AssemblyCheck check = checkAssembly(session.disk());
    // Only the start of the hint is compared, so the percentage after it may vary.
    EXPECT_EQ(check.hint.substr(0, c.hint.size()), c.hint) << check.hint;
    EXPECT_EQ(check.hint.empty(), c.hint.empty()) << check.hint;
    EXPECT_EQ(check.sampledRows > 0, c.sampled);
  }
  // The command line says it once, on stderr, and goes on.
  const test::RunResult r = test::runQuarnel({"volumes", "-m", m1, "-m", m0, "-m", m2, "-l", "5"});
  // The swapped order on the command line still exits 0, with the warning on stderr.
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("warning: no partition table or boot sector at sector 0 of the assembled disk"),
            std::string::npos)
      << r.err;
}

}  // namespace
}  // namespace quarnel::app

namespace quarnel::app {
namespace {

// Scores are shown to two places. 0.931 and 0.929 both round to 0.93, and both are marked as a
// tie.
TEST(DetectRows, BestFirstWithTiesOrderAndEvidence) {
  detect::DetectResult r;
  detect::DetectCandidate a;
  a.level = 5;
  a.members = {"/x/m1.img", "/x/m0.img", "missing"};
  a.offsets = {0, 2048, 0};
  a.score = 0.931;
  a.evidence = "NTFS boot sector at 2048";
  detect::DetectCandidate b = a;
  b.score = 0.929;  // the same to two places: a tie
  detect::DetectCandidate c = a;
  c.members = {"/x/m0.img", "/x/m1.img"};
  c.score = 0.5;
  r.candidates = {a, b, c};
  const std::vector<DetectRow> rows = detectRows(r);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].score, "0.93 (tie)");
  EXPECT_EQ(rows[1].score, "0.93 (tie)");
  EXPECT_EQ(rows[2].score, "0.50");
  // Members are listed by file name only. The missing one is named by its index. Offsets are
  // joined by commas, and the details hold the evidence and the candidate's array options.
  EXPECT_EQ(rows[0].order, "m1.img, m0.img, missing");
  EXPECT_EQ(rows[0].missing, "member 2");
  EXPECT_EQ(rows[2].missing, "none");
  EXPECT_EQ(rows[0].offsets, "0,2048,0");
  EXPECT_NE(rows[0].details.find("NTFS boot sector at 2048"), std::string::npos);
  EXPECT_NE(rows[0].details.find(a.arrayOptions()), std::string::npos);
}

}  // namespace
}  // namespace quarnel::app
