// The browse page: the chosen volume parsed as a job (Pause, Resume, Stop), then its entries
// as a folder tree and file list over the one entry store the command line lists, with check
// boxes, a preview, the name search and Save, each long one a job of the page.
#include <algorithm>

#include <QAbstractItemView>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QEvent>
#include <QHeaderView>
#include <QMessageBox>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "app/browse_session.h"
#include "app/parse_doubt.h"
#include "app/save_flow.h"
#include "gui/browse_pages.h"
#include "gui/entry_models.h"
#include "gui/pages.h"
#include "platform/output_paths.h"

namespace quarnel::gui {
namespace {

// Shown by refuseWhileBusy whenever a parse, save or search is running or the page is still busy.
constexpr const char* kWait = "Please wait for other process to complete";
// Set as the status line and shown in a box when a parse of anything but HFS+ ends without a stop
// or a settings warning.
constexpr const char* kDone = "Scanning processing done.Select save button to save the data.";
// Becomes the Damaged status message of a search whose pattern searchNames rejects; searchEnded
// shows it in a box.
constexpr const char* kInvalidPattern = "such characters are not allowed for search.Try again with different pattern.";

// Converts a UTF-8 std::string from the app layer into a QString for the widgets.
QString q(const std::string& s) { return QString::fromStdString(s); }

// The name column takes the room the others, fitted to what they hold, leave; never less than
// a readable width, the view scrolling sideways instead.
class NameColumnFitter : public QObject {
 public:
  // Parented to the view, so it lives and dies with it; the last section no longer stretches, so
  // column 0 alone takes the spare width.
  NameColumnFitter(QAbstractItemView* view, QHeaderView* header, int least)
      : QObject(view), view_(view), header_(header), least_(least) {
    header->setStretchLastSection(false);
    header->setResizeContentsPrecision(64);  // a sample of rows: a folder of 100,000 opens at once
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    // All other columns fit their contents while column 0 stays draggable and is the only one
    // fit() sets.
    header->setSectionResizeMode(0, QHeaderView::Interactive);
    view->viewport()->installEventFilter(this);
    // When another column grows or shrinks to its contents, column 0 is refitted; a change to
    // column 0 itself is skipped, which also keeps fit()'s own resizeSection from calling fit()
    // again.
    connect(header, &QHeaderView::sectionResized, this, [this](int section) {
      if (section != 0) fit();
    });
  }
  // Example: a 900-pixel viewport with visible other columns of 120, 80 and 150 gives column 0 550
  // pixels; at a 500-pixel viewport the difference is 150, so least_ (220 here) is used and the
  // view scrolls sideways.
  void fit() {
    int others = 0;
    // Hidden sections count zero, so the list's hidden folder column leaves its room to the name.
    for (int s = 1; s < header_->count(); ++s) others += header_->isSectionHidden(s) ? 0 : header_->sectionSize(s);
    header_->resizeSection(0, std::max(least_, view_->viewport()->width() - others));
  }

 protected:
  // Installed on the viewport, not the view, because the viewport's width is what the columns must
  // fill; the event is always passed on.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize) fit();
    return QObject::eventFilter(watched, event);
  }

 private:
  QAbstractItemView* view_;
  QHeaderView* header_;
  // Smallest width of column 0 in pixels, kept whatever the viewport's width.
  int least_;
};

}  // namespace

