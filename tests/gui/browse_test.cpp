// The second half of the road in the real window: the browse page's tree, list,
// checks, preview, search and Save on NTFS and FAT volumes of a RAID-5 with a
// member missing, saved exactly as the command line saves them; Stop during a
// parse and during a save; the advanced road on a FAT32 volume whose boot
// sectors are wiped; raw recovery of the carve fixture and a definition added
// with the editor that the carver then uses.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTreeView>
#include <QTreeWidget>
#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "gui/browse_pages.h"
#include "gui/entry_models.h"
#include "gui/gui_support.h"
#include "gui/raw_pages.h"
#include "recovery/memory_view.h"
#include "support/test_support.h"

namespace quarnel::gui {
namespace {

namespace fs = std::filesystem;
using test::fixture;

// When the tests began, as the listings write times: a saved file with a later time got none
// from the volume (NTFS's $MFT has zeros), so the moment it was written is no time to compare.
const std::string& testsBegan() {
  static const std::string began = [] {
    const std::time_t now = std::time(nullptr) - 2;
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&now));
    return std::string(text);
  }();
  return began;
}
[[maybe_unused]] const std::string& kTestsBegan = testsBegan();  // taken when the program starts

// relative path -> content hash and modification time (carved files have none of their own),
// of every file under dir
std::map<std::string, std::string> filesUnder(const fs::path& dir, bool times = true) {
  std::map<std::string, std::string> out;
  for (const auto& f : fs::recursive_directory_iterator(dir))
    if (f.is_regular_file()) {
      const std::string mtime = test::mtimeText(f.path().string());
      out[fs::relative(f.path(), dir).string()] =
          test::sha256File(f.path().string()) + (times && mtime < testsBegan() ? " " + mtime : "");
    }
  return out;
}

int rowOf(QTreeWidget* rows, const QString& fileSystem) {
  for (int i = 0; i < rows->topLevelItemCount(); ++i)
    if (rows->topLevelItem(i)->text(1) == fileSystem) return i;
  return -1;
}

// The volume of that file system on the list, in the mode given, to its browse
// page.
VolumeScanDlg* browse(Wizard& w, PopulateDriveDlg* volumes, const QString& fileSystem) {
  if (!volumes) return nullptr;
  auto* rows = control<QTreeWidget>(volumes, 1031);
  const int row = rowOf(rows, fileSystem);
  if (row < 0) {
    ADD_FAILURE() << "no " << fileSystem.toStdString() << " volume";
    return nullptr;
  }
  rows->setCurrentItem(rows->topLevelItem(row));
  click(volumes, 1046);
  auto* mode = front<ParceModeNtfsDlg>(w.window);
  if (!mode) return nullptr;
  click(mode, 1053);
  auto* page = front<VolumeScanDlg>(w.window);
  if (page) {
    EXPECT_TRUE(waitFor([&] { return !page->busy(); }));
  }
  return page;
}

void chooseOutput(Wizard& w, QWidget* page, const fs::path& dir, const char* button = "browseOutput") {
  w.person.files.push_back(QString::fromStdString(dir.string()));
  page->findChild<QPushButton*>(button)->click();
}

