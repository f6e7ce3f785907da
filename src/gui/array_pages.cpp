// The first two pages: the member kind, and the array setup with its live picture.
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "gui/array_map_widget.h"
#include "gui/pages.h"
#include "platform/block_devices.h"
#include "storage/file_read_seek_raid.h"

namespace quarnel::gui {
namespace {

// Sectors are counted as 512 bytes. For example, 2,097,152 sectors are exactly 1 GiB and print as
// "1.00 GiB", while anything below 1 GiB prints in MiB.
QString sizeText(std::int64_t sectors) {
  const double bytes = static_cast<double>(sectors) * 512.0;
  if (bytes >= 1024.0 * 1024 * 1024) return QString::asprintf("%.2f GiB", bytes / (1024.0 * 1024 * 1024));
  return QString::asprintf("%.2f MiB", bytes / (1024.0 * 1024));
}

// Shared setup for both member lists: flat rows with no tree decoration, focus across whole rows,
// and uniform row heights.
QTreeWidget* listWidget(int id, const QStringList& columns) {
  auto* list = named(new QTreeWidget, id);
  list->setHeaderLabels(columns);
  list->setRootIsDecorated(false);
  list->setAllColumnsShowFocus(true);
  list->setUniformRowHeights(true);
  list->header()->setStretchLastSection(true);
  return list;
}

}  // namespace

// The first page only chooses whether the members are drives or VHD files, and hands that choice
// to the setup page. Hard disks starts checked.
RaidOptionDialog::RaidOptionDialog(QuarnelWindow& window) : WizardPage(window) {
  setObjectName("RaidOptionDialog");
  auto* box = new QGroupBox(tr("What are the members of the array?"));
  auto* layout = new QVBoxLayout(box);
  hdd_ = named(new QRadioButton(tr("RAID-HDD ")), 1089);
  vhd_ = named(new QRadioButton(tr("RAID-VHD")), 1090);
  hdd_->setToolTip(tr("Hard disks, or raw images of them"));
  vhd_->setToolTip(tr("Dynamic or fixed VHD files holding the members"));
  auto* group = new QButtonGroup(this);
  group->addButton(hdd_);
  group->addButton(vhd_);
  hdd_->setChecked(true);
  layout->addWidget(hdd_);
  layout->addWidget(vhd_);
  body()->addStretch();
  body()->addWidget(box);
  body()->addStretch();
  addNavigation(0, 1053);
}

void RaidOptionDialog::onNext() {
  // This guard catches the case where neither button is checked; on refusal the page stays.
  if (!hdd_->isChecked() && !vhd_->isChecked()) {
    inform(this, QStringLiteral("select a radio button.."));
    return;
  }
  window().push(new RaidHardDisksDlg(window(), hdd_->isChecked() ? app::MemberSource::HardDisks
                                                                  : app::MemberSource::VhdFiles));
}

// Calls app().newArray() each time the page is built. Every control edits setup_ and then calls
// refresh, which redraws the lists, the level and layout boxes, the map and the caption from
// setup_ alone.
RaidHardDisksDlg::RaidHardDisksDlg(QuarnelWindow& window, app::MemberSource source)
    : WizardPage(window), setup_(source) {
  setObjectName("RaidHardDisksDlg");
  app().newArray();
  const bool vhd = source == app::MemberSource::VhdFiles;

  auto* lists = new QHBoxLayout;
  auto* availableBox = new QGroupBox(tr("Available:"));
  auto* availableLayout = new QVBoxLayout(availableBox);
  available_ = listWidget(1094, {tr("HardDisk"), tr("Size"), tr("Model")});
  availableLayout->addWidget(available_);
  lists->addWidget(availableBox, 3);

  auto* buttons = new QVBoxLayout;
  auto* add = named(new QPushButton(tr("Add")), 1098);
  // In VHD mode this button adds VHD files and Add is hidden. In drive mode it adds a raw image,
  // taken as a drive path.
  auto* addFile = named(new QPushButton(vhd ? tr("Add VHD file") : tr("Add image file")), 1104);
  auto* addMissing = named(new QPushButton(tr("Add Missing Disk")), 1229);
  auto* remove = named(new QPushButton(tr("Remove")), 1099);
  auto* detect = new QPushButton(tr("Detect"));
  detect->setObjectName(QStringLiteral("detect"));
  detect->setToolTip(tr("Proposes the order, level, layout, stripe and offsets from the members' metadata or "
                        "their contents"));
  addFile->setToolTip(vhd ? tr("A VHD file that holds a member") : tr("A raw image (dd) of a member"));
  remove->setToolTip(tr("Removes the bottom row, the last member of the array"));
  auto* moveUp = new QPushButton(tr("Move Up"));
  moveUp->setObjectName(QStringLiteral("moveUp"));
  moveUp->setToolTip(tr("The selected member one place towards the start of the array"));
  auto* moveDown = new QPushButton(tr("Move Down"));
  moveDown->setObjectName(QStringLiteral("moveDown"));
  moveDown->setToolTip(tr("The selected member one place towards the end of the array"));
  buttons->addStretch();
  for (QPushButton* b : {add, addFile, addMissing, remove}) buttons->addWidget(b);
  buttons->addSpacing(12);
  buttons->addWidget(moveUp);
  buttons->addWidget(moveDown);
  buttons->addSpacing(12);
  buttons->addWidget(detect);
  buttons->addStretch();
  lists->addLayout(buttons);

  auto* selectedBox = new QGroupBox(tr("Selected:"));
  auto* selectedLayout = new QVBoxLayout(selectedBox);
  selected_ = listWidget(1096, {vhd ? tr("VHD-FILE:") : tr("HardDisk"), tr("PARTITION_OFFSET"), tr("Size"), tr("Kind")});
  selected_->setTextElideMode(Qt::ElideMiddle);
  // The path takes what is left; the other columns fit their headers and contents.
  selected_->header()->setStretchLastSection(false);
  selected_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  for (int col = 1; col < 4; ++col) selected_->header()->setSectionResizeMode(col, QHeaderView::ResizeToContents);
  available_->header()->setStretchLastSection(false);
  available_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  for (int col = 1; col < 3; ++col) available_->header()->setSectionResizeMode(col, QHeaderView::ResizeToContents);
  selectedLayout->addWidget(selected_);
  auto* offsetRow = new QHBoxLayout;
  offset_ = named(new QLineEdit, 1259);
  // Only digits can be typed; changeOffset hands the text to setup_ unchanged.
  offset_->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), offset_));
  offset_->setPlaceholderText(tr("sectors"));
  auto* change = named(new QPushButton(tr("Change partition offset of the selected disk")), 1258);
  offsetRow->addWidget(offset_);
  offsetRow->addWidget(change);
  selectedLayout->addLayout(offsetRow);
  lists->addWidget(selectedBox, 4);
  body()->addLayout(lists, 3);

  auto* settings = new QHBoxLayout;
  auto* levelBox = new QGroupBox(tr("RAID level"));
  auto* levelLayout = new QVBoxLayout(levelBox);
  raid0_ = named(new QRadioButton(tr("RAID-0")), 1100);
  raid5_ = named(new QRadioButton(tr("RAID-5")), 1101);
  auto* levels = new QButtonGroup(this);
  levels->addButton(raid0_);
  levels->addButton(raid5_);
  levelLayout->addWidget(raid0_);
  levelLayout->addWidget(raid5_);
  auto* stripeLabel = new QLabel(tr("STRIP_SIZE in sectors:"));
  stripe_ = named(new QComboBox, 1260);
  // Each choice keeps its sector count as item data, and the stripe handler reads that data rather
  // than the text.
  for (std::int64_t s : app::stripeChoices()) stripe_->addItem(QString::number(s), QVariant::fromValue<qlonglong>(s));
  // The change handler is connected further down, so this default selection is not sent to setup_.
  stripe_->setCurrentText(QString::number(app::kDefaultStripe));
  levelLayout->addWidget(stripeLabel);
  levelLayout->addWidget(stripe_);
  levelLayout->addStretch();
  settings->addWidget(levelBox);

  auto* layoutBox = new QGroupBox(tr("RAID-5 parity layout"));
  auto* layoutLayout = new QVBoxLayout(layoutBox);
  // Each of the four parity layouts has an object name, taken from its id or, for the fourth, a
  // plain name, and an md layout name shown under its caption and in its tooltip.
  const struct {
    int id;
    const char* name;
    const char* text;
    const char* tip;
  } boxes[] = {
      {1255, nullptr, "Rotating Parity 0 with Data Restart", "right-asymmetric"},
      {1256, nullptr, "Rotating Parity N with Data Restart", "left-asymmetric"},
      {1257, nullptr, "Rotating Parity N with Data Continuation", "left-symmetric"},
      {0, "layout4", "Rotating Parity 0 with Data Continuation", "right-symmetric"},
  };
  for (int i = 0; i < 4; ++i) {
    // The controller's caption over the name Linux md and the command line give it: two short
    // lines leave the picture its room on a small window.
    layouts_[i] = new QCheckBox(tr(boxes[i].text) + QStringLiteral("\n\u2014 ") + QString::fromLatin1(boxes[i].tip));
    layouts_[i]->setObjectName(boxes[i].id ? idName(boxes[i].id) : QString(boxes[i].name));
    layouts_[i]->setToolTip(i == 2 ? tr("--layout left-symmetric, Linux md's default")
                                   : tr("--layout %1").arg(QString::fromLatin1(boxes[i].tip)));
    layoutLayout->addWidget(layouts_[i]);
    // Box i stands for layout i + 1 in setup_. A click only tells setup_, and refresh then sets
    // every box's checked and enabled state from setup_, so the boxes follow setup_'s rules rather
    // than plain check-box toggling.
    connect(layouts_[i], &QCheckBox::clicked, this, [this, i] {
      setup_.clickLayout(i + 1);
      refresh();
    });
  }
  settings->addWidget(layoutBox);

  auto* mapBox = new QGroupBox(tr("The array as it will be read"));
  auto* mapLayout = new QVBoxLayout(mapBox);
  map_ = new ArrayMapWidget;
  // The map's height is fixed to its size hint, so the page does not move as the map changes.
  map_->setFixedHeight(map_->sizeHint().height());
  info_ = new QLabel;
  info_->setObjectName("arrayInfo");
  info_->setWordWrap(true);
  info_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // A fixed height for the caption, so that nothing on the page moves as its lines come and
  // go; a longer text is whole in its tooltip.
  info_->setFixedHeight(4 * info_->fontMetrics().lineSpacing() + 4);
  mapLayout->addWidget(map_);
  mapLayout->addWidget(info_);
  settings->addWidget(mapBox, 1);
  body()->addLayout(settings, 2);
  // Detect reads the members, which on drives can take a while: it runs as a job, with Stop.
  row_ = makeJobRow(this, 0, 0, 0, 0);
  row_.bar->setObjectName(QStringLiteral("detectProgress"));
  body()->addLayout(row_.layout);
  addNavigation(1025, 1053);
  job_ = new PageJob(this, row_.bar, row_.speed);
  // Only Stop is wired; setDetecting keeps pause and resume hidden.
  connect(row_.stop, &QPushButton::clicked, job_, &PageJob::stop);
  // These are the controls that could change the members or their settings while detection runs.
  // setDetecting disables them all together, Back and Next included.
  editors_ = {selected_, add, addFile, addMissing, remove, moveUp, moveDown, detect, offset_, change, levelBox, layoutBox,
              backButton(), nextButton()};
  // The available list is included only for drives; in VHD mode it is disabled once below and
  // stays so.
  if (!vhd) editors_.append(available_);
  setDetecting(false);

  if (vhd) {
    add->hide();
    available_->setEnabled(false);
  } else {
    // Each drive's path is stored as user data on column 0, and addDrive reads it back from there.
    for (const BlockDevice& d : listBlockDevices()) {
      auto* item = new QTreeWidgetItem(available_, {QString::fromStdString(d.path), sizeText(d.sectors),
                                                    QString::fromStdString(d.model)});
      item->setData(0, Qt::UserRole, QString::fromStdString(d.path));
    }
  }

  connect(add, &QPushButton::clicked, this, &RaidHardDisksDlg::addDrive);
  // A double click or Enter on a drive adds it.
  connect(available_, &QTreeWidget::itemActivated, this, &RaidHardDisksDlg::addDrive);
  connect(addFile, &QPushButton::clicked, this, &RaidHardDisksDlg::addFile);
  connect(addMissing, &QPushButton::clicked, this, [this] {
    setup_.addMissing();
    refresh();
  });
  connect(remove, &QPushButton::clicked, this, &RaidHardDisksDlg::removeMember);
  connect(moveUp, &QPushButton::clicked, this, [this] { moveMember(-1); });
  connect(moveDown, &QPushButton::clicked, this, [this] { moveMember(+1); });
  connect(detect, &QPushButton::clicked, this, &RaidHardDisksDlg::detect);
  connect(change, &QPushButton::clicked, this, &RaidHardDisksDlg::changeOffset);
  connect(raid0_, &QRadioButton::clicked, this, [this] { chooseLevel(0); });
  connect(raid5_, &QRadioButton::clicked, this, [this] { chooseLevel(5); });
  // The stripe comes from the item data, in sectors.
  connect(stripe_, &QComboBox::currentIndexChanged, this, [this] {
    setup_.setStripe(stripe_->currentData().toLongLong());
    refresh();
  });
  // The first refresh shows the empty array with its prompt note.
  refresh();
}