// Builds the whole page, then, when a source is open, starts the parse as a job; the models are
// made only once it ends, in parseEnded.
VolumeScanDlg::VolumeScanDlg(QuarnelWindow& window, const app::RecoveryTarget& target)
    : WizardPage(window), target_(target), reporter_(this) {
  setObjectName("VolumeScanDlg");
  auto* head = new QHBoxLayout;
  head->addWidget(new QLabel(tr("Volume Data:")));
  auto* volume = named(new QLineEdit, 1327);
  volume->setReadOnly(true);
  volume->setMaximumWidth(120);
  // A record with no volume index shows its size text in the field instead.
  volume->setText(q(target.record.volumeIndex.empty() ? volumeSizeText(target.record) : target.record.volumeIndex));
  head->addWidget(volume);
  head->addSpacing(16);
  pattern_ = named(new QLineEdit, 1319);
  pattern_->setMinimumWidth(160);
  pattern_->setPlaceholderText(tr("names, e.g. *.jpg or IMG_*"));
  searchButton_ = named(new QPushButton(style()->standardIcon(QStyle::SP_FileDialogContentsView), tr("Search")), 1318);
  regex_ = new QCheckBox(tr("Regular expression"));
  regex_->setObjectName("regexSearch");
  regex_->setToolTip(tr("Take the pattern as a regular expression, e.g. \\.jpg$|\\.png$"));
  ignoreCase_ = new QCheckBox(tr("Ignore case"));
  ignoreCase_->setObjectName("ignoreCase");
  head->addWidget(pattern_, 1);
  head->addWidget(regex_);
  head->addWidget(ignoreCase_);
  head->addWidget(searchButton_);
  auto* hint = new QLabel(tr("* Use \"|\" to find multiple file type "));
  head->addWidget(hint);
  // The "|" hint and the regex placeholder only fit regular expressions, so both follow the box.
  connect(regex_, &QCheckBox::toggled, this, [this, hint](bool on) {
    hint->setVisible(on);
    pattern_->setPlaceholderText(on ? tr("regular expression, e.g. \\.jpg$|\\.png$") : tr("names, e.g. *.jpg or IMG_*"));
  });
  // Hidden at first, as the regex box starts unchecked.
  hint->setVisible(false);
  body()->addLayout(head);

  tree_ = named(new QTreeView, 1042);
  tree_->setUniformRowHeights(true);
  tree_->setExpandsOnDoubleClick(true);
  list_ = named(new QTableView, 1268);
  // The check header replaces the stock one so a single box can check or uncheck every entry the
  // list holds (see the toggled connection below).
  header_ = new CheckHeader(list_);
  list_->setHorizontalHeader(header_);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->verticalHeader()->hide();
  // One fixed row height a little over a line of text, so long lists need no per-row measuring.
  list_->verticalHeader()->setDefaultSectionSize(list_->fontMetrics().height() + 6);
  list_->setWordWrap(false);
  list_->setShowGrid(true);
  list_->setTextElideMode(Qt::ElideMiddle);

  // The filter row over the list (and the search results).
  auto* filterRow = new QHBoxLayout;
  nameFilter_ = new QLineEdit;
  nameFilter_->setObjectName("nameFilter");
  nameFilter_->setPlaceholderText(tr("filter names, e.g. *.doc*"));
  nameFilter_->setClearButtonEnabled(true);
  kindFilter_ = new QComboBox;
  kindFilter_->setObjectName("kindFilter");
  // Each kind group keeps its enum value as item data, which applyFilter casts back.
  for (app::KindGroup g : app::kKindGroups) kindFilter_->addItem(tr(app::kindGroupName(g)), static_cast<int>(g));
  minSize_ = new QLineEdit;
  minSize_->setObjectName("minSize");
  minSize_->setPlaceholderText(tr("min size"));
  minSize_->setToolTip(tr("bytes, or with K, M, G: 64K, 1.5M"));
  maxSize_ = new QLineEdit;
  maxSize_->setObjectName("maxSize");
  maxSize_->setPlaceholderText(tr("max size"));
  maxSize_->setToolTip(minSize_->toolTip());
  for (QLineEdit* e : {minSize_, maxSize_}) e->setMaximumWidth(80);
  dated_ = new QCheckBox(tr("modified"));
  dated_->setObjectName("dated");
  // The date range stays off until dated_ is checked; applyFilter reads it only then.
  from_ = new QDateEdit(QDate(2000, 1, 1));
  from_->setObjectName("modifiedFrom");
  to_ = new QDateEdit(QDate::currentDate());
  to_->setObjectName("modifiedTo");
  for (QDateEdit* d : {from_, to_}) {
    d->setCalendarPopup(true);
    d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    d->setEnabled(false);
  }
  liveFilter_ = new QComboBox;
  liveFilter_->setObjectName("liveFilter");
  // The Liveness value is the item data, read back by applyFilter.
  liveFilter_->addItem(tr("live and deleted"), static_cast<int>(app::Liveness::Both));
  liveFilter_->addItem(tr("live only"), static_cast<int>(app::Liveness::Live));
  liveFilter_->addItem(tr("deleted only"), static_cast<int>(app::Liveness::Deleted));
  shown_ = new QLabel;
  shown_->setObjectName("shownCount");
  // Room for the longest count, so the filter's controls stay put as the count changes.
  shown_->setMinimumWidth(shown_->fontMetrics().horizontalAdvance(tr("%1 shown of %1").arg(9999999)));
  // Two lines, so the list keeps its width on a small screen.
  filterRow->addWidget(nameFilter_, 1);
  filterRow->addWidget(kindFilter_);
  filterRow->addWidget(liveFilter_);
  filterRow->addWidget(shown_);
  // Size and date bounds sit on the second line under the name, kind and liveness controls.
  auto* rangeRow = new QHBoxLayout;
  rangeRow->addWidget(new QLabel(tr("size")));
  rangeRow->addWidget(minSize_);
  rangeRow->addWidget(new QLabel(tr("to")));
  rangeRow->addWidget(maxSize_);
  rangeRow->addSpacing(12);
  rangeRow->addWidget(dated_);
  rangeRow->addWidget(from_);
  rangeRow->addWidget(new QLabel(tr("to")));
  rangeRow->addWidget(to_);
  rangeRow->addStretch(1);
  auto* listBox = new QWidget;
  auto* listLayout = new QVBoxLayout(listBox);
  listLayout->setContentsMargins(0, 0, 0, 0);
  listLayout->setSpacing(2);
  listLayout->addLayout(filterRow);
  listLayout->addLayout(rangeRow);
  listLayout->addWidget(list_, 1);
  // Typing waits for a pause, so a long list is filtered once per word, not per letter.
  auto* filterTimer = new QTimer(this);
  filterTimer->setSingleShot(true);
  // 150 ms of quiet after the last keystroke; each new key restarts the single-shot timer, so one
  // filter run follows a burst of typing.
  filterTimer->setInterval(150);
  connect(filterTimer, &QTimer::timeout, this, &VolumeScanDlg::applyFilter);
  for (QLineEdit* e : {nameFilter_, minSize_, maxSize_})
    connect(e, &QLineEdit::textChanged, filterTimer, qOverload<>(&QTimer::start));
  // Combo box, check box and date changes apply at once, as each is a single step, not typing.
  for (QComboBox* c : {kindFilter_, liveFilter_})
    connect(c, &QComboBox::currentIndexChanged, this, &VolumeScanDlg::applyFilter);
  connect(dated_, &QCheckBox::toggled, this, [this](bool on) {
    from_->setEnabled(on);
    to_->setEnabled(on);
    applyFilter();
  });
  for (QDateEdit* d : {from_, to_}) connect(d, &QDateEdit::dateChanged, this, &VolumeScanDlg::applyFilter);

  preview_ = new PreviewPane;

  // The list with its filters over the preview, about 3:2 in height; the tree beside them, about
  // 2:3 in width.
  auto* right = new QSplitter(Qt::Vertical);
  right->addWidget(listBox);
  right->addWidget(preview_);
  right->setStretchFactor(0, 3);
  right->setStretchFactor(1, 2);
  auto* split = new QSplitter(Qt::Horizontal);
  tree_->setMinimumWidth(200);
  split->addWidget(tree_);
  split->addWidget(right);
  split->setStretchFactor(0, 2);
  split->setStretchFactor(1, 3);
  body()->addWidget(split, 1);

  // The job row's bar and speed label feed PageJob below, and connectJobRow ties its buttons to
  // that job.
  row_ = makeJobRow(this, 1055, 1060, 1061, 1059);
  body()->addLayout(row_.layout);
  auto* statusRow = new QHBoxLayout;
  status_ = named(new QLabel, 1033);
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // A long line (a warning, a path being saved) is cut at the window's edge, never widens it.
  status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  // Takes the reporter's detail text while work runs; saveEnded clears it.
  fileSize_ = named(new QLabel, 1328);
  statusRow->addWidget(status_, 1);
  statusRow->addWidget(fileSize_);
  body()->addLayout(statusRow);
  summary_ = new QLabel;
  summary_->setObjectName("summary");
  body()->addWidget(summary_);

  auto* saveRow = new QHBoxLayout;
  saveRow->addWidget(new QLabel(tr("Save into:")));
  output_ = named(new QLineEdit, 1107);
  output_->setPlaceholderText(tr("a folder on a healthy disk: type, paste or browse"));
  browse_ = new QPushButton(style()->standardIcon(QStyle::SP_DirOpenIcon), tr("Browse..."));
  browse_->setObjectName("browseOutput");
  saveButton_ = named(new QPushButton(style()->standardIcon(QStyle::SP_DialogSaveButton), tr("Save")), 1269);
  saveRow->addWidget(output_, 1);
  saveRow->addWidget(browse_);
  saveRow->addWidget(saveButton_);
  body()->addLayout(saveRow);
  auto* optionsRow = new QHBoxLayout;
  skipExisting_ = new QCheckBox(tr("Skip files already saved"));
  skipExisting_->setObjectName("skipExisting");
  skipExisting_->setToolTip(tr("A file already in the folder with its size and time is left alone: a stopped save "
                               "goes on where it ended"));
  writeReport_ = new QCheckBox(tr("Write a save report"));
  writeReport_->setObjectName("saveReport");
  writeReport_->setToolTip(tr("One line per file (path, where it went, size, SHA-256, status) in %1 in the output folder")
                               .arg(QString::fromLatin1(app::kSaveReportName)));
  // Stays off until the first save ends, in saveEnded.
  openOutput_ = new QPushButton(style()->standardIcon(QStyle::SP_DirOpenIcon), tr("Open the output folder"));
  openOutput_->setObjectName("openOutput");
  openOutput_->setEnabled(false);
  optionsRow->addWidget(skipExisting_);
  optionsRow->addWidget(writeReport_);
  optionsRow->addStretch(1);
  optionsRow->addWidget(openOutput_);
  body()->addLayout(optionsRow);
  // Opens the trimmed folder text, trimmed as save trims it, so both name the same folder.
  connect(openOutput_, &QPushButton::clicked, this, [this] {
    const QString dir = output_->text().trimmed();
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(dir)))
      inform(this, tr("No file manager could open the folder. The files are in %1.").arg(dir));
  });
  addNavigation(1057, 0);
  // Browsing is the last page: no Next, and Back stays off while the parse runs until parseEnded
  // turns it on.
  nextButton()->hide();
  backButton()->setEnabled(false);

  job_ = new PageJob(this, row_.bar, row_.speed);
  // What the work said before a pause took hold must not hide that it is paused.
  reporter_.onStatus = [this](const QString& t) {
    if (!job_->paused()) status_->setText(t);
  };
  // Notices, unlike status lines, show even while paused.
  reporter_.onNotice = [this](const QString& t) { status_->setText(t); };
  reporter_.onMessage = [this](const QString& t) { inform(this, t); };
  reporter_.onDetail = [this](const QString& t) { fileSize_->setText(t); };
  // The stop text replaces the status line when Stop is pressed, until the job's end handler
  // writes its own.
  connectJobRow(row_, *job_, status_, QStringLiteral("stop button pressed.Please wait for the process to be stopped."));
  connect(tree_, &QTreeView::clicked, this, &VolumeScanDlg::treeClicked);
  // Enter on a row (and a double click) opens a folder's files in the list and previews a file.
  connect(tree_, &QTreeView::activated, this, &VolumeScanDlg::treeClicked);
  connect(tree_, &QTreeView::doubleClicked, this, &VolumeScanDlg::treeDoubleClicked);
  connect(saveButton_, &QPushButton::clicked, this, &VolumeScanDlg::save);
  connect(searchButton_, &QPushButton::clicked, this, &VolumeScanDlg::search);
  connect(pattern_, &QLineEdit::returnPressed, this, &VolumeScanDlg::search);
  connect(browse_, &QPushButton::clicked, this, &VolumeScanDlg::chooseOutput);
  // The header box checks or unchecks the entries the list model holds through the tree model, so
  // the tree's boxes follow; before parseEnded there is no model to act on.
  connect(header_, &CheckHeader::toggled, this, [this](bool on) {
    if (!listModel_) return;
    treeModel_->setChecked(listModel_->entries(), on);
  });

  // With no open source there is nothing to parse: the page stays empty and no job starts.
  if (!app().currentSource) {
    inform(this, QStringLiteral("Please Restart the program to re begin necessary initialization..."));
    return;
  }
  if (target.record.kind == FsKind::Ntfs)
    status_->setText(QStringLiteral("ntfs partition selected...."));
  if (target.record.kind == FsKind::HfsPlus)
    status_->setText(QStringLiteral("HFS+ partition selected...."));
  // The session stays owned by app(); the job only borrows this pointer.
  app::RecoverySession* session = app().currentSource.get();
  work_ = Work::Parse;
  // Nothing to save or search before the parse ends: the buttons say so by being off.
  saveButton_->setEnabled(false);
  searchButton_->setEnabled(false);
  // The progress unit follows work_: files while saving, entries for the parse and any search.
  job_->setUnitName([this](int) { return std::string(work_ == Work::Save ? "files" : "entries"); });
  // Started on a zero-length timer, so the job begins after the constructor returns and the page
  // is in place.
  QTimer::singleShot(0, this, [this, session] {
    job_->start(
        [this, session](JobControl& job) {
          // The parse fills volume_; parseEnded tells a refused volume by volume_ staying empty.
          return session->parseJob(target_.record, target_.options, reporter_, job, volume_);
        },
        [this](const Status& r) { parseEnded(r); });
  });
}