std::vector<std::string> vhdArray() { return {fixture("vhd_r5ls_m0.vhd"), fixture("vhd_r5ls_m1.vhd"), "missing"}; }
// A command on the same array.
std::vector<std::string> cli(const std::string& command, const std::vector<std::string>& tail) {
  std::vector<std::string> out = {
      command, "-m", fixture("vhd_r5ls_m0.vhd"), "-m", fixture("vhd_r5ls_m1.vhd"), "-m", "missing", "-l", "5"};
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

TEST(BrowseRoad, NtfsVolumeSavedAsTheCommandLineSavesIt) {
  Wizard w;
  w.person.answer = QMessageBox::Yes;
  VolumeScanDlg* page = browse(w, toVolumes(w, vhdArray(), 5, true), "NTFS");
  ASSERT_TRUE(page && page->model());
  EXPECT_TRUE(w.person.saw("Scanning processing done.Select save button to save the data."));
  EXPECT_FALSE(page->findChild<QLabel*>("summary")->text().isEmpty());
  EXPECT_FALSE(control<QProgressBar>(page, 1055)->isVisible());

  // Save without a folder is refused; with everything checked it writes the
  // whole volume.
  click(page, 1269);
  EXPECT_TRUE(w.person.saw("select output folder"));
  test::ScratchDir out, cliOut;
  chooseOutput(w, page, out.path());
  EXPECT_EQ(control<QLineEdit>(page, 1107)->text().toStdString(), out.path().string());
  page->model()->setData(page->model()->index(0, 0), Qt::Checked, Qt::CheckStateRole);
  EXPECT_EQ(page->checks()->state(0), app::CheckState::Checked);
  click(page, 1269);
  ASSERT_TRUE(waitFor([&] { return control<QLabel>(page, 1033)->text().startsWith("saved "); }));
  EXPECT_TRUE(w.person.saw("work done"));
  const test::RunResult r = test::runQuarnel(cli("save", {"-v", "0", "--out", cliOut.path().string()}));
  ASSERT_EQ(r.status, 0) << r.err;
  const auto saved = filesUnder(out.path());
  EXPECT_GT(saved.size(), 5u);
  EXPECT_EQ(saved, filesUnder(cliOut.path()));
  EXPECT_EQ(page->lastSave().skipped,
            1);  // $BadClus, as the command line leaves it
  EXPECT_EQ(control<QLabel>(page, 1033)->text(), QStringLiteral("saved %1 of %2 files (1 never written, as $BadClus)")
                                                     .arg(page->lastSave().files - 1)
                                                     .arg(page->lastSave().files));
}

TEST(BrowseRoad, FatFolderListChecksAndSave) {
  Wizard w;
  w.person.answer = QMessageBox::Yes;
  VolumeScanDlg* page = browse(w, toVolumes(w, vhdArray(), 5, true), "FAT32");
  ASSERT_TRUE(page && page->model());
  EntryTreeModel* model = page->model();
  // The first folder of the root that holds files.
  const QModelIndex root = model->index(0, 0);
  QModelIndex folder;
  int files = 0;
  for (int r = 0; r < model->rowCount(root) && !folder.isValid(); ++r) {
    const QModelIndex i = model->index(r, 0, root);
    int n = 0;
    for (int c = 0; c < model->rowCount(i); ++c)
      if (model->rowCount(model->index(c, 0, i)) == 0 && model->data(model->index(c, 1, i)).isValid()) ++n;
    if (n > 0) folder = i, files = n;
  }
  ASSERT_TRUE(folder.isValid());
  auto* tree = control<QTreeView>(page, 1042);
  emit tree->clicked(folder);
  auto* list = control<QTableView>(page, 1268);
  EXPECT_EQ(list->model()->rowCount(), files);
  EXPECT_EQ(list->model()->headerData(0, Qt::Horizontal).toString(), "File(s) List");

  // The header's box checks every row, and the tree shows it.
  auto* header = page->findChild<CheckHeader*>("listHeader");
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                    QPoint(header->sectionViewportPosition(0) + 10, header->height() / 2));
  EXPECT_TRUE(header->isChecked());
  for (int r = 0; r < files; ++r)
    EXPECT_EQ(list->model()->data(list->model()->index(r, 0), Qt::CheckStateRole).toInt(), Qt::Checked);
  EXPECT_NE(model->data(folder, Qt::CheckStateRole).toInt(), Qt::Unchecked);
  // One row unchecked by its box: the header follows.
  list->model()->setData(list->model()->index(0, 0), Qt::Unchecked, Qt::CheckStateRole);
  EXPECT_FALSE(header->isChecked());
  list->model()->setData(list->model()->index(0, 0), Qt::Checked, Qt::CheckStateRole);

  test::ScratchDir out, cliOut;
  chooseOutput(w, page, out.path());
  click(page, 1269);
  ASSERT_TRUE(waitFor([&] { return control<QLabel>(page, 1033)->text().startsWith("saved "); }));
  EXPECT_TRUE(w.person.saw(QStringLiteral("number of files found inside this folder = "
                                          "%1 .do u want to continue dumping "
                                          "these files..?")
                               .arg(files)));
  const std::string name = model->data(folder).toString().toStdString();
  const test::RunResult r = test::runQuarnel(cli("save", {"-v", "3", "--out", cliOut.path().string(), "/" + name}));
  ASSERT_EQ(r.status, 0) << r.err;
  std::map<std::string, std::string> want;
  for (const auto& [path, what] : filesUnder(cliOut.path()))
    if (path.find('/') == std::string::npos) want[name + "/" + path] = what;
  EXPECT_EQ(filesUnder(out.path()), want);
}