// Returns the selected member's row index, or -1. A current item that is not selected counts as
// none.
int RaidHardDisksDlg::selectedMember() const {
  QTreeWidgetItem* item = selected_->currentItem();
  if (!item || !item->isSelected()) return -1;
  return selected_->indexOfTopLevelItem(item);
}

// setup_.move returns the member's new index. After refresh rebuilds the list, that row is
// reselected, so repeated presses keep moving the same member.
void RaidHardDisksDlg::moveMember(int step) {
  const int member = selectedMember();
  if (member < 0) return;
  const int to = setup_.move(member, step);
  refresh();
  if (QTreeWidgetItem* item = selected_->topLevelItem(to)) {
    selected_->setCurrentItem(item);
    item->setSelected(true);
  }
}

// Both the Add button and activating a row land here. With no current row, nothing is added.
void RaidHardDisksDlg::addDrive() {
  const QTreeWidgetItem* item = available_->currentItem();
  if (!item) return;
  setup_.addDrive(item->data(0, Qt::UserRole).toString().toStdString());
  refresh();
}

// Cancelling the dialog gives an empty path and adds nothing. A VHD goes through setup_.addVhd,
// and its message is shown after refresh so the list already reflects the result; an image is
// added as a drive path.
void RaidHardDisksDlg::addFile() {
  const bool vhd = setup_.source() == app::MemberSource::VhdFiles;
  const QString path = QFileDialog::getOpenFileName(this, vhd ? tr("Add VHD file") : tr("Add image file"));
  if (path.isEmpty()) return;
  if (vhd) {
    const std::string message = setup_.addVhd(path.toStdString());
    refresh();
    if (!message.empty()) inform(this, message);
    return;
  }
  setup_.addDrive(path.toStdString());
  refresh();
}