// The job is finished first, as its work uses the store and reporter_; the views then drop the
// models before they are deleted, and listProxy_, a child of listModel_, goes with it.
VolumeScanDlg::~VolumeScanDlg() {
  job_->finish();
  tree_->setModel(nullptr);
  list_->setModel(nullptr);
  delete listModel_;
  delete treeModel_;
}

void VolumeScanDlg::showProgress(bool on) {
  // While a save or search reads the volume, the parser is theirs: nothing waits for it here.
  if (treeModel_) treeModel_->setQuiet(on);
  row_.setVisible(on);
}

// True means the caller must return: any work_ in progress, or busy_ still set before the parse
// has ended, gets the wait box instead of new work.
bool VolumeScanDlg::refuseWhileBusy() {
  if (!busy_ && work_ == Work::None) return false;
  inform(this, kWait);
  return true;
}

// The running job is finished before the wizard goes back.
void VolumeScanDlg::onBack() {
  job_->finish();
  WizardPage::onBack();
}

// Called when the parse job ends, stopped or not; builds the check tree, tree model, list model
// and proxy over the store the parse produced, then judges the result.
void VolumeScanDlg::parseEnded(const Status& result) {
  work_ = Work::None;
  backButton()->setEnabled(true);
  if (!volume_) {
    // The parser turned the volume down: its message, and Back.
    busy_ = false;
    status_->setText(q(result.message));
    // A stop the person asked for needs no box; any other refusal gets one as well as the status
    // line.
    if (result.code != StatusCode::Stopped) inform(this, result.message);
    return;
  }
  // Only a view that is an EntryStore can be browsed; otherwise save and search stay off and no
  // models are made.
  store_ = dynamic_cast<EntryStore*>(&volume_->view());
  if (!store_) return;
  saveButton_->setEnabled(true);
  searchButton_->setEnabled(true);
  checks_ = std::make_unique<app::CheckTree>(*store_);
  QString rootText = q(store_->topLevelText());
  // A store with no top-level text names the root from the record, e.g. index 2 and file system
  // ext4 give "Volume 2 (ext4)".
  if (rootText.isEmpty())
    rootText = tr("Volume %1 (%2)").arg(q(target_.record.volumeIndex), q(target_.record.fileSystem));
  treeModel_ = new EntryTreeModel(*store_, *checks_, rootText);
  listModel_ = new EntryListModel(*store_, *treeModel_, *checks_);
  // The proxy is made a child of listModel_, so deleting the list model deletes it too.
  listProxy_ = new EntryListProxy(*store_, *listModel_, *treeModel_, listModel_);
  tree_->setModel(treeModel_);
  list_->setModel(listProxy_);
  list_->setColumnHidden(EntryListModel::kFolderColumn, true);  // shown with search results
  (new NameColumnFitter(tree_, tree_->header(), 220))->fit();
  (new NameColumnFitter(list_, header_, 220))->fit();
  // Sorted by a column once the person picks one; until then, in the list's own order.
  header_->setSortIndicator(-1, Qt::AscendingOrder);
  header_->setSortIndicatorShown(true);
  list_->setSortingEnabled(true);
  // The shown count follows every reset, relayout, insert and removal the proxy reports.
  connect(listProxy_, &QAbstractItemModel::modelReset, this, &VolumeScanDlg::showCount);
  connect(listProxy_, &QAbstractItemModel::layoutChanged, this, &VolumeScanDlg::showCount);
  connect(listProxy_, &QAbstractItemModel::rowsInserted, this, &VolumeScanDlg::showCount);
  connect(listProxy_, &QAbstractItemModel::rowsRemoved, this, &VolumeScanDlg::showCount);
  // The root row is opened so its first level shows at once.
  tree_->expand(treeModel_->index(0, 0));
  // A check change anywhere repaints the tree's boxes and sets the header box to whether every
  // listed entry is checked.
  connect(treeModel_, &EntryTreeModel::checksChanged, this, [this] {
    tree_->viewport()->update();
    header_->setChecked(checks_->allChecked(listModel_->entries()));
  });
  // Moving the current row, by key or by click, previews that row's entry.
  connect(list_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& i) {
    if (i.isValid()) showPreview(listProxy_->entry(i));
  });
  // Enter on a row of the list (and a double click) previews it.
  connect(list_, &QTableView::activated, this, [this](const QModelIndex& i) {
    if (i.isValid()) showPreview(listProxy_->entry(i));
  });
  // The first filter pass over the list also sets the shown count.
  applyFilter();
  summary_->setText(q(app::summaryText(app::summarize(*store_))));
  showProgress(false);
  // Cleared only after the models exist, so refuseWhileBusy holds off save and search until then.
  busy_ = false;
  // Garbage from wrong array settings says so, with the way back to them.
  const app::ParseDoubt doubt = app::judgeParse(*store_, app().currentSource->disk(), target_.record);
  if (!doubt.warning.empty()) {
    QString text = q(doubt.warning);
    // The first letter is upper-cased for the status line and the box; only a non-empty warning
    // reaches here.
    text[0] = text[0].toUpper();
    status_->setText(text);
    QMessageBox box(QMessageBox::Warning, QString::fromUtf8(kCaption.data(), kCaption.size()), text,
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setObjectName("settingsWarning");
    box.button(QMessageBox::Yes)->setText(tr("Back to the array settings"));
    box.button(QMessageBox::No)->setText(tr("Keep browsing"));
    if (box.exec() == QMessageBox::Yes) {
      QuarnelWindow& w = window();
      while (w.depth() > 1 && !qobject_cast<RaidHardDisksDlg*>(w.current())) w.back();
    }
    return;
  }
  // A stopped parse shows what it read; the stop's "please wait" line goes.
  if (result.code == StatusCode::Stopped) {
    status_->setText(tr("stopped: the tree holds what was read before the stop"));
    return;
  }
  // HFS+ says "Work Done." in its status line and shows no box.
  if (target_.record.kind != FsKind::HfsPlus) {
    status_->setText(kDone);  // before the box, so no stale line stands behind it
    inform(this, kDone);
  }
}