// The sample's NTFS volume: search, preview and quick dump.
TEST(BrowsePage, SearchPreviewAndQuickDump) {
  Wizard w;
  w.person.answer = QMessageBox::Yes;
  VolumeScanDlg* page =
      browse(w, toVolumes(w, {fixture("sample_member0.img"), fixture("sample_member1.img"), "missing"}, 5), "NTFS");
  ASSERT_TRUE(page && page->model());
  auto* list = control<QTableView>(page, 1268);

  // The pattern is a glob unless the box says it is an expression.
  page->findChild<QCheckBox*>("regexSearch")->setChecked(true);
  control<QLineEdit>(page, 1319)->setText("\\.png$|\\.csv$");
  w.person.said.clear();
  click(page, 1318);
  ASSERT_TRUE(waitFor([&] { return w.person.saw("Searching Finished"); }));
  ASSERT_TRUE(waitFor([&] { return control<QPushButton>(page, 1318)->isEnabled(); }));
  const test::RunResult find =
      test::runQuarnel({"find", "-m", fixture("sample_member0.img"), "-m", fixture("sample_member1.img"), "-m",
                        "missing", "-l", "5", "-v", "0", "\\.png$|\\.csv$", "--format", "tsv"});
  std::vector<std::string> want, got;
  for (const auto& [path, f] : test::listingByPath(find.out)) want.push_back(path);
  for (int r = 0; r < list->model()->rowCount(); ++r)
    got.push_back(list->model()->data(list->model()->index(r, 0)).toString().toStdString());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, want);
  EXPECT_EQ(w.window.app().searchPattern, "\\.png$|\\.csv$");
  // Each hit's folder in a column of its own, shown with search results only.
  EXPECT_FALSE(list->isColumnHidden(EntryListModel::kFolderColumn));
  for (int r = 0; r < list->model()->rowCount(); ++r) {
    const QString path = list->model()->data(list->model()->index(r, 0)).toString();
    const QString folder = list->model()->data(list->model()->index(r, EntryListModel::kFolderColumn)).toString();
    EXPECT_EQ(folder, path.lastIndexOf('/') == 0 ? QStringLiteral("/") : path.left(path.lastIndexOf('/'))) << path.toStdString();
  }

  // A picture in the preview.
  int png = -1;
  for (int r = 0; r < list->model()->rowCount(); ++r)
    if (list->model()->data(list->model()->index(r, 0)).toString().endsWith("debian-logo.png")) png = r;
  ASSERT_GE(png, 0);
  list->setCurrentIndex(list->model()->index(png, 1));
  auto* preview = page->findChild<QStackedWidget*>("preview");
  auto* picture = page->findChild<QLabel*>("previewPicture");
  EXPECT_EQ(preview->currentWidget(), picture);
  EXPECT_FALSE(picture->pixmap().isNull());
  screenshot(page);

  EXPECT_EQ(control<QLabel>(page, 1033)->text(), QStringLiteral("%1 found").arg(want.size()));

  // A glob, letter case ignored as `find -i --glob` does.
  page->findChild<QCheckBox*>("regexSearch")->setChecked(false);
  page->findChild<QCheckBox*>("ignoreCase")->setChecked(true);
  control<QLineEdit>(page, 1319)->setText("*.PNG");
  click(page, 1318);
  ASSERT_TRUE(waitFor([&] { return control<QPushButton>(page, 1318)->isEnabled(); }));
  const test::RunResult globbed =
      test::runQuarnel({"find", "-m", fixture("sample_member0.img"), "-m", fixture("sample_member1.img"), "-m",
                        "missing", "-l", "5", "-v", "0", "-i", "--glob", "*.PNG", "--format", "tsv"});
  const int hits = list->model()->rowCount();
  EXPECT_EQ(hits, static_cast<int>(test::listingByPath(globbed.out).size()));
  EXPECT_GT(hits, 0);
  // The filter row narrows the results and says how many it shows.
  page->findChild<QLineEdit*>("nameFilter")->setText("no such name*");
  ASSERT_TRUE(waitFor([&] { return page->findChild<QLabel*>("shownCount")->text() == QStringLiteral("0 shown of %1").arg(hits); }));
  EXPECT_EQ(list->model()->rowCount(), 0);
  page->findChild<QLineEdit*>("nameFilter")->clear();
  ASSERT_TRUE(waitFor([&] { return list->model()->rowCount() == hits; }));
  // The README's picture: a laptop's screen, the list filtered and sorted.
  page->findChild<QCheckBox*>("ignoreCase")->setChecked(false);
  control<QLineEdit>(page, 1319)->setText("*");
  click(page, 1318);
  ASSERT_TRUE(waitFor([&] { return control<QPushButton>(page, 1318)->isEnabled(); }));
  page->findChild<QComboBox*>("kindFilter")->setCurrentIndex(2);  // documents
  list->sortByColumn(4, Qt::DescendingOrder);
  w.window.resize(1366, 768);
  QTest::qWait(50);
  screenshot(&w.window, "VolumeScanDlg-filter");
  page->findChild<QComboBox*>("kindFilter")->setCurrentIndex(0);

  // A pattern that is no expression: said once, nothing found.
  page->findChild<QCheckBox*>("regexSearch")->setChecked(true);
  control<QLineEdit>(page, 1319)->setText("*.jpg");
  w.person.said.clear();
  click(page, 1318);
  ASSERT_TRUE(waitFor([&] { return control<QPushButton>(page, 1318)->isEnabled(); }));
  QTest::qWait(50);
  EXPECT_EQ(std::count(w.person.said.begin(), w.person.said.end(),
                       "such characters are not allowed for search.Try again "
                       "with different pattern."),
            1);
  EXPECT_EQ(list->model()->rowCount(), 0);

  // Text in the preview, and a double click writes the one file.
  const QModelIndex readme = [&] {
    const QModelIndex root = page->model()->index(0, 0);
    for (int r = 0; r < page->model()->rowCount(root); ++r)
      if (page->model()->data(page->model()->index(r, 0, root)).toString() == "readme.txt")
        return page->model()->index(r, 0, root);
    return QModelIndex();
  }();
  ASSERT_TRUE(readme.isValid());
  auto* tree = control<QTreeView>(page, 1042);
  emit tree->clicked(readme);
  EXPECT_EQ(preview->currentWidget(), page->findChild<QPlainTextEdit*>("previewText"));
  EXPECT_FALSE(page->findChild<QPlainTextEdit*>("previewText")->toPlainText().isEmpty());
  test::ScratchDir out;
  chooseOutput(w, page, out.path());
  emit tree->doubleClicked(readme);
  const std::string dumped = (out.path() / "readme.txt").string();
  EXPECT_TRUE(waitFor(
      [&] { return w.person.saw(QStringLiteral("file is dumped in path  :  %1   ").arg(QString::fromStdString(dumped))); }));
  const test::RunResult cat =
      test::runQuarnel({"cat", "-m", fixture("sample_member0.img"), "-m", fixture("sample_member1.img"), "-m",
                        "missing", "-l", "5", "-v", "0", "/readme.txt"});
  EXPECT_EQ(test::sha256File(dumped), test::sha256Hex(cat.out.data(), cat.out.size()));
}