// With nothing selected, -1 goes to setup_.remove. A non-empty message is shown and the page is
// not refreshed.
void RaidHardDisksDlg::removeMember() {
  const std::string message = setup_.remove(selectedMember());
  if (!message.empty()) {
    inform(this, message);
    return;
  }
  refresh();
}

// The job's end callback uses this page's widgets and setup_, so the job is finished before they
// go.
RaidHardDisksDlg::~RaidHardDisksDlg() { job_->finish(); }

// Disables every editor and shows the job row while detection runs. Pause and resume are hidden
// each time, since only Stop is offered.
void RaidHardDisksDlg::setDetecting(bool on) {
  for (QWidget* w : editors_) w->setEnabled(!on);
  row_.setVisible(on);
  row_.pause->hide();
  row_.resume->hide();
}

// Detection works on the request setup_.detectRequest gives at start and writes into a shared
// result held by both lambdas. The end callback re-enables the page, offers the result when the
// status is ok, and reports any failure other than a stop. The page switches to detect mode only
// if the job actually started.
void RaidHardDisksDlg::detect() {
  if (job_->running()) return;
  if (setup_.members().empty()) {
    inform(this, tr("Add the members first, in any order; a lost one as a missing disk or not at all."));
    return;
  }
  auto result = std::make_shared<detect::DetectResult>();
  const bool started = job_->start(
      [request = setup_.detectRequest(), result](JobControl& control) {
        *result = detect::detectArray(request, control);
        // A stop request gives Stopped, so a partial result is never offered.
        return control.shouldStop() ? Status::stopped() : Status::done();
      },
      [this, result](const Status& done) {
        setDetecting(false);
        if (done.ok()) offer(*result);
        else if (done.code != StatusCode::Stopped) inform(this, QString::fromStdString(done.message));
      });
  if (started) setDetecting(true);
}