// A folder or the root fills the list with its shown children that are files, with no folder text;
// a file lists itself alone and is previewed; a folder with no shown children leaves the list as
// it was.
void VolumeScanDlg::treeClicked(const QModelIndex& index) {
  if (!treeModel_ || !index.isValid()) return;
  const EntryId e = treeModel_->entry(index);
  std::vector<EntryListModel::Row> rows;
  if (store_->isFolder(e) || e == store_->root()) {
    const auto children = treeModel_->shownChildren(e);
    if (children.empty()) return;  // the list keeps what it shows
    for (std::uint32_t c : children)
      if (!store_->isFolder(c)) rows.push_back({static_cast<EntryId>(c), {}});
  } else {
    rows.push_back({e, {}});
    showPreview(e);
  }
  listModel_->setRows(std::move(rows));
  // The folder column is for search results, so it is hidden again once a tree row replaces them.
  list_->setColumnHidden(EntryListModel::kFolderColumn, true);
  // The header box follows the new rows: checked only if every one of them is.
  header_->setChecked(checks_->allChecked(listModel_->entries()));
}

// A double click on a file that can be saved writes that one file into the output folder as a job,
// without the checks and questions save() goes through.
void VolumeScanDlg::treeDoubleClicked(const QModelIndex& index) {
  if (!treeModel_ || !index.isValid()) return;
  const EntryId e = treeModel_->entry(index);
  // The root, folders and entries not meant for saving are left to the click handler.
  if (e == store_->root() || store_->isFolder(e) || !store_->isFileForSaving(e)) return;
  if (refuseWhileBusy()) return;
  if (output_->text().isEmpty()) {
    inform(this, QStringLiteral("select output folder"));
    return;
  }
  // The one file, into the output folder under its own name, as a job like any save.
  work_ = Work::Save;
  // saved_ and dumped_ are reset so the end reports only this save.
  saved_ = {};
  dumped_.clear();
  showProgress(true);
  backButton()->setEnabled(false);
  saveButton_->setEnabled(false);
  searchButton_->setEnabled(false);
  // The store pointer and output path are copied into the job's lambda, which runs after this
  // handler returns.
  EntryStore* store = store_;
  const std::string out = output_->text().toStdString();
  job_->start(
      [this, store, e, out](JobControl& job) {
        dumped_ = saveFile(*store, e, out, reporter_, job, saved_);
        // The first failure, if any, becomes the job's I/O error; saveEnded shows the full list.
        return saved_.failures.empty() ? Status::done() : Status::ioError(saved_.failures.front());
      },
      [this](const Status& r) {
        saveEnded(r);
        // An empty dumped_ means the file went nowhere, so no path box follows the summary.
        if (!dumped_.empty())
          inform(this, QStringLiteral("file is dumped in path  :  %1   ").arg(q(dumped_)));
      });
}