// Half the stripe size: the FAT32 volume parses into garbage, and the page says what to check
// and offers the way back to the array settings, where Detect is.
TEST(BrowsePage, WrongArraySettingsAreSaidWithTheWayBack) {
  Wizard w;
  w.person.answer = QMessageBox::Yes;
  click(w.window.current(), 1089);
  click(w.window.current(), 1053);
  auto* setup = front<RaidHardDisksDlg>(w.window);
  ASSERT_TRUE(setup);
  for (const char* m : {"sample_member0.img", "sample_member1.img"}) {
    w.person.files.push_back(QString::fromStdString(fixture(m)));
    click(setup, 1104);
  }
  click(setup, 1229);
  click(setup, 1101);
  control<QComboBox>(setup, 1260)->setCurrentText("64");
  click(setup, 1053);
  auto* modes = front<DriveParsingModes>(w.window);
  ASSERT_TRUE(modes);
  click(modes, 1229);
  auto* volumes = front<PopulateDriveDlg>(w.window);
  ASSERT_TRUE(volumes);
  ASSERT_TRUE(waitFor([&] { return control<QLabel>(volumes, 1316)->text() == app::kSelectVolume; }));
  auto* rows = control<QTreeWidget>(volumes, 1031);
  rows->setCurrentItem(rows->topLevelItem(rowOf(rows, "FAT32")));
  click(volumes, 1046);
  // Kept: the page stays, its status line says what to check, and the long line does not
  // widen the window.
  w.person.answer = QMessageBox::No;
  click(front<ParceModeNtfsDlg>(w.window), 1053);
  auto* page = front<VolumeScanDlg>(w.window);
  ASSERT_TRUE(page);
  const int width = w.window.width();
  ASSERT_TRUE(waitFor([&] { return control<QLabel>(page, 1033)->text().startsWith("This listing looks like"); }, 20000));
  QCoreApplication::processEvents();
  EXPECT_EQ(w.window.width(), width);
  screenshot(&w.window, "VolumeScanDlg-warning");
  // Taken: back to the array settings.
  click(page, 1057);
  w.person.answer = QMessageBox::Yes;
  click(front<ParceModeNtfsDlg>(w.window), 1053);
  ASSERT_TRUE(waitFor([&] { return w.window.current() == setup; }, 20000));
  EXPECT_TRUE(std::any_of(w.person.said.begin(), w.person.said.end(), [](const QString& s) {
    return s.startsWith("This listing looks like wrong array settings: ") && s.contains("stripe size");
  }));
  EXPECT_FALSE(w.person.saw("Scanning processing done.Select save button to save the data."));
}

