// The scan-mode, volume list and recovery-mode pages.
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QTimer>

#include "app/assembly_check.h"
#include "gui/browse_pages.h"
#include "gui/pages.h"
#include "gui/raw_pages.h"

namespace quarnel::gui {
namespace {

// The validator accepts only the digits 0 to 9, and also the empty string, so callers must still
// handle an empty field; it is parented to the edit, so it is deleted along with it.
QLineEdit* digitsEdit(int id, const QString& text) {
  auto* edit = named(new QLineEdit(text), id);
  edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
  return edit;
}

// QString::fromStdString reads the bytes as UTF-8, so messages and record fields coming from the
// std::string layer keep any non-ASCII text.
QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// ---- Scan mode --------------------------------------------------------------------------

DriveParsingModes::DriveParsingModes(QuarnelWindow& window) : WizardPage(window) {
  setObjectName("DriveParsingModes");
  auto* drive = new QHBoxLayout;
  drive->addWidget(new QLabel(tr("Currently Selected Drive :")));
  auto* driveText = named(new QLabel(app::kDriveText), 1263);
  drive->addWidget(driveText);
  drive->addStretch();
  body()->addLayout(drive);
  auto* diskInfo = new QLabel;
  diskInfo->setObjectName("diskInfo");
  diskInfo->setWordWrap(true);
  body()->addWidget(diskInfo);

  auto* box = new QGroupBox(tr("How are the volumes to be found?"));
  auto* grid = new QGridLayout(box);
  standard_ = named(new QRadioButton(tr("Standard Scan")), 1047);
  advance_ = named(new QRadioButton(tr("Advance Scan")), 1323);
  standard_->setToolTip(tr("Read the partition tables (MBR with its extended partitions, or GPT)"));
  advance_->setToolTip(tr("Search the disk for the boot sectors of NTFS, FAT, exFAT and HFS+ volumes"));
  // The button group makes the two scan radios exclusive; gpt_, noSkip_ and custom_ are plain
  // check boxes outside it and can be combined freely.
  auto* group = new QButtonGroup(this);
  group->addButton(standard_);
  group->addButton(advance_);
  gpt_ = named(new QCheckBox(tr("GPT format")), 1253);
  noSkip_ = named(new QCheckBox(tr("Do not Skip Volume Size While Parsing in Advance  Scan ")), 1144);
  custom_ = named(new QCheckBox(tr("Custom Setting:")), 1153);
  // Both range fields start at "0" and accept digits only; app::discoveryFor in onNext decides
  // what the texts mean.
  start_ = digitsEdit(1157, "0");
  end_ = digitsEdit(1158, "0");
  startLabel_ = new QLabel(tr("Starting Sector:"));
  endLabel_ = new QLabel(tr("Ending Sector:"));
  grid->addWidget(standard_, 0, 0);
  grid->addWidget(gpt_, 1, 1);
  grid->addWidget(new QLabel(tr("* Check If Partition type is GPT")), 1, 2);
  grid->addWidget(advance_, 2, 0);
  grid->addWidget(noSkip_, 3, 1, 1, 2);
  grid->addWidget(custom_, 4, 1);
  grid->addWidget(startLabel_, 5, 1);
  grid->addWidget(start_, 5, 2);
  grid->addWidget(endLabel_, 6, 1);
  grid->addWidget(end_, 6, 2);
  body()->addWidget(box);
  body()->addStretch();
  addNavigation(1051, 1229);

  // Standard is checked before the toggled connections exist, so no slot runs for it;
  // updateEnabled is then called by hand to set the starting enabled state.
  standard_->setChecked(true);
  for (QAbstractButton* b : {static_cast<QAbstractButton*>(standard_), static_cast<QAbstractButton*>(advance_),
                             static_cast<QAbstractButton*>(custom_)})
    connect(b, &QAbstractButton::toggled, this, &DriveParsingModes::updateEnabled);
  updateEnabled();

  // The disk is opened here, each time the page is made, with the settings the setup page
  // shows now; the volume list says so when it cannot be.
  std::string error;
  // The checks short-circuit in order, so open is attempted only on a configured source; error is
  // filled only by open, so the other two failures leave the label empty.
  if (app().currentSource && app().currentSource->configured() && app().currentSource->open(error)) {
    const std::int64_t sectors = app().currentSource->disk().sizeSectors();
    app().currentDiskSectors = sectors;
    // Sectors are taken as 512 bytes, so 2048 of them make one MiB: 4194304 sectors show as
    // 4194304 sectors (2048 MiB), and integer division drops any partial MiB.
    QStringList lines{tr("%1 sectors (%2 MiB)").arg(sectors).arg(sectors / 2048)};
    for (const auto& w : app().currentSource->warnings()) lines << q(w);
    const app::AssemblyCheck check = app::checkAssembly(app().currentSource->disk());
    if (!check.hint.empty()) lines << q(check.hint);
    diskInfo->setText(lines.join('\n'));
  } else {
    diskInfo->setText(q(error));
  }
}

// noSkip_ and custom_ follow the Advance radio, and the sector range needs both Advance and
// Custom; for example, Advance with Custom unchecked disables the range fields but keeps Custom's
// checked state for later.
void DriveParsingModes::updateEnabled() {
  const bool scan = advance_->isChecked();
  noSkip_->setEnabled(scan);
  custom_->setEnabled(scan);
  const bool range = scan && custom_->isChecked();
  for (QWidget* w : {static_cast<QWidget*>(start_), static_cast<QWidget*>(end_), static_cast<QWidget*>(startLabel_),
                     static_cast<QWidget*>(endLabel_)})
    w->setEnabled(range);
}

// The raw field texts are handed to app::discoveryFor, which builds the settings or returns a
// message; on failure the page stays put after informing the user.
void DriveParsingModes::onNext() {
  app::ScanModeChoice choice;
  choice.standard = standard_->isChecked();
  choice.gpt = gpt_->isChecked();
  choice.noSkip = noSkip_->isChecked();
  choice.custom = custom_->isChecked();
  choice.startText = start_->text().toStdString();
  choice.endText = end_->text().toStdString();
  app::DiscoverySettings settings;
  std::string error;
  if (!app::discoveryFor(choice, settings, error)) {
    inform(this, error);
    return;
  }
  window().push(new PopulateDriveDlg(window(), settings));
}

// ---- Sector spin box --------------------------------------------------------------------

SectorSpinBox::SectorSpinBox(QWidget* parent) : QAbstractSpinBox(parent) {
  // The text starts at "0" so that stepping and stepEnabled begin from a number; each edit is
  // re-emitted as textChanged, which the volume page listens to.
  lineEdit()->setText("0");
  connect(lineEdit(), &QLineEdit::textChanged, this, &SectorSpinBox::textChanged);
  setAccelerated(true);
}

// A text that does not parse counts as 0, and the result is clamped at 0, so stepping "3" by -5
// gives "0" rather than a negative sector.
void SectorSpinBox::stepBy(int steps) {
  const qlonglong v = text().toLongLong() + steps;
  lineEdit()->setText(QString::number(v < 0 ? 0 : v));
}

// Only digits are allowed, and at most 19 of them, the width of the largest signed 64-bit value;
// an empty input is Acceptable.
QValidator::State SectorSpinBox::validate(QString& input, int&) const {
  for (QChar c : input)
    if (!c.isDigit()) return QValidator::Invalid;
  return input.size() > 19 ? QValidator::Invalid : QValidator::Acceptable;
}

// Down-stepping is offered only above 0, so at "0" or with an empty text only the up arrow works.
QAbstractSpinBox::StepEnabled SectorSpinBox::stepEnabled() const {
  return text().toLongLong() > 0 ? StepUpEnabled | StepDownEnabled : StepUpEnabled;
}

// ---- Volume list ------------------------------------------------------------------------

PopulateDriveDlg::PopulateDriveDlg(QuarnelWindow& window, const app::DiscoverySettings& settings)
    : WizardPage(window), settings_(settings), list_(settings.scan), reporter_(this) {
  setObjectName("PopulateDriveDlg");
  body()->addWidget(new QLabel(tr("Volume List:")));
  rows_ = named(new QTreeWidget, 1031);
  rows_->setHeaderLabels({tr("VOLUME"), tr("FILE_SYSTEM"), tr("VOLUME_SIZE"), tr("START_SECTOR")});
  rows_->setRootIsDecorated(false);
  rows_->setAllColumnsShowFocus(true);
  rows_->setUniformRowHeights(true);
  rows_->setColumnWidth(0, 80);
  rows_->setColumnWidth(1, 160);
  rows_->setColumnWidth(2, 100);
  body()->addWidget(rows_, 1);

  auto* listButtons = new QHBoxLayout;
  filter_ = named(new QPushButton(tr("Filter Entries")), 1229);
  filter_->setToolTip(tr("Filter volume entries."));
  addCustom_ = named(new QPushButton(tr("Add Custom Volume")), 1160);
  addCustom_->setToolTip(tr("Add Custom Volume entry."));
  listButtons->addWidget(filter_);
  listButtons->addWidget(addCustom_);
  listButtons->addStretch();
  body()->addLayout(listButtons);

  auto* customBox = new QGroupBox;
  auto* form = new QGridLayout(customBox);
  custom_ = named(new QCheckBox(tr("Custom Settings For Selected Volume ")), 1131);
  selectedText_ = named(new QLabel, 1143);
  start_ = named(new SectorSpinBox, 1146);
  end_ = named(new SectorSpinBox, 1149);
  type_ = named(new QComboBox, 1152);
  for (const auto& t : app::fileSystemTypes()) type_->addItem(q(t));
  // No type is selected until rowChosen sets the index from the chosen row.
  type_->setCurrentIndex(-1);
  form->addWidget(custom_, 0, 0, 1, 2);
  form->addWidget(new QLabel(tr("Selected Volume :")), 1, 0);
  form->addWidget(selectedText_, 1, 1);
  form->addWidget(new QLabel(tr("Start Sector:")), 2, 0);
  form->addWidget(start_, 2, 1);
  form->addWidget(new QLabel(tr("End Sector :")), 3, 0);
  form->addWidget(end_, 3, 1);
  form->addWidget(new QLabel(tr("Treat file system as:")), 4, 0);
  form->addWidget(type_, 4, 1);
  body()->addWidget(customBox);

  row_ = makeJobRow(this, 1254, 0, 0, 1034);
  body()->addLayout(row_.layout);
  status_ = named(new QLabel, 1316);
  body()->addWidget(status_);
  addNavigation(1036, 1046);

  // The custom controls stay disabled until a scan ends or the disk fails to open.
  addCustom_->setEnabled(false);
  custom_->setEnabled(false);
  setCustomEnabled(false);

  job_ = new PageJob(this, row_.bar, row_.speed);
  // The boot-sector search counts thousandths of its range of sectors.
  job_->setUnitBytes([this](int) {
    // For a boot-sector search the range ends at settings_.to, or at the disk's end when that is
    // 0; from 0 on a 2000000-sector disk, each thousandth is 2000000 × 512 / 1000 = 1024000 bytes,
    // and a table read reports no byte units.
    const std::int64_t end = settings_.to > 0 ? settings_.to : app().currentDiskSectors;
    return settings_.scan ? static_cast<double>(end - settings_.from) * 512.0 / 1000.0 : 0.0;
  });
  // What the work said before a pause took hold must not hide that it is paused.
  reporter_.onStatus = [this](const QString& t) {
    if (!job_->paused()) status_->setText(t);
  };
  reporter_.onMessage = [this](const QString& t) { inform(this, t); };
  reporter_.onNotice = [this](const QString& t) { status_->setText(t); };
  // Each find is shown as it arrives; scanEnded later rebuilds the list from found_.
  reporter_.onFound = [this](const VolumeRecord& r) {
    list_.addFound(r);
    fillRows();
  };
  // Filtering is blocked while the search runs, since finds are still being added to list_.
  reporter_.onScanRunning = [this](bool running) { filter_->setEnabled(!running); };

  connect(rows_, &QTreeWidget::itemSelectionChanged, this, &PopulateDriveDlg::rowChosen);
  connect(custom_, &QCheckBox::toggled, this, &PopulateDriveDlg::setCustomEnabled);
  connect(filter_, &QPushButton::clicked, this, [this] {
    list_.filter();
    fillRows();
  });
  connect(addCustom_, &QPushButton::clicked, this, [this] {
    // addCustom returns the new row's index; selecting it in fillRows fires rowChosen, which fills
    // the start and end fields.
    const int row = list_.addCustom(app().currentDiskSectors);
    custom_->setEnabled(true);
    custom_->setChecked(true);
    fillRows(row);  // the selection fills start and end: the whole disk
  });
  // The size column follows the start and end being typed.
  for (SectorSpinBox* edit : {start_, end_}) connect(edit, &SectorSpinBox::textChanged, this, &PopulateDriveDlg::showCustomSize);
  connect(custom_, &QCheckBox::toggled, this, &PopulateDriveDlg::showCustomSize);
  connectJobRow(row_, *job_, status_, {});
  // A stopped scan gives back the Back button that startScan disabled for boot-sector searches.
  connect(row_.stop, &QPushButton::clicked, this, [this] { backButton()->setEnabled(true); });
  // The scan starts from the event loop, after the constructor has returned and the page has been
  // pushed, not during construction.
  QTimer::singleShot(0, this, &PopulateDriveDlg::startScan);
}

// The job's callbacks capture this, so the job is finished before the page's members are
// destroyed.
PopulateDriveDlg::~PopulateDriveDlg() { job_->finish(); }

void PopulateDriveDlg::setCustomEnabled(bool on) {
  for (QWidget* w : {static_cast<QWidget*>(selectedText_), static_cast<QWidget*>(start_),
                     static_cast<QWidget*>(end_), static_cast<QWidget*>(type_)})
    w->setEnabled(on);
}

// Without a session nothing is scanned and the buttons stay disabled; on an open failure Add
// Custom and Filter are enabled so the user can still enter a volume by hand.
void PopulateDriveDlg::startScan() {
  if (!app().currentSource) {
    inform(this, app::kInformationLost);
    return;
  }
  std::string error;
  if (!app().currentSource->configured() || !app().currentSource->open(error)) {
    status_->setText(q(error));
    inform(this, app::kFileNotOpened);
    addCustom_->setEnabled(true);
    filter_->setEnabled(true);
    row_.setVisible(false);
    return;
  }
  // The size is read again here, because the disk may differ from the one DriveParsingModes
  // measured.
  app().currentDiskSectors = app().currentSource->disk().sizeSectors();
  list_.clear();
  fillRows();
  // Only a boot-sector search locks navigation; a partition-table read leaves Next and Back as
  // they are until it ends.
  if (settings_.scan) {
    nextButton()->setEnabled(false);
    backButton()->setEnabled(false);
  }
  // The job reports through reporter_ and collects its records in found_, which scanEnded reads.
  app::RecoverySession* session = app().currentSource.get();
  job_->start([this, session](JobControl& job) { return session->scanJob(settings_, reporter_, job, found_); },
              [this](const Status& r) { scanEnded(r); });
}

// After a search, the live list is replaced by the records in found_, re-added one by one; after a
// table read, found_ becomes the list as a whole.
void PopulateDriveDlg::scanEnded(const Status&) {
  if (settings_.scan) {
    // The final list, numbered as `quarnel volumes --scan` numbers it, newest find on top.
    list_.clear();
    for (const auto& r : found_) list_.addFound(r);
    fillRows();
    backButton()->setEnabled(true);
    status_->setText(app::kScannedPartitions);
    inform(this, app::kPopulated);
  } else {
    list_.setRecords(found_);
    fillRows();
  }
  status_->setText(app::kFinishedScanning);
  // A custom setting needs a row to apply to, so it stays off when nothing was found.
  custom_->setEnabled(!list_.records().empty());
  addCustom_->setEnabled(true);
  filter_->setEnabled(true);
  nextButton()->setEnabled(true);
  row_.setVisible(false);
  status_->setText(app::kSelectVolume);
}

// The tree is rebuilt from list_.rows() each time; a select index outside the rows leaves no
// current item, so rowChosen does not run.
void PopulateDriveDlg::fillRows(int select) {
  rows_->clear();
  for (const VolumeRecord& r : list_.rows())
    new QTreeWidgetItem(rows_, {q(r.volumeIndex), q(r.fileSystem), q(volumeSizeText(r)), QString::number(r.startSector)});
  if (select >= 0 && select < rows_->topLevelItemCount()) rows_->setCurrentItem(rows_->topLevelItem(select));
}

// Clearing the tree can leave no current item, and then the custom fields keep their old values.
void PopulateDriveDlg::rowChosen() {
  QTreeWidgetItem* item = rows_->currentItem();
  if (!item) return;
  const app::VolumeList::Selection s = list_.select(rows_->indexOfTopLevelItem(item));
  selectedText_->setText(q(s.volumeText));
  start_->setText(q(s.startText));
  end_->setText(q(s.endText));
  type_->setCurrentIndex(s.typeIndex);  // none for a kind the box does not name
}

// The texts are passed on unparsed; list_ decides what they mean when computing sizes and the next
// step.
app::VolumeList::Custom PopulateDriveDlg::customSettings() const {
  app::VolumeList::Custom custom;
  custom.on = custom_->isChecked();
  custom.startText = start_->text().toStdString();
  custom.endText = end_->text().toStdString();
  custom.typeIndex = type_->currentIndex();
  return custom;
}

// Only column 2 of the current row changes, and the next fillRows call rewrites it from list_.
void PopulateDriveDlg::showCustomSize() {
  QTreeWidgetItem* item = rows_->currentItem();
  if (!item) return;
  item->setText(2, q(list_.sizeTextFor(rows_->indexOfTopLevelItem(item), customSettings())));
}

// The scan is finished before the page is left, because its callbacks write into this page.
void PopulateDriveDlg::onBack() {
  job_->finish();
  WizardPage::onBack();
}

void PopulateDriveDlg::onNext() {
  QTreeWidgetItem* item = rows_->currentItem();
  // A current item that is no longer selected counts as no row (-1), and list_.next decides what
  // that means.
  const int row = item && item->isSelected() ? rows_->indexOfTopLevelItem(item) : -1;
  const app::VolumeList::Custom custom = customSettings();
  VolumeRecord chosen;
  std::string message;
  // list_.next decides whether to stay with a message, carve the volume by signatures, or go to
  // the recovery-mode page.
  switch (list_.next(row, custom, chosen, message)) {
    case app::VolumeList::Next::Stay:
      inform(this, message);
      return;
    case app::VolumeList::Next::Raw:
      window().push(new RawRecoveryDialog(window(), chosen));
      return;
    case app::VolumeList::Next::Recovery:
      window().push(new ParceModeNtfsDlg(window(), chosen));
      return;
  }
}

// ---- Recovery mode ----------------------------------------------------------------------

ParceModeNtfsDlg::ParceModeNtfsDlg(QuarnelWindow& window, const VolumeRecord& record)
    : WizardPage(window), record_(record), choice_(record.kind) {
  setObjectName("ParceModeNtfsDlg");
  // The three-string arg overload fills %1 to %3 in one pass, and the second arg fills %4 with the
  // start sector.
  auto* volume = new QLabel(tr("Volume %1: %2, %3, from sector %4")
                                .arg(q(record.volumeIndex), q(record.fileSystem), q(volumeSizeText(record)))
                                .arg(record.startSector));
  volume->setObjectName("volume");
  body()->addWidget(volume);
  auto* box = named(new QGroupBox(tr("Select Recovery Mode:")), 1050);
  auto* grid = new QGridLayout(box);
  standard_ = named(new QRadioButton(tr("Standard")), 1047);
  advanced_ = named(new QRadioButton(tr("Advanced")), 1048);
  deep_ = named(new QRadioButton(tr("Deep")), 1049);
  standard_->setToolTip(tr("From the file system's own structures"));
  advanced_->setToolTip(tr("From table candidates searched on the volume (damaged or formatted volumes)"));
  deep_->setToolTip(tr("By scanning the volume for records"));
  auto* group = new QButtonGroup(this);
  for (QRadioButton* b : {standard_, advanced_, deep_}) group->addButton(b);
  maxLabel_ = named(new QLabel(tr("Please Enter Max File Systems to Find :")), 1128);
  max_ = digitsEdit(1129, "3");
  max_->setMaximumWidth(80);
  maxNote_ = named(new QLabel(tr("( By  Default  it's  = 3 )")), 1130);
  formatted_ = named(new QCheckBox(tr("Is Drive Formated..?")), 1255);
  grid->addWidget(standard_, 0, 0);
  grid->addWidget(advanced_, 1, 0);
  grid->addWidget(deep_, 2, 0);
  grid->addWidget(maxLabel_, 3, 0);
  grid->addWidget(max_, 3, 1);
  grid->addWidget(maxNote_, 3, 2);
  grid->addWidget(formatted_, 4, 0);
  body()->addWidget(box);
  body()->addStretch();
  addNavigation(1051, 1053);

  // choice_, built from the record's kind, decides which of the advanced and deep modes this
  // volume offers.
  advanced_->setVisible(choice_.advancedOffered());
  deep_->setVisible(choice_.deepOffered());
  connect(standard_, &QRadioButton::clicked, this, [this] { setMode(RecoveryMode::Standard); });
  connect(advanced_, &QRadioButton::clicked, this, [this] { setMode(RecoveryMode::Advanced); });
  connect(deep_, &QRadioButton::clicked, this, [this] { setMode(RecoveryMode::Deep); });
  connect(formatted_, &QCheckBox::toggled, this, [this](bool on) { choice_.setFormatted(on); });
  // Starting in Standard also sets the formatted and maximum controls through setMode.
  setMode(RecoveryMode::Standard);
}

// The choice is updated first, and then the radios and dependent controls are made to match it, so
// a call from code and a click end in the same state.
void ParceModeNtfsDlg::setMode(RecoveryMode mode) {
  if (mode == RecoveryMode::Standard) choice_.chooseStandard();
  if (mode == RecoveryMode::Advanced) choice_.chooseAdvanced();
  if (mode == RecoveryMode::Deep) choice_.chooseDeep();
  standard_->setChecked(mode == RecoveryMode::Standard);
  advanced_->setChecked(mode == RecoveryMode::Advanced);
  deep_->setChecked(mode == RecoveryMode::Deep);
  // The blocker keeps the reset below from reaching choice_.setFormatted, so choice_ keeps what
  // the choose call set; the blocker lasts until the function returns.
  const QSignalBlocker quiet(formatted_);
  formatted_->setChecked(false);
  formatted_->setVisible(choice_.formattedShown());
  for (QWidget* w : {static_cast<QWidget*>(maxLabel_), static_cast<QWidget*>(max_), static_cast<QWidget*>(maxNote_)})
    w->setVisible(choice_.maximumShown());
}

// The maximum falls back to 3 when the text is empty, zero or too large for an int: "0", "" and
// "99999999999" all give 3.
app::RecoveryTarget ParceModeNtfsDlg::target() const {
  app::RecoveryTarget t;
  t.record = record_;
  t.options.mode = choice_.mode();
  t.options.formatted = choice_.formatted();
  bool ok = false;
  const int max = max_->text().toInt(&ok);
  t.maxCandidates = ok && max > 0 ? max : 3;
  return t;
}

// Advanced mode goes through an options page first; Standard and Deep go straight to the volume
// scan.
void ParceModeNtfsDlg::onNext() {
  if (choice_.mode() == RecoveryMode::Advanced) {
    window().push(new advanceOptions(window(), target()));
    return;
  }
  window().push(new VolumeScanDlg(window(), target()));
}

}  // namespace quarnel::gui