// While any job runs only the title changes, since the volume is in the job's hands; the bytes are
// read later, on a selection made after it ends.
void VolumeScanDlg::showPreview(EntryId e) {
  // No store yet, or a negative id, shows nothing.
  if (!store_ || e < 0) return;
  if (work_ != Work::None) {
    preview_->setTitle(tr("Preview: %1 (after the work in progress)").arg(q(store_->name(e))));
    return;
  }
  preview_->setTitle(tr("Preview: %1 (%2)").arg(q(store_->name(e)), q(store_->sizeText(e))));
  preview_->showBytes(app::previewBytes(*store_, e));
}

void VolumeScanDlg::chooseOutput() {
  // The dialog opens at the current text; a cancel returns empty and leaves the field as it was.
  const QString dir = QFileDialog::getExistingDirectory(this, tr("Please choose a folder."), output_->text());
  if (!dir.isEmpty()) output_->setText(dir);
}

// Saves every checked entry or, with none checked, the tree's current folder; prepareSave's
// refusal, the target folder check, each of its warnings and the final question can each end it
// before the job starts.
void VolumeScanDlg::save() {
  if (refuseWhileBusy() || !store_) return;
  const std::string out = output_->text().trimmed().toStdString();
  if (out.empty()) {
    inform(this, QStringLiteral("select output folder"));
    return;
  }
  // Checks anywhere win over the tree's current row.
  const bool checked = checks_->anyChecked();
  std::vector<EntryId> selection;
  app::SaveQuestion question;
  EntryId folder = kNoEntry;
  if (checked) {
    selection = checks_->selection();
    question = app::prepareSaveChecked(*store_, selection, out);
  } else {
    // With no current tree row the model gives kNoEntry.
    folder = treeModel_->entry(tree_->currentIndex());
    if (folder == kNoEntry) return;  // nothing selected: nothing to save
    question = app::prepareSave(*store_, folder, out);
  }
  if (question.refused) {
    // A refusal with no text ends silently.
    if (!question.refusal.empty()) inform(this, question.refusal);
    return;
  }
  // The folder at once, before anything is asked: it must take files, and it should neither
  // lie on a member's disk nor lack the room.
  const app::SaveTargetCheck target =
      app::checkSaveTarget(out, app().currentSource->disk().memberNames, question.bytes);
  if (!target.refusal.empty()) {
    inform(this, target.refusal);
    return;
  }
  // Each warning is its own question; a No to any one ends the save.
  for (const std::string& w : target.warnings)
    if (!ask(this, q(w) + tr(".\n\nSave there anyway?"))) return;
  if (!ask(this, q(question.question))) return;
  SaveSettings settings;
  settings.skipExisting = skipExisting_->isChecked();
  // A report left from an earlier save is dropped before a new one can be made.
  reportFile_.reset();
  report_.reset();
  if (writeReport_->isChecked()) {
    reportFile_ = std::make_unique<OutputFile>();
    // An empty path back means the report file could not be made, and the save does not start.
    if (createUniqueFile(out, app::kSaveReportName, *reportFile_).empty()) {
      inform(this, tr("cannot write the save report into %1: %2").arg(q(out), q(reportFile_->error())));
      reportFile_.reset();
      return;
    }
    // With a report, hashes are turned on so each line can carry its SHA-256.
    report_ = std::make_unique<app::SaveReport>(*reportFile_);
    settings.log = report_.get();
    settings.hashes = true;
  }
  work_ = Work::Save;
  saved_ = {};
  showProgress(true);
  backButton()->setEnabled(false);
  saveButton_->setEnabled(false);
  searchButton_->setEnabled(false);
  EntryStore* store = store_;
  // selection and folder are copied into the job; an empty selection takes the folder save.
  job_->start(
      [this, store, selection, folder, out, settings](JobControl& job) {
        return selection.empty() ? app::runSave(*store, folder, out, reporter_, job, saved_, settings)
                                 : app::runSaveChecked(*store, selection, out, reporter_, job, saved_, settings);
      },
      [this](const Status& r) { saveEnded(r); });
}