TEST(BrowsePage, StopDuringAParseAndDuringASave) {
  test::ScratchDir dir;
  {
    // Deep mode over a large empty volume runs long enough to be stopped.
    const std::string big = dir.file("big.img");
    { std::ofstream(big).close(); }
    fs::resize_file(big, std::uint64_t{32} << 30);
    Wizard w;
    PopulateDriveDlg* volumes = toVolumes(w, {big}, 0);
    ASSERT_TRUE(volumes);
    click(volumes, 1160);
    control<SectorSpinBox>(volumes, 1149)->setText(QString::number((std::int64_t{32} << 21) - 1));
    control<QComboBox>(volumes, 1152)->setCurrentText("NTFS");
    click(volumes, 1046);
    auto* mode = front<ParceModeNtfsDlg>(w.window);
    ASSERT_TRUE(mode);
    click(mode, 1049);
    click(mode, 1053);
    auto* page = front<VolumeScanDlg>(w.window);
    ASSERT_TRUE(page);
    EXPECT_FALSE(control<QPushButton>(page, 1057)->isEnabled());
    auto* bar = control<QProgressBar>(page, 1055);
    ASSERT_TRUE(waitFor([&] { return bar->value() > 0; }));
    EXPECT_FALSE(control<QPushButton>(page, 1269)->isEnabled());  // no Save before the parse ends
    click(page, 1059);
    ASSERT_TRUE(waitFor([&] { return !page->busy(); }, 20000));
    EXPECT_TRUE(control<QPushButton>(page, 1057)->isEnabled());
    EXPECT_LT(bar->value(), 1000);
  }
  {
    Wizard w;
    w.person.answer = QMessageBox::Yes;
    VolumeScanDlg* page = browse(w, toVolumes(w, {fixture("ntfs_many.img")}, 0), "NTFS");
    ASSERT_TRUE(page && page->model());
    fs::create_directory(dir.path() / "out");
    chooseOutput(w, page, dir.path() / "out");
    page->model()->setData(page->model()->index(0, 0), Qt::Checked, Qt::CheckStateRole);
    click(page, 1269);
    click(page, 1060);
    ASSERT_TRUE(waitFor([&] { return page->job().waiting() || !page->job().running(); }));
    ASSERT_TRUE(page->job().running()) << "the save ended before it could be paused";
    EXPECT_EQ(control<QLabel>(page, 1033)->text(), "Pause button pressed");
    click(page, 1059);
    ASSERT_TRUE(waitFor([&] { return control<QLabel>(page, 1033)->text().startsWith("stopped: saved "); }));
    std::int64_t total = 0;
    for (QString s : w.person.said)
      if (s.startsWith("number of files found inside this folder = ")) total = s.section(' ', 8, 8).toLongLong();
    EXPECT_GT(total, 1000);
    EXPECT_LT(page->lastSave().files, total);
    // Over the total the question gave, and no "work done" for work stopped half way.
    EXPECT_EQ(control<QLabel>(page, 1033)->text(),
              QStringLiteral("stopped: saved %1 of %2 files").arg(page->lastSave().written).arg(total));
    EXPECT_FALSE(w.person.saw("work done"));
    EXPECT_EQ(static_cast<std::int64_t>(filesUnder(dir.path() / "out").size()), page->lastSave().files);
    const std::int64_t before = page->lastSave().written;

    // Resumed: what the stopped save wrote is left alone, the rest written, and the report
    // has a line for every file; the folder is then what `quarnel save` writes.
    page->findChild<QCheckBox*>("skipExisting")->setChecked(true);
    page->findChild<QCheckBox*>("saveReport")->setChecked(true);
    click(page, 1269);
    ASSERT_TRUE(waitFor([&] { return control<QLabel>(page, 1033)->text().startsWith("saved "); }, 60000));
    EXPECT_EQ(page->lastSave().existing, before);
    EXPECT_EQ(page->lastSave().written + page->lastSave().existing + page->lastSave().skipped, total);
    EXPECT_TRUE(page->findChild<QPushButton*>("openOutput")->isEnabled());
    std::ifstream report(dir.file("out") + "/quarnel-save-report.tsv");
    std::int64_t lines = 0;
    std::map<std::string, int> statuses;
    for (std::string line; std::getline(report, line);) {
      ++lines;
      ++statuses[test::splitTabs(line).at(5)];
    }
    EXPECT_EQ(lines, total + 1);  // and its header
    EXPECT_EQ(statuses["existing"], before);
    fs::remove(dir.file("out") + "/quarnel-save-report.tsv");
    const test::RunResult cli = test::runQuarnel(
        {"save", "-m", fixture("ntfs_many.img"), "-v", "0", "--out", dir.file("cli")});
    ASSERT_EQ(cli.status, 0) << cli.err;
    EXPECT_EQ(filesUnder(dir.path() / "out"), filesUnder(dir.path() / "cli"));
  }
}