// An error ends here, and so does an empty candidate list, shown with the notes. Otherwise a modal
// chooser lists app::detectRows(result); the code indexes result.candidates with the picked row,
// so rows must be in candidate order.
void RaidHardDisksDlg::offer(const detect::DetectResult& result) {
  if (!result.error.empty()) {
    inform(this, QString::fromStdString(result.error));
    return;
  }
  QString notes;
  for (const auto& n : result.notes) notes += QString::fromStdString(n) + "\n";
  if (result.candidates.empty()) {
    inform(this, notes + tr("Nothing fits: no level, order, stripe, layout and offsets tried shows a partition "
                            "table, a boot sector or a file system at its start."));
    return;
  }
  // The candidates, best first; the chosen one fills the page.
  QDialog chooser(this);
  chooser.setObjectName(QStringLiteral("detectCandidates"));
  chooser.setWindowTitle(tr("Detected arrays"));
  auto* layout = new QVBoxLayout(&chooser);
  if (!notes.isEmpty()) layout->addWidget(new QLabel(notes.trimmed()));
  // One row a candidate, best first, and the whole evidence of the one selected below.
  auto* list = new QTreeWidget;
  list->setObjectName(QStringLiteral("candidates"));
  list->setRootIsDecorated(false);
  list->setHeaderLabels({tr("Score"), tr("Shape"), tr("Member order"), tr("Missing"), tr("Offsets")});
  const std::vector<app::DetectRow> rows = app::detectRows(result);
  for (const app::DetectRow& r : rows) {
    auto* item = new QTreeWidgetItem(list, {QString::fromStdString(r.score), QString::fromStdString(r.shape),
                                            QString::fromStdString(r.order), QString::fromStdString(r.missing),
                                            QString::fromStdString(r.offsets)});
    for (int col = 0; col < 5; ++col) item->setToolTip(col, item->text(col));
  }
  for (int col = 0; col < 5; ++col) list->resizeColumnToContents(col);
  auto* details = new QPlainTextEdit;
  details->setObjectName(QStringLiteral("evidence"));
  details->setReadOnly(true);
  details->setMaximumHeight(120);
  // rows is copied into the lambda, so each candidate's evidence stays available while the chooser
  // is open.
  connect(list, &QTreeWidget::currentItemChanged, details, [list, details, rows](QTreeWidgetItem* item) {
    const int row = item ? list->indexOfTopLevelItem(item) : -1;
    details->setPlainText(row >= 0 ? QString::fromStdString(rows[static_cast<std::size_t>(row)].details) : QString());
  });
  // The first row, the best candidate, starts selected, so OK without a click takes it.
  list->setCurrentItem(list->topLevelItem(0));
  chooser.resize(900, 420);
  layout->addWidget(list, 1);
  layout->addWidget(details);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, &chooser, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &chooser, &QDialog::reject);
  connect(list, &QTreeWidget::itemDoubleClicked, &chooser, &QDialog::accept);
  // Cancel, or no current row, gives -1 and leaves setup_ untouched.
  const int picked = chooser.exec() == QDialog::Accepted && list->currentItem()
                         ? list->indexOfTopLevelItem(list->currentItem())
                         : -1;
  if (picked < 0) return;
  const detect::DetectCandidate& chosen = result.candidates[static_cast<std::size_t>(picked)];
  setup_.apply(chosen);
  // The stripe box follows the chosen stripe only when that value is one of its items; the box's
  // handler then passes it to setup_ as well.
  stripe_->setCurrentText(QString::number(chosen.stripe));
  refresh();
}