// Ends both the checked or folder save and the single-file save: controls back on, the report
// closed, then a summary line, with any failures also listed in a box.
void VolumeScanDlg::saveEnded(const Status& result) {
  work_ = Work::None;
  showProgress(false);
  backButton()->setEnabled(true);
  saveButton_->setEnabled(true);
  searchButton_->setEnabled(true);
  fileSize_->clear();
  openOutput_->setEnabled(true);
  if (report_) {
    reportFile_->close();
    // A report that could not be written in full becomes one more failure, so the list box names
    // it.
    if (report_->failed()) saved_.failures.push_back("the save report could not be written in full: " + report_->error());
    report_.reset();
    reportFile_.reset();
  }
  const QString summary = q(app::saveSummary(saved_, result.code));
  status_->setText(summary);
  if (!saved_.failures.empty()) informList(this, summary, saved_.failures);
}

// The pattern is kept in app().searchPattern and the list emptied before the job runs; hits
// collect in found_, which searchEnded turns into rows.
void VolumeScanDlg::search() {
  if (refuseWhileBusy() || !store_) return;
  const std::string pattern = pattern_->text().toStdString();
  app().searchPattern = pattern;
  listModel_->setRows({});
  work_ = Work::Search;
  showProgress(true);
  saveButton_->setEnabled(false);
  searchButton_->setEnabled(false);
  EntryStore* store = store_;
  // The second flag is set when the regex box is off.
  const SearchOptions options{ignoreCase_->isChecked(), !regex_->isChecked()};
  job_->start(
      [this, store, pattern, options](JobControl& job) {
        // A pattern that is no expression is said once, in a box, not only on the status line.
        if (searchNames(*store, pattern, reporter_, job, found_, options) == SearchEnd::InvalidPattern)
          return Status::damaged(kInvalidPattern);
        // A stop is told apart from a finish so searchEnded can say "so far".
        return job.stopRequested() ? Status::stopped() : Status::done();
      },
      [this](const Status& r) { searchEnded(r); });
}

