// The wizard in a real Qt window on the offscreen platform, driven by the controls' ids as a
// technician clicks them: from the first page to the recovery-mode page and the volume's tree
// on a RAID-5 of VHD files with a member missing, by both scans; the pages' messages for bad
// input; Stop and Pause of a running boot-sector search; the close question answered No.
// Each page is grabbed as a PNG for the README.
#include <gtest/gtest.h>

#include <QListWidget>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <set>

#include "gui/about_dlg.h"
#include "gui/array_map_widget.h"
#include "gui/browse_pages.h"
#include "gui/entry_models.h"
#include "gui/pages.h"
#include "gui/quarnel_window.h"
#include "gui/gui_support.h"
#include "support/test_support.h"

namespace quarnel::gui {
namespace {

using test::fixture;

// From the first page to the volume list: the three VHD members of disk_mbr.img with the
// third one missing, RAID-5 left-symmetric, 128-sector stripes.
PopulateDriveDlg* toVolumeList(Wizard& w, bool bootSectorScan, bool shots = false) {
  auto* first = front<RaidOptionDialog>(w.window);
  if (shots) screenshot(first);
  click(first, 1090);
  click(first, 1053);
  auto* setup = front<RaidHardDisksDlg>(w.window);
  if (!setup) return nullptr;
  w.person.files = {QString::fromStdString(fixture("vhd_r5ls_m0.vhd")), QString::fromStdString(fixture("vhd_r5ls_m1.vhd"))};
  click(setup, 1104);
  click(setup, 1104);
  click(setup, 1229);
  click(setup, 1101);
  EXPECT_TRUE(control<QCheckBox>(setup, 1257)->isChecked());
  auto* selected = control<QTreeWidget>(setup, 1096);
  EXPECT_EQ(selected->topLevelItem(2)->text(0), "MISSING DISK");  // array order, as the picture
  EXPECT_EQ(selected->topLevelItem(0)->text(0).toStdString(), fixture("vhd_r5ls_m0.vhd"));
  EXPECT_NE(setup->findChild<QLabel*>("arrayInfo")->text().indexOf("262144 sectors"), -1)
      << setup->findChild<QLabel*>("arrayInfo")->text().toStdString();
  if (shots) screenshot(setup);
  click(setup, 1053);
  auto* modes = front<DriveParsingModes>(w.window);
  if (!modes) return nullptr;
  if (bootSectorScan) click(modes, 1323);
  if (shots) screenshot(modes);
  click(modes, 1229);
  auto* volumes = front<PopulateDriveDlg>(w.window);
  if (!volumes) return nullptr;
  EXPECT_TRUE(waitFor([&] { return control<QLabel>(volumes, 1316)->text() == app::kSelectVolume; }));
  return volumes;
}

int rowOf(QTreeWidget* rows, const QString& fileSystem) {
  for (int i = 0; i < rows->topLevelItemCount(); ++i)
    if (rows->topLevelItem(i)->text(1) == fileSystem) return i;
  return -1;
}

// The rows as `quarnel volumes --format tsv` prints them.
std::string rowsTsv(QTreeWidget* rows, bool newestFirst) {
  std::vector<std::string> lines;
  for (int i = 0; i < rows->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* r = rows->topLevelItem(i);
    lines.push_back((r->text(0) + '\t' + r->text(1) + '\t' + r->text(2) + '\t' + r->text(3) + '\n').toStdString());
  }
  if (newestFirst) std::reverse(lines.begin(), lines.end());
  std::string all;
  for (const auto& l : lines) all += l;
  return all;
}

std::vector<std::string> arrayArgs() {
  return {"-m", fixture("vhd_r5ls_m0.vhd"), "-m", fixture("vhd_r5ls_m1.vhd"), "-m", "missing", "-l", "5",
          "-p", "left-symmetric", "-s", "128"};
}

// Every path the tree shows, as `ls -r` writes them.
void treePaths(const EntryTreeModel& model, const QModelIndex& parent, const std::string& prefix,
               std::multiset<std::string>& out) {
  for (int r = 0; r < model.rowCount(parent); ++r) {
    const QModelIndex i = model.index(r, 0, parent);
    const std::string name = model.data(i).toString().toStdString();
    if (name == "." || name == "..") continue;
    out.insert(prefix + "/" + name);
    treePaths(model, i, prefix + "/" + name, out);
  }
}

TEST(Wizard, RoadOnARaid5WithAMemberMissingByThePartitionTables) {
  Wizard w;
  PopulateDriveDlg* volumes = toVolumeList(w, false, true);
  ASSERT_TRUE(volumes);
  auto* rows = control<QTreeWidget>(volumes, 1031);
  auto args = arrayArgs();
  args.insert(args.begin(), "volumes");
  args.insert(args.end(), {"--format", "tsv"});
  EXPECT_EQ(rowsTsv(rows, false), test::runQuarnel(args).out);
  EXPECT_FALSE(control<QProgressBar>(volumes, 1254)->isVisible());
  EXPECT_TRUE(control<QCheckBox>(volumes, 1131)->isEnabled());
  screenshot(volumes);

  // The NTFS row fills the custom settings; Next leads to its modes.
  const int ntfs = rowOf(rows, "NTFS");
  ASSERT_GE(ntfs, 0);
  rows->setCurrentItem(rows->topLevelItem(ntfs));
  EXPECT_EQ(control<SectorSpinBox>(volumes, 1146)->text(), "2048");
  EXPECT_EQ(control<SectorSpinBox>(volumes, 1149)->text(), QString::number(2048 + 16 * 2048 - 1));
  EXPECT_EQ(control<QComboBox>(volumes, 1152)->currentText(), "NTFS");
  click(volumes, 1046);
  auto* mode = front<ParceModeNtfsDlg>(w.window);
  ASSERT_TRUE(mode);
  for (int id : {1047, 1048, 1049}) EXPECT_TRUE(control<QRadioButton>(mode, id)->isVisible()) << id;
  EXPECT_TRUE(control<QRadioButton>(mode, 1047)->isChecked());
  click(mode, 1048);
  EXPECT_TRUE(control<QLineEdit>(mode, 1129)->isVisible());
  EXPECT_EQ(control<QLineEdit>(mode, 1129)->text(), "3");
  EXPECT_FALSE(control<QCheckBox>(mode, 1255)->isVisible());
  click(mode, 1047);
  EXPECT_FALSE(control<QLineEdit>(mode, 1129)->isVisible());
  screenshot(mode);

  // Standard mode: the browse page's tree is the store `ls -r` lists.
  click(mode, 1053);
  auto* browse = front<VolumeScanDlg>(w.window);
  ASSERT_TRUE(browse);
  ASSERT_TRUE(waitFor([&] { return browse->model() != nullptr; }));
  EXPECT_TRUE(control<QPushButton>(browse, 1057)->isEnabled());
  std::multiset<std::string> shown, listed;
  treePaths(*browse->model(), browse->model()->index(0, 0), "", shown);
  auto ls = arrayArgs();
  ls.insert(ls.begin(), "ls");
  ls.insert(ls.end(), {"-v", "0", "-r", "--format", "tsv"});
  const test::RunResult r = test::runQuarnel(ls);
  ASSERT_EQ(r.status, 0) << r.err;
  for (const auto& [path, fields] : test::listingByPath(r.out)) listed.insert(path);
  EXPECT_EQ(shown, listed);

  // Back to the scan-mode page and forward again: the disk is opened anew with what the
  // setup page shows now.
  click(browse, 1057);
  click(front<ParceModeNtfsDlg>(w.window), 1051);
  click(front<PopulateDriveDlg>(w.window), 1036);
  click(front<DriveParsingModes>(w.window), 1051);
  auto* setup = front<RaidHardDisksDlg>(w.window);
  ASSERT_TRUE(setup);
  control<QComboBox>(setup, 1260)->setCurrentText("64");
  click(setup, 1053);
  ASSERT_TRUE(front<DriveParsingModes>(w.window));
  EXPECT_EQ(w.window.app().currentSource->disk().stripeSectors, 64);
  EXPECT_TRUE(w.window.app().currentSource->disk().isOpen());
}

TEST(Wizard, RoadByTheBootSectorSearch) {
  Wizard w;
  PopulateDriveDlg* volumes = toVolumeList(w, true);
  ASSERT_TRUE(volumes);
  EXPECT_TRUE(w.person.saw(app::kPopulated));
  auto* rows = control<QTreeWidget>(volumes, 1031);
  auto args = arrayArgs();
  args.insert(args.begin(), "volumes");
  args.insert(args.end(), {"--scan", "--format", "tsv"});
  EXPECT_EQ(rowsTsv(rows, true), test::runQuarnel(args).out);
  EXPECT_TRUE(control<QPushButton>(volumes, 1036)->isEnabled());

  const int fat = rowOf(rows, "FAT32");
  ASSERT_GE(fat, 0);
  rows->setCurrentItem(rows->topLevelItem(fat));
  click(volumes, 1046);
  auto* mode = front<ParceModeNtfsDlg>(w.window);
  ASSERT_TRUE(mode);
  EXPECT_TRUE(control<QRadioButton>(mode, 1048)->isVisible());
  EXPECT_FALSE(control<QRadioButton>(mode, 1049)->isVisible());
  click(mode, 1048);
  EXPECT_TRUE(control<QCheckBox>(mode, 1255)->isVisible());
  control<QCheckBox>(mode, 1255)->click();
  EXPECT_TRUE(mode->target().options.formatted);
  click(mode, 1047);
  EXPECT_FALSE(mode->target().options.formatted);
}

// The demo's sample: two raw images of a three-member RAID-5 whose third member is lost, in
// the hard-disk page by "Add image file"; its ext4 volume offers Standard only and lists as
// `ls -r` does.
TEST(Wizard, RoadOnTheSampleArray) {
  Wizard w;
  click(w.window.current(), 1053);
  auto* setup = front<RaidHardDisksDlg>(w.window);
  ASSERT_TRUE(setup);
  w.person.files = {QString::fromStdString(fixture("sample_member0.img")),
                    QString::fromStdString(fixture("sample_member1.img"))};
  click(setup, 1104);
  click(setup, 1104);
  click(setup, 1229);
  click(setup, 1101);
  EXPECT_NE(setup->findChild<QLabel*>("arrayInfo")->text().indexOf("147456 sectors"), -1);
  click(setup, 1053);
  click(front<DriveParsingModes>(w.window), 1229);
  auto* volumes = front<PopulateDriveDlg>(w.window);
  ASSERT_TRUE(volumes);
  ASSERT_TRUE(waitFor([&] { return control<QLabel>(volumes, 1316)->text() == app::kSelectVolume; }));
  auto* rows = control<QTreeWidget>(volumes, 1031);
  ASSERT_EQ(rows->topLevelItemCount(), 3);
  const int ext = rowOf(rows, "extX");
  ASSERT_EQ(ext, 2);
  rows->setCurrentItem(rows->topLevelItem(ext));
  click(volumes, 1046);
  auto* mode = front<ParceModeNtfsDlg>(w.window);
  ASSERT_TRUE(mode);
  EXPECT_FALSE(control<QRadioButton>(mode, 1048)->isVisible());
  EXPECT_FALSE(control<QRadioButton>(mode, 1049)->isVisible());
  click(mode, 1053);
  auto* browse = front<VolumeScanDlg>(w.window);
  ASSERT_TRUE(browse);
  ASSERT_TRUE(waitFor([&] { return browse->model() != nullptr; }));
  std::multiset<std::string> shown, listed;
  treePaths(*browse->model(), browse->model()->index(0, 0), "", shown);
  const test::RunResult r = test::runQuarnel({"ls", "-m", fixture("sample_member0.img"), "-m", fixture("sample_member1.img"),
                                              "-m", "missing", "-l", "5", "-v", "2", "-r", "--format", "tsv"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const auto& [path, fields] : test::listingByPath(r.out)) listed.insert(path);
  EXPECT_EQ(shown, listed);
  EXPECT_TRUE(listed.count("/home/alice/licenses/MPL-2.0.txt"));
}

// The setup page with the sample's two members added in the wrong order, the lost one left out.
RaidHardDisksDlg* setupWithSampleSwapped(Wizard& w) {
  click(w.window.current(), 1053);
  auto* setup = front<RaidHardDisksDlg>(w.window);
  if (!setup) return nullptr;
  w.person.files = {QString::fromStdString(fixture("sample_member1.img")),
                    QString::fromStdString(fixture("sample_member0.img"))};
  click(setup, 1104);
  click(setup, 1104);
  return setup;
}

// Detect on the sample's two members, given in the wrong order and without the lost one: it
// reads them as a job, the page waiting with its editing shut, then takes the chosen
// candidate's order, level, layout, stripe and offsets.
TEST(Wizard, DetectFillsTheSetupPage) {
  Wizard w;
  auto* setup = setupWithSampleSwapped(w);
  ASSERT_TRUE(setup);
  control<QComboBox>(setup, 1260)->setCurrentText("16");
  int offered = 0;
  QString evidence, firstScore, secondScore;
  w.person.onDialog = [&](QWidget* dialog) {
    auto* list = dialog->findChild<QTreeWidget*>("candidates");
    if (!list) return;
    offered = list->topLevelItemCount();
    // Best first, each row with its order and offsets, and the whole evidence below.
    firstScore = list->topLevelItem(0)->text(0);
    if (offered > 1) secondScore = list->topLevelItem(1)->text(0);
    list->setCurrentItem(list->topLevelItem(0));
    evidence = dialog->findChild<QPlainTextEdit*>("evidence")->toPlainText();
    screenshot(dialog, "DetectCandidates");
    QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
  };
  auto* detect = setup->findChild<QPushButton*>("detect");
  ASSERT_TRUE(detect);
  detect->click();
  EXPECT_FALSE(detect->isEnabled());
  EXPECT_FALSE(control<QPushButton>(setup, 1053)->isEnabled());
  ASSERT_TRUE(waitFor([&] { return offered > 0; }));
  EXPECT_GT(offered, 1);
  EXPECT_GE(firstScore.section(' ', 0, 0).toDouble(), secondScore.section(' ', 0, 0).toDouble());
  EXPECT_TRUE(evidence.contains("-l 5")) << evidence.toStdString();  // the options the command line takes
  EXPECT_TRUE(detect->isEnabled());
  const app::ArraySetup& s = setup->setup();
  ASSERT_EQ(s.members().size(), 3u);
  EXPECT_EQ(s.members()[0].name, fixture("sample_member0.img"));
  EXPECT_EQ(s.members()[1].name, fixture("sample_member1.img"));
  EXPECT_EQ(s.members()[2].kind, "missing");
  EXPECT_EQ(s.level(), 5);
  EXPECT_EQ(s.layout(), kLeftSymmetric);
  EXPECT_EQ(s.stripe(), 128);
  EXPECT_EQ(control<QComboBox>(setup, 1260)->currentText(), "128");
  EXPECT_NE(setup->findChild<QLabel*>("arrayInfo")->text().indexOf("147456 sectors"), -1);
  click(setup, 1053);
  EXPECT_TRUE(front<DriveParsingModes>(w.window));
}

// Stop ends Detect with nothing offered and the page as it was, open to edits again.
TEST(Wizard, DetectStops) {
  Wizard w;
  auto* setup = setupWithSampleSwapped(w);
  ASSERT_TRUE(setup);
  bool offered = false;
  w.person.onDialog = [&](QWidget* dialog) {
    if (dialog->findChild<QTreeWidget*>("candidates")) offered = true;
  };
  auto* detect = setup->findChild<QPushButton*>("detect");
  auto* stop = setup->findChild<QPushButton*>("stop");
  ASSERT_TRUE(detect && stop);
  detect->click();
  EXPECT_TRUE(stop->isVisible());
  stop->click();
  ASSERT_TRUE(waitFor([&] { return !setup->job().running() && detect->isEnabled(); }));
  QTest::qWait(50);  // a result, had one come, would have been offered by now
  EXPECT_FALSE(offered);
  EXPECT_FALSE(stop->isVisible());
  EXPECT_EQ(setup->setup().members().size(), 2u);
  EXPECT_EQ(setup->setup().members()[0].name, fixture("sample_member1.img"));
}

TEST(Wizard, MessagesForBadInput) {
  Wizard w;
  click(w.window.current(), 1053);
  auto* setup = front<RaidHardDisksDlg>(w.window);
  ASSERT_TRUE(setup);
  click(setup, 1053);
  EXPECT_TRUE(w.person.saw(app::kNoLevelOrMembers));

  // Remove on a middle row, and on none.
  for (int i = 0; i < 3; ++i) click(setup, 1229);
  auto* selected = control<QTreeWidget>(setup, 1096);
  selected->setCurrentItem(selected->topLevelItem(1));
  click(setup, 1099);
  EXPECT_TRUE(w.person.saw(app::kTopmostOnly));
  EXPECT_EQ(selected->topLevelItemCount(), 3);
  selected->clearSelection();
  click(setup, 1099);
  EXPECT_TRUE(w.person.saw(app::kNothingToRemove));
  selected->setCurrentItem(selected->topLevelItem(2));
  click(setup, 1099);
  EXPECT_EQ(selected->topLevelItemCount(), 2);

  // The live picture follows the level and layout.
  click(setup, 1101);
  click(setup, 1229);
  auto* map = setup->findChild<ArrayMapWidget*>("arrayMap");
  ASSERT_FALSE(map->cells().empty());
  EXPECT_EQ(map->cells()[0], (std::vector<std::string>{"0", "1", "P"}));
  click(setup, 1255);
  EXPECT_EQ(map->cells()[0], (std::vector<std::string>{"P", "0", "1"}));
  click(setup, 1100);
  EXPECT_EQ(map->cells()[0], (std::vector<std::string>{"0", "1", "2"}));
  EXPECT_FALSE(control<QCheckBox>(setup, 1255)->isEnabled());

  // An offset that is no number is named by its row, not read as 0.
  selected->setCurrentItem(selected->topLevelItem(1));
  control<QLineEdit>(setup, 1259)->setText("1x");  // the validator lets no letter in by typing
  click(setup, 1258);
  click(setup, 1053);
  EXPECT_TRUE(w.person.saw("the offset of member 1 (row 2 from the top, MISSING DISK) is not a whole number of sectors: \"1x\""))
      << (w.person.said.empty() ? "" : w.person.said.back().toStdString());
  EXPECT_TRUE(front<RaidHardDisksDlg>(w.window));

  // A disk whose one volume is of a type nobody reads.
  test::ScratchDir dir;
  std::vector<std::uint8_t> disk(4 << 20, 0);
  const std::uint8_t entry[16] = {0, 0, 0, 0, 0xa5, 0, 0, 0, 0x00, 0x08, 0, 0, 0x00, 0x10, 0, 0};
  std::copy(std::begin(entry), std::end(entry), disk.begin() + 446);
  disk[510] = 0x55;
  disk[511] = 0xAA;
  test::writeFile(dir.file("unknown.img"), disk);
  click(setup, 1025);
  click(front<RaidOptionDialog>(w.window), 1053);
  setup = front<RaidHardDisksDlg>(w.window);
  w.person.files = {QString::fromStdString(dir.file("unknown.img"))};
  click(setup, 1104);
  click(setup, 1100);
  click(setup, 1053);
  click(front<DriveParsingModes>(w.window), 1229);
  auto* volumes = front<PopulateDriveDlg>(w.window);
  ASSERT_TRUE(volumes);
  ASSERT_TRUE(waitFor([&] { return control<QLabel>(volumes, 1316)->text() == app::kSelectVolume; }));
  click(volumes, 1046);
  EXPECT_TRUE(w.person.saw(app::kNoVolumeSelected));
  auto* rows = control<QTreeWidget>(volumes, 1031);
  ASSERT_EQ(rows->topLevelItemCount(), 1);
  EXPECT_EQ(rows->topLevelItem(0)->text(1), "Unknown");
  rows->setCurrentItem(rows->topLevelItem(0));
  click(volumes, 1046);
  EXPECT_TRUE(w.person.saw(app::kUnknownVolume));
  EXPECT_TRUE(front<PopulateDriveDlg>(w.window));
}

TEST(Wizard, StopAndPauseARunningBootSectorSearch) {
  // A large, empty image: the search runs long enough to be paused and stopped.
  test::ScratchDir dir;
  const std::string big = dir.file("big.img");
  { std::ofstream(big).close(); }
  std::filesystem::resize_file(big, std::uint64_t{32} << 30);

  Wizard w;
  click(w.window.current(), 1053);
  auto* setup = front<RaidHardDisksDlg>(w.window);
  w.person.files = {QString::fromStdString(big)};
  click(setup, 1104);
  click(setup, 1100);
  click(setup, 1053);
  auto* modes = front<DriveParsingModes>(w.window);
  click(modes, 1323);
  click(modes, 1229);
  auto* volumes = front<PopulateDriveDlg>(w.window);
  ASSERT_TRUE(volumes);
  auto* bar = control<QProgressBar>(volumes, 1254);
  ASSERT_TRUE(waitFor([&] { return bar->value() > 0; }));
  EXPECT_FALSE(control<QPushButton>(volumes, 1036)->isEnabled());  // no Back while it runs
  EXPECT_FALSE(control<QPushButton>(volumes, 1046)->isEnabled());

  EXPECT_FALSE(volumes->findChild<QPushButton*>("resume")->isEnabled());  // nothing to resume yet
  volumes->findChild<QPushButton*>("pause")->click();
  EXPECT_FALSE(volumes->findChild<QPushButton*>("pause")->isEnabled());
  EXPECT_TRUE(volumes->findChild<QPushButton*>("resume")->isEnabled());
  ASSERT_TRUE(waitFor([&] { return volumes->job().waiting(); }));
  QTest::qWait(100);
  const int held = bar->value();
  QTest::qWait(300);
  EXPECT_EQ(bar->value(), held);
  EXPECT_EQ(volumes->findChild<QLabel*>("speed")->text(), "paused");
  screenshot(volumes, "PopulateDriveDlg-paused");
  volumes->findChild<QPushButton*>("resume")->click();
  ASSERT_TRUE(waitFor([&] { return bar->value() > held; }));

  click(volumes, 1034);
  EXPECT_TRUE(control<QPushButton>(volumes, 1036)->isEnabled());
  ASSERT_TRUE(waitFor([&] { return control<QLabel>(volumes, 1316)->text() == app::kSelectVolume; }, 20000));
  EXPECT_TRUE(w.person.saw(app::kPopulated));
  EXPECT_LT(bar->value(), 1000);
  EXPECT_TRUE(control<QPushButton>(volumes, 1046)->isEnabled());
}

TEST(Wizard, EscapeAnsweredNoLeavesThePageAsItWas) {
  Wizard w;
  click(w.window.current(), 1053);
  auto* setup = front<RaidHardDisksDlg>(w.window);
  click(setup, 1229);
  w.person.answer = QMessageBox::No;
  QTest::keyClick(&w.window, Qt::Key_Escape);
  ASSERT_TRUE(waitFor([&] { return w.person.saw(app::kCloseQuestion); }, 5000));
  QTest::qWait(50);
  EXPECT_TRUE(w.window.isVisible());
  EXPECT_EQ(w.window.current(), setup);
  EXPECT_EQ(control<QTreeWidget>(setup, 1096)->topLevelItemCount(), 1);

  w.person.said.clear();
  w.window.close();  // the close box asks the same
  EXPECT_TRUE(w.person.saw(app::kCloseQuestion));
  EXPECT_TRUE(w.window.isVisible());

  // Enter ends typing in a field, and presses a button that has the focus. (The offscreen
  // platform gives the window no focus back after a box.)
  w.window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
  auto* offset = control<QLineEdit>(setup, 1259);
  offset->setFocus();
  QTest::keyClicks(offset, "2048");
  QTest::keyClick(offset, Qt::Key_Return);
  EXPECT_TRUE(w.window.isVisible());
  auto* addMissing = control<QPushButton>(setup, 1229);
  addMissing->setFocus();
  EXPECT_TRUE(addMissing->hasFocus()) << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none");
  QTest::keyClick(addMissing, Qt::Key_Return);
  EXPECT_EQ(control<QTreeWidget>(setup, 1096)->topLevelItemCount(), 2);
  EXPECT_TRUE(w.window.isVisible());
}

// Members listed in array order move up and down with the picture's heads, and nothing on the
// page moves as members come, the level changes and the caption under the picture grows.
TEST(Wizard, TheSetupPageIsCalm) {
  Wizard w;
  w.window.resize(1024, 700);
  click(w.window.current(), 1090);
  click(w.window.current(), 1053);
  auto* setup = front<RaidHardDisksDlg>(w.window);
  ASSERT_TRUE(setup);
  QCoreApplication::processEvents();
  const QList<QWidget*> watched = {control<QPushButton>(setup, 1104), control<QPushButton>(setup, 1099),
                                   control<QPushButton>(setup, 1053), setup->findChild<QPushButton*>("detect"),
                                   control<QCheckBox>(setup, 1257), control<QRadioButton>(setup, 1101)};
  auto places = [&] {
    QCoreApplication::processEvents();
    std::vector<QRect> at;
    for (QWidget* c : watched) at.push_back(QRect(c->mapTo(&w.window, QPoint(0, 0)), c->size()));
    return at;
  };
  const std::vector<QRect> before = places();
  w.person.files = {QString::fromStdString(fixture("vhd_r5ls_m0.vhd")), QString::fromStdString(fixture("vhd_r5ls_m1.vhd"))};
  click(setup, 1104);
  EXPECT_EQ(places(), before);
  click(setup, 1104);
  click(setup, 1229);
  click(setup, 1101);
  EXPECT_EQ(places(), before);
  click(setup, 1100);
  click(setup, 1229);  // RAID-0 with missing members: the caption holds its longest text
  QCoreApplication::processEvents();
  EXPECT_EQ(places(), before) << setup->findChild<QLabel*>("arrayInfo")->text().toStdString();
  auto* map = setup->findChild<ArrayMapWidget*>("arrayMap");
  EXPECT_EQ(map->note().indexOf("parity"), -1) << "RAID-0 has none";
  click(setup, 1099);
  click(setup, 1101);
  EXPECT_NE(map->note().indexOf("P: parity"), -1);

  auto* selected = control<QTreeWidget>(setup, 1096);
  selected->setCurrentItem(selected->topLevelItem(2));
  setup->findChild<QPushButton*>("moveUp")->click();
  EXPECT_EQ(selected->topLevelItem(1)->text(0), "MISSING DISK");
  EXPECT_TRUE(selected->topLevelItem(1)->isSelected());  // the selection moves with the row
  EXPECT_EQ(map->names().value(1), "missing");
  EXPECT_EQ(setup->setup().settings().members[1], "missing");
  setup->findChild<QPushButton*>("moveDown")->click();
  EXPECT_EQ(setup->setup().settings().members[2], "missing");
  EXPECT_EQ(selected->topLevelItem(0)->toolTip(0).toStdString(), fixture("vhd_r5ls_m0.vhd"));
  EXPECT_TRUE(control<QCheckBox>(setup, 1257)->text().endsWith("left-symmetric"));
  screenshot(setup, "RaidHardDisksDlg-order");
}

// Next stays on the setup page while the members cannot be read as an array, and says why.
TEST(Wizard, NextStaysWhileTheArrayCannotBeOpened) {
  test::ScratchDir dir;
  const std::string empty = dir.file("empty.img");
  test::writeFile(empty, {});
  const std::string gone = dir.file("gone.img");
  test::writeFile(gone, std::vector<std::uint8_t>(1 << 20, 0));
  for (const std::vector<std::string>& members :
       {std::vector<std::string>{empty, fixture("fat_fat32.img")}, std::vector<std::string>{gone, gone}}) {
    Wizard w;
    click(w.window.current(), 1089);
    click(w.window.current(), 1053);
    auto* setup = front<RaidHardDisksDlg>(w.window);
    ASSERT_TRUE(setup);
    for (const auto& m : members) {
      w.person.files.push_back(QString::fromStdString(m));
      click(setup, 1104);
    }
    click(setup, 1100);
    if (members[0] == gone) std::filesystem::remove(gone);  // deleted after it was added
    click(setup, 1053);
    EXPECT_EQ(w.window.current(), setup) << members[0];
    EXPECT_TRUE(std::any_of(w.person.said.begin(), w.person.said.end(),
                            [](const QString& s) { return s.startsWith("Cannot be read as it stands: "); }))
        << members[0];
  }
}

// Enter on a row opens it as a double click does, never the exit; past the first page the exit
// asks before anything chosen is lost.
TEST(Wizard, EnterOnARowOpensItAndTheExitAsksOnceSomethingIsChosen) {
  Wizard w;
  click(w.window.current(), 1053);
  auto* setup = front<RaidHardDisksDlg>(w.window);
  click(setup, 1229);
  w.window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
  auto* members = control<QTreeWidget>(setup, 1096);
  members->setCurrentItem(members->topLevelItem(0));
  members->setFocus();
  QTest::keyClick(members, Qt::Key_Return);
  EXPECT_TRUE(w.window.isVisible());
  EXPECT_FALSE(w.person.saw(app::kCloseQuestion));
  auto* drives = control<QTreeWidget>(setup, 1094);
  if (drives->isEnabled() && drives->topLevelItemCount() > 0) {  // a machine with drives to list
    drives->setCurrentItem(drives->topLevelItem(0));
    drives->setFocus();
    QTest::keyClick(drives, Qt::Key_Return);
    EXPECT_EQ(members->topLevelItemCount(), 2);
    EXPECT_TRUE(w.window.isVisible());
  }
  w.person.answer = QMessageBox::No;
  setup->setFocus();
  QTest::keyClick(setup, Qt::Key_Return);
  ASSERT_TRUE(waitFor([&] { return w.person.saw(app::kCloseQuestion); }, 5000));
  QTest::qWait(50);
  EXPECT_TRUE(w.window.isVisible());
  EXPECT_EQ(w.window.current(), setup);
}

// Last, as it ends the program's window: on the first page nothing is chosen yet, and Enter
// anywhere else is the hidden exit, no question.
TEST(Wizard, EnterIsTheHiddenExit) {
  Wizard w;
  auto* hdd = control<QRadioButton>(w.window.current(), 1089);
  w.window.current()->setFocus();
  QTest::keyClick(w.window.current(), Qt::Key_Return);
  EXPECT_FALSE(w.window.isVisible());
  EXPECT_FALSE(w.person.saw(app::kCloseQuestion));
  (void)hdd;
}

TEST(Wizard, AboutBox) {
  Wizard w;
  CQuarnelAboutDlg about(&w.window);
  about.show();
  EXPECT_EQ(about.windowTitle(), "Quarnel v1.0");
  auto* title = about.findChild<QLabel*>("title");
  ASSERT_TRUE(title);
  EXPECT_EQ(title->font().pixelSize(), 15);
  EXPECT_EQ(title->font().weight(), QFont::DemiBold);
  // Facts in place of placeholders, and the documents one click away.
  auto* facts = about.findChild<QLabel*>("facts");
  ASSERT_TRUE(facts);
  EXPECT_TRUE(facts->text().startsWith("Version 1.0, built ")) << facts->text().toStdString();
  EXPECT_TRUE(facts->text().contains("README")) << facts->text().toStdString();
  for (const char* link : {"companyWebsite", "supportEmail", "salesEmail"}) EXPECT_FALSE(about.findChild<QWidget*>(link));
  // The manual opens in a window of our own, whatever browser the machine has.
  about.findChild<QAbstractButton*>("manualLink")->click();
  QWidget* manual = nullptr;
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->objectName() == "manual" && top->isVisible()) manual = top;
  ASSERT_TRUE(manual);
  auto* text = manual->findChild<QTextBrowser*>("manualText");
  ASSERT_TRUE(text);
  EXPECT_FALSE(text->toPlainText().isEmpty());
  manual->close();
  screenshot(&about);
}

}  // namespace
}  // namespace quarnel::gui