// The typed text goes to setup_ for the selected member, or -1 when none is selected; refresh
// shows what setup_ made of it.
void RaidHardDisksDlg::changeOffset() {
  setup_.setOffsetText(selectedMember(), offset_->text().toStdString());
  refresh();
}

void RaidHardDisksDlg::chooseLevel(int level) {
  setup_.chooseLevel(level);
  refresh();
}

// Rebuilds the page from setup_. The member list is cleared and refilled with the selection kept
// by index. The level and layout boxes are set from setup_. The map gets up to six stripe rows,
// and the caption gets the preview's size, error and warnings.
void RaidHardDisksDlg::refresh() {
  // The selection is read before clear, which drops it.
  const int chosen = selectedMember();
  const auto& members = setup_.members();
  const app::ArrayPreview preview = app::previewArray(setup_);
  selected_->clear();
  QStringList names;
  std::vector<bool> missing;
  for (int i = 0; i < static_cast<int>(members.size()); ++i) {
    const app::MemberRow& m = members[static_cast<std::size_t>(i)];
    // The size column shows "unreadable" for a member with an error, "-" for a missing disk, and
    // the size otherwise.
    const QString size = !m.error.empty() ? tr("unreadable") : m.kind == "missing" ? QString("-") : sizeText(m.sectors);
    auto* item = new QTreeWidgetItem(selected_, {QString::fromStdString(m.name), QString::fromStdString(m.offsetText),
                                                 size, QString::fromStdString(m.kind)});
    item->setToolTip(0, QString::fromStdString(m.name));
    item->setToolTip(3, QString::fromStdString(m.kind));
    if (!m.error.empty()) {
      item->setForeground(2, QColor(0xc0, 0x20, 0x20));
      item->setToolTip(2, QString::fromStdString(m.error));
    } else if (static_cast<std::size_t>(i) < preview.shortMember.size() && preview.shortMember[static_cast<std::size_t>(i)]) {
      item->setForeground(2, QColor(0xc0, 0x60, 0x00));
      item->setText(2, size + tr(" (short)"));
      item->setToolTip(2, tr("fewer sectors after its offset than the others: the virtual disk ends with it"));
    }
    if (i == chosen) {
      selected_->setCurrentItem(item);
      item->setSelected(true);
    }
  }
  for (const auto& m : members) {
    missing.push_back(m.kind == "missing");
    // Column names under the map are bare file names, and a missing member is labelled "missing".
    names << (m.kind == "missing" ? tr("missing") : QFileInfo(QString::fromStdString(m.name)).fileName());
  }

  raid0_->setChecked(setup_.level() == 0);
  raid5_->setChecked(setup_.level() == 5);
  for (int i = 0; i < 4; ++i) {
    layouts_[i]->setEnabled(setup_.layoutsEnabled());
    layouts_[i]->setChecked(setup_.layoutChecked(i + 1));
  }

  // This geometry only feeds the map: any level other than 5 is drawn as RAID-0, and with no
  // layout chosen, left-symmetric is drawn.
  RaidGeometry g;
  g.level = setup_.level() == 5 ? 5 : 0;
  g.members = static_cast<std::int32_t>(members.size());
  g.layout = setup_.layout() ? setup_.layout() : kLeftSymmetric;
  g.stripeSectors = setup_.stripe();
  QString note;
  if (members.empty())
    note = tr("Add the members in their order in the array.");
  else if (setup_.level() < 0)
    note = tr("Choose RAID-0 or RAID-5.");
  else if (g.level == 5 && g.members < 3)
    note = tr("RAID-5 needs at least three members.");
  else
    note = g.level == 5 ? tr("stripe unit %1 sectors (%2 KiB); P: parity").arg(g.stripeSectors).arg(g.stripeSectors / 2)
                        : tr("stripe unit %1 sectors (%2 KiB)").arg(g.stripeSectors).arg(g.stripeSectors / 2);
  // With no level chosen, the map gets no cells and shows only the note.
  map_->setMap(setup_.level() < 0 ? decltype(app::stripeMap(g, 6)){} : app::stripeMap(g, 6), missing, names, note);

  QStringList info;
  if (!members.empty()) {
    if (preview.opens)
      info << tr("Virtual disk: %1 (%2 sectors)").arg(sizeText(preview.diskSectors)).arg(preview.diskSectors);
    else if (!preview.error.empty())
      info << tr("Cannot be read as it stands: %1").arg(QString::fromStdString(preview.error));
    for (const auto& w : preview.warnings) info << QString::fromStdString(w);
  }
  info_->setText(info.join('\n'));
  info_->setToolTip(info.join('\n'));
}

// Stays on the page while app::nextRefusal gives a reason, while there is no current source, or
// while configuring the source with setup_.settings() fails, showing the reason each time; only
// then is the parsing-modes page pushed.
void RaidHardDisksDlg::onNext() {
  const std::string problem = app::nextRefusal(setup_);
  if (!problem.empty()) {
    refresh();  // the reason shows on the page too, as it stands now
    inform(this, problem);
    return;
  }
  if (!app().currentSource) {
    inform(this, QStringLiteral("Object Information Lost..plz go back and then press next.."));
    return;
  }
  std::string error;
  if (!app().currentSource->configure(setup_.settings(), error)) {
    inform(this, error);
    return;
  }
  window().push(new DriveParsingModes(window()));
}

}  // namespace quarnel::gui