// The rows are shown even after a stop, as whatever found_ holds by then, with the folder column
// on.
void VolumeScanDlg::searchEnded(const Status& result) {
  work_ = Work::None;
  showProgress(false);
  saveButton_->setEnabled(true);
  searchButton_->setEnabled(true);
  std::vector<EntryListModel::Row> rows;
  rows.reserve(found_.size());
  for (const SearchRow& r : found_) rows.push_back({r.entry, q(r.path)});
  listModel_->setRows(std::move(rows));
  list_->setColumnHidden(EntryListModel::kFolderColumn, false);
  header_->setChecked(checks_->allChecked(listModel_->entries()));
  // An invalid pattern gets its box and leaves the status line as it was.
  if (result.code == StatusCode::Damaged) {
    inform(this, result.message);
    return;
  }
  // E.g. 1 hit gives "1 found", 12 give "12 found", and a stop after 12 gives "stopped: 12 found
  // so far".
  const QString hits = found_.size() == 1 ? tr("1 found") : tr("%1 found").arg(found_.size());
  status_->setText(result.code == StatusCode::Stopped ? tr("stopped: %1 so far").arg(hits) : hits);
}

// Builds a ListFilter from every control and hands it to the proxy; does nothing before parseEnded
// has made the proxy.
void VolumeScanDlg::applyFilter() {
  if (!listProxy_) return;
  app::ListFilter f;
  f.glob = nameFilter_->text().trimmed().toStdString();
  f.group = static_cast<app::KindGroup>(kindFilter_->currentData().toInt());
  f.which = static_cast<app::Liveness>(liveFilter_->currentData().toInt());
  bool sizesOk = app::parseSizeBound(minSize_->text().toStdString(), f.minBytes);
  // The call comes before &&, so both bounds are always parsed; if either is bad the proxy keeps
  // its old filter and the count label shows the accepted forms instead.
  sizesOk = app::parseSizeBound(maxSize_->text().toStdString(), f.maxBytes) && sizesOk;
  if (!sizesOk) {
    shown_->setText(tr("sizes: a number, or 64K, 1.5M, 2G"));
    return;
  }
  if (dated_->isChecked()) {
    // Both days are taken in UTC, from the start of the first to the end of the last, so each end
    // day is included.
    f.fromSeconds = from_->date().startOfDay(Qt::UTC).toSecsSinceEpoch();
    f.toSeconds = to_->date().endOfDay(Qt::UTC).toSecsSinceEpoch();
  }
  listProxy_->setFilter(std::move(f));
  showCount();
}

// Compares the rows the list model holds with those the proxy lets through.
void VolumeScanDlg::showCount() {
  if (!listProxy_) return;
  const int all = listModel_->rowCount();
  const int shown = listProxy_->rowCount();
  shown_->setText(listProxy_->filter().any() ? tr("%1 shown").arg(all) : tr("%1 shown of %2").arg(shown).arg(all));
}

}  // namespace quarnel::gui