TEST(AdvancedRoad, Fat32WithItsBootSectorsWiped) {
  test::ScratchDir dir;
  const std::string image = dir.file("wiped.img");
  fs::copy_file(fixture("fat_fat32.img"), image);
  {
    std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
    const std::vector<char> zeros(512, 0);
    for (int sector : {0, 6}) {
      f.seekp(sector * 512);
      f.write(zeros.data(), 512);
    }
  }
  const std::int64_t sectors = static_cast<std::int64_t>(fs::file_size(image) / 512);
  Wizard w;
  PopulateDriveDlg* volumes = toVolumes(w, {image}, 0);
  ASSERT_TRUE(volumes);
  EXPECT_EQ(control<QTreeWidget>(volumes, 1031)->topLevelItemCount(), 0);
  click(volumes, 1160);
  EXPECT_TRUE(control<QCheckBox>(volumes, 1131)->isChecked());
  control<SectorSpinBox>(volumes, 1149)->setText(QString::number(sectors - 1));
  control<QComboBox>(volumes, 1152)->setCurrentText("FAT32");
  click(volumes, 1046);
  auto* mode = front<ParceModeNtfsDlg>(w.window);
  ASSERT_TRUE(mode);
  EXPECT_FALSE(control<QRadioButton>(mode, 1049)->isVisible());
  click(mode, 1048);
  click(mode, 1053);
  auto* advanced = front<advanceOptions>(w.window);
  ASSERT_TRUE(advanced);
  auto* candidates = control<QComboBox>(advanced, 1063);
  ASSERT_TRUE(waitFor([&] { return control<QPushButton>(advanced, 1067)->isEnabled(); }));
  ASSERT_GT(candidates->count(), 0);
  EXPECT_EQ(candidates->itemText(0), "FAT32_ENTRY:0");
  EXPECT_TRUE(w.person.saw(QStringLiteral("Number of FAT32-ENTRY found = %1 . Please "
                                          "select the choice from combo box "
                                          "and click Next button to proceed.")
                               .arg(candidates->count())));
  const QString cluster = control<QComboBox>(advanced, 1069)->currentText();
  EXPECT_FALSE(control<QComboBox>(advanced, 1077)->isVisible());
  screenshot(advanced);
  click(advanced, 1067);
  auto* page = front<VolumeScanDlg>(w.window);
  ASSERT_TRUE(page);
  ASSERT_TRUE(waitFor([&] { return !page->busy(); }));
  ASSERT_TRUE(page->model());
  std::multiset<std::string> shown, listed;
  std::function<void(const QModelIndex&, const std::string&)> walk = [&](const QModelIndex& p, const std::string& at) {
    for (int r = 0; r < page->model()->rowCount(p); ++r) {
      const QModelIndex i = page->model()->index(r, 0, p);
      const std::string path = at + "/" + page->model()->data(i).toString().toStdString();
      shown.insert(path);
      walk(i, path);
    }
  };
  walk(page->model()->index(0, 0), "");
  const test::RunResult r = test::runQuarnel({"ls", "-m", image, "--start", "0", "--fs", "fat32", "--size",
                                              std::to_string(sectors / 2048), "--mode", "advanced", "--candidate", "0",
                                              "--cluster-sectors", cluster.toStdString(), "-r", "--format", "tsv"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const auto& [path, f] : test::listingByPath(r.out)) listed.insert(path);
  EXPECT_EQ(shown, listed);
  EXPECT_TRUE(listed.count("/ORPHAN ENTRY/notes.txt"));
}

TEST(RawRoad, CarvesTheFixtureAndUsesADefinitionFromTheEditor) {
  test::ScratchDir dir;
  Wizard w;
  w.person.answer = QMessageBox::Yes;
  PopulateDriveDlg* volumes = toVolumes(w, {fixture("carve_image.img")}, 0);
  ASSERT_TRUE(volumes);
  click(volumes, 1160);
  // A custom volume is at first the whole disk; its size column follows the end typed.
  auto* volumeRows = control<QTreeWidget>(volumes, 1031);
  const auto diskSectors = static_cast<qlonglong>(fs::file_size(fixture("carve_image.img")) / 512);
  EXPECT_EQ(control<SectorSpinBox>(volumes, 1149)->text().toLongLong(), diskSectors - 1);
  EXPECT_EQ(volumeRows->currentItem()->text(2).simplified(), "16");
  control<SectorSpinBox>(volumes, 1149)->setText("16383");
  EXPECT_EQ(volumeRows->currentItem()->text(2).simplified(), "8");
  control<SectorSpinBox>(volumes, 1149)->setText("32767");
  control<QComboBox>(volumes, 1152)->setCurrentText("RAW");
  click(volumes, 1046);
  auto* raw = front<RawRecoveryDialog>(w.window);
  ASSERT_TRUE(raw);
  EXPECT_TRUE(control<QCheckBox>(raw, 1255)->isChecked());
  click(raw, 1238);
  ASSERT_TRUE(
      waitFor([&] { return control<QLabel>(raw, 1329)->text() == "Processing done" && !raw->job().running(); }));
  EXPECT_TRUE(w.person.saw("done.."));
  EXPECT_EQ(control<QProgressBar>(raw, 1027)->value(), 1000);  // the carve's progress reached the bar
  auto* tree = control<QTreeWidget>(raw, 1251);
  ASSERT_EQ(tree->topLevelItemCount(), 1);
  QTreeWidgetItem* root = tree->topLevelItem(0);
  EXPECT_EQ(root->text(0), "RAW RECOVERY ");
  ASSERT_GT(root->childCount(), 0);
  tree->setCurrentItem(root->child(0));
  EXPECT_EQ(control<QListWidget>(raw, 1281)->count(), root->child(0)->childCount());
  EXPECT_TRUE(root->child(0)->child(0)->text(1).endsWith("B")) << "each find with its size";
  // A find's first bytes in the preview: a picture where Qt reads one, else text or hex.
  QTreeWidgetItem* find = nullptr;
  for (int c = 0; c < root->childCount() && !find; ++c)
    if (root->child(c)->text(0).startsWith("Images")) find = root->child(c)->child(0);
  ASSERT_TRUE(find);
  tree->setCurrentItem(find);
  auto* findPreview = raw->findChild<QWidget*>("findPreview");
  ASSERT_TRUE(findPreview);
  EXPECT_TRUE(findPreview->findChild<QLabel*>("previewTitle")->text().contains(find->text(0)));
  EXPECT_FALSE(findPreview->findChild<QLabel*>("previewPicture")->pixmap().isNull()) << find->text(0).toStdString();

  // Nothing checked, no save; all checked, the finds as `carve` writes them.
  click(raw, 1252);
  EXPECT_TRUE(w.person.saw("Please Select item from tree to save"));
  root->setCheckState(0, Qt::Checked);
  fs::create_directory(dir.path() / "mine");
  chooseOutput(w, raw, dir.path() / "mine", "id1239");
  click(raw, 1252);
  ASSERT_TRUE(waitFor([&] { return control<QLabel>(raw, 1329)->text().startsWith("saved "); }));
  const test::RunResult r = test::runQuarnel({"carve", "-m", fixture("carve_image.img"), "--start", "0", "--fs", "raw",
                                              "--size", "16", "--out", (dir.path() / "cli").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto saved = filesUnder(dir.path() / "mine", false);
  EXPECT_EQ(saved, filesUnder(dir.path() / "cli", false));
  // Each find is listed by the name it is saved under.
  for (int c = 0; c < root->childCount(); ++c)
    for (int i = 0; i < root->child(c)->childCount(); ++i) {
      const std::string category = root->child(c)->text(0).section(" (", 0, 0).toStdString();
      EXPECT_TRUE(saved.count(category + "/" + root->child(c)->child(i)->text(0).toStdString()))
          << root->child(c)->child(i)->text(0).toStdString();
    }
  screenshot(raw);

  // The editor appends a definition of our own; the carver then finds by it
  // alone.
  const std::string defs = dir.file("mine.sig");
  // Worked on from a timer of its own: the person's timer does not fire inside
  // itself, and the editor opens a file dialog and boxes of its own.
  w.person.onDialog = [&](QWidget* shown) {
    if (shown->objectName() != "RawSettingDlg") return;
    QTimer::singleShot(0, shown, [&, editor = shown] {
      w.person.files.push_back(QString::fromStdString(defs));
      editor->findChild<QPushButton*>(idName(1229))->click();
      editor->findChild<QLineEdit*>(idName(1292))->setText("qpdf");
      editor->findChild<QLineEdit*>(idName(1293))->setText("0x25,0x50,0x44,0x46,0x2D");
      editor->findChild<QLineEdit*>(idName(1299))->setText("4096");
      editor->findChild<QLineEdit*>(idName(1300))->setText("Mine");
      editor->findChild<QPushButton*>(idName(1269))->click();
      screenshot(editor);
      editor->findChild<QPushButton*>(idName(1))->click();
    });
  };
  click(raw, 1282);
  EXPECT_TRUE(w.person.saw("everything initialized well....."));
  EXPECT_EQ(control<QLineEdit>(raw, 1304)->text().toStdString(), defs);
  EXPECT_EQ(fs::file_size(defs), 171u);
  // Parse again on the same page with the shipped definitions left out: only ours carve.
  control<QLineEdit>(raw, 1304)->setText(QString::fromStdString(defs));
  control<QCheckBox>(raw, 1255)->setChecked(false);
  click(raw, 1238);
  ASSERT_TRUE(
      waitFor([&] { return control<QLabel>(raw, 1329)->text() == "Processing done" && !raw->job().running(); }));
  ASSERT_EQ(tree->topLevelItemCount(), 1);
  root = tree->topLevelItem(0);
  ASSERT_EQ(root->childCount(), 1);
  const test::RunResult mine =
      test::runQuarnel({"carve", "-m", fixture("carve_image.img"), "--start", "0", "--fs", "raw", "--size", "16",
                        "--no-default", "--signatures", defs, "--out", (dir.path() / "cli-mine").string()});
  ASSERT_EQ(mine.status, 0) << mine.err;
  const auto cliFinds = filesUnder(dir.path() / "cli-mine");
  EXPECT_GE(cliFinds.size(), 2u);
  EXPECT_EQ(root->child(0)->text(0), QStringLiteral("Mine (%1)").arg(cliFinds.size()));
  EXPECT_EQ(root->child(0)->childCount(), static_cast<int>(cliFinds.size()));
}

}  // namespace
}  // namespace quarnel::gui

namespace quarnel::gui {
namespace {

// The list's sorting and filter: each column orders by its value (folders first, sizes as
// numbers), and the filter row narrows the rows as app::ListFilter says. Once small under Qt's
// model tester, once on a folder of 100,000 files.
void sortAndFilter(int files, bool tested) {
  SCOPED_TRACE(files);
  test::MemoryView v;
  const EntryId dir = v.add(0, "big", true);
  v.add(dir, "zz sub", true);
  for (int i = 0; i < files; ++i) {
    const std::string name =
        QStringLiteral("file%1.%2").arg(i, 6, 10, QChar('0')).arg(i % 10 == 0 ? "JPG" : "txt").toStdString();
    const EntryId f = v.add(dir, name, false, std::string(static_cast<std::size_t>((i * 7919) % 1000), 'x'));
    if (i % 3 == 0) v.node(f).deleted = true;
  }
  const auto store = EntryStore::build(v, test::noStop());
  app::CheckTree checks(*store);
  EntryTreeModel tree(*store, checks, "volume");
  EntryListModel list(*store, tree, checks);
  EntryListProxy proxy(*store, list, tree);
  std::unique_ptr<QAbstractItemModelTester> tester;
  if (tested) tester = std::make_unique<QAbstractItemModelTester>(&proxy);
  std::vector<EntryListModel::Row> rows;
  for (std::uint32_t c : store->childIds(1)) rows.push_back({static_cast<EntryId>(c), {}});
  list.setRows(rows);
  ASSERT_EQ(proxy.rowCount(), files + 1);
  EXPECT_EQ(proxy.entry(proxy.index(0, 0)), rows[0].entry) << "no column chosen: the list's own order";

  proxy.sort(4, Qt::AscendingOrder);
  std::uint64_t last = 0;
  EXPECT_TRUE(store->isFolder(proxy.entry(proxy.index(0, 0))));
  for (int r = 1; r < proxy.rowCount(); ++r) {
    const std::uint64_t size = store->size(proxy.entry(proxy.index(r, 0)));
    ASSERT_LE(last, size) << r;
    last = size;
  }
  proxy.sort(0, Qt::AscendingOrder);
  EXPECT_EQ(store->name(proxy.entry(proxy.index(0, 0))), "zz sub");  // folders first
  EXPECT_EQ(store->name(proxy.entry(proxy.index(1, 0))), "file000000.JPG");
  proxy.sort(0, Qt::DescendingOrder);
  EXPECT_EQ(store->name(proxy.entry(proxy.index(0, 0))), QStringLiteral("file%1.txt").arg(files - 1, 6, 10, QChar('0')).toStdString());

  app::ListFilter f;
  f.glob = "FILE0000*.jpg";  // file000000 .. file000099, every tenth a JPG
  proxy.setFilter(f);
  EXPECT_EQ(proxy.rowCount(), std::min(files, 100) / 10);
  f = {};
  f.group = app::KindGroup::Pictures;
  f.which = app::Liveness::Deleted;
  proxy.setFilter(f);
  EXPECT_EQ(proxy.rowCount(), (files + 29) / 30);  // every 30th is a deleted JPG
  proxy.setFilter({});
  EXPECT_EQ(proxy.rowCount(), files + 1);
}

TEST(BrowseList, SortsAndFilters) {
  sortAndFilter(1000, true);
  sortAndFilter(100000, false);
}

}  // namespace
}  // namespace quarnel::gui

namespace quarnel::gui {
namespace {

// Every file system of the fixtures, end to end in the window: its volume chosen on the list,
// parsed, the volume item checked, saved, and the files the same as `quarnel save` writes.
struct EveryKind {
  const char* name;
  const char* image;
  const char* fileSystem;  // as the volume list shows it
  int volume;              // for the command line
};

class EveryFileSystem : public ::testing::TestWithParam<EveryKind> {};

TEST_P(EveryFileSystem, SavedInTheWindowAsTheCommandLineSaves) {
  const EveryKind& k = GetParam();
  Wizard w;
  w.person.answer = QMessageBox::Yes;
  VolumeScanDlg* page = browse(w, toVolumes(w, {fixture(k.image)}, 0), k.fileSystem);
  ASSERT_TRUE(page && page->model());
  test::ScratchDir out, cliOut;
  chooseOutput(w, page, out.path());
  page->model()->setData(page->model()->index(0, 0), Qt::Checked, Qt::CheckStateRole);
  click(page, 1269);
  ASSERT_TRUE(waitFor([&] { return control<QLabel>(page, 1033)->text().startsWith("saved "); }));
  const test::RunResult r = test::runQuarnel(
      {"save", "-m", fixture(k.image), "-v", std::to_string(k.volume), "--out", cliOut.path().string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto saved = filesUnder(out.path());
  EXPECT_FALSE(saved.empty());
  EXPECT_EQ(saved, filesUnder(cliOut.path()));
}

INSTANTIATE_TEST_SUITE_P(Kinds, EveryFileSystem,
                         ::testing::Values(EveryKind{"fat16", "disk_mbr.img", "FAT16", 1},
                                           EveryKind{"exfat", "disk_mbr.img", "FAT64", 2},
                                           EveryKind{"ext4", "disk_mbr.img", "extX", 4},
                                           EveryKind{"hfs", "disk_gpt.img", "HFS+", 4}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quarnel::gui
