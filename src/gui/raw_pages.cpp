// Raw recovery by signatures, and the editor of signature definitions files.
#include "gui/raw_pages.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QSplitter>
#include <QStyle>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include "app/browse_session.h"
#include "app/job_reporter.h"
#include "app/save_flow.h"
#include "fs/record_volume.h"
#include "platform/times.h"
#include "raw/default_signatures.h"
#include "raw/signature_file.h"

namespace quarnel::gui {
namespace {

// Converts the engine's std::string text to QString for the widgets.
QString q(const std::string& s) { return QString::fromStdString(s); }
constexpr int kFindRole = Qt::UserRole + 1;  // a file item's index into the carver's finds

}  // namespace

// The default definitions file sits beside the binary; its full path is also the tooltip of Load
// Default Items.
QString RawRecoveryDialog::defaultSignatureFile() {
  return QCoreApplication::applicationDirPath() + "/" + QString::fromLatin1(kDefaultSignatureFileName);
}

RawRecoveryDialog::RawRecoveryDialog(QuarnelWindow& window, const VolumeRecord& record)
    : WizardPage(window), record_(record), reporter_(this) {
  setObjectName("RawRecoveryDialog");
  // volumeSizeMiB of the same record is checked again by parse, which refuses a zero-size volume.
  auto* volume = new QLabel(tr("Volume from sector %1, %2 MiB, carved by file signatures")
                                .arg(record.startSector)
                                .arg(volumeSizeMiB(record)));
  volume->setObjectName("volume");
  body()->addWidget(volume);

  auto* files = new QHBoxLayout;
  files->addWidget(new QLabel(tr("Signature file:")));
  // path_ takes whatever the user types, picks with the ... button, or gets from the Setting
  // editor; parse reads it as it stands.
  path_ = named(new QLineEdit, 1304);
  path_->setPlaceholderText(tr("a signature definitions file of your own (optional)"));
  auto* choose = named(new QPushButton(tr("...")), 1237);
  parse_ = named(new QPushButton(style()->standardIcon(QStyle::SP_MediaPlay), tr("Parse")), 1238);
  files->addWidget(path_, 1);
  files->addWidget(choose);
  files->addWidget(parse_);
  body()->addLayout(files);
  auto* options = new QHBoxLayout;
  // Checked by default, so Parse has definitions to use even when path_ is empty.
  loadDefault_ = named(new QCheckBox(tr("Load Default Items")), 1255);
  loadDefault_->setChecked(true);
  loadDefault_->setToolTip(defaultSignatureFile());
  setting_ = named(new QPushButton(tr("Setting")), 1282);
  options->addWidget(loadDefault_);
  options->addStretch();
  options->addWidget(new QLabel(tr("[Add new signatures in \n new/existing file]")));
  options->addWidget(setting_);
  body()->addLayout(options);

  tree_ = named(new QTreeWidget, 1251);
  tree_->setColumnCount(2);
  tree_->setHeaderLabels({tr("Finds"), tr("Size")});
  // The name column takes the spare width and the size column fits its text. Turning off
  // last-section stretch keeps Size from also stretching.
  tree_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  tree_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  tree_->header()->setStretchLastSection(false);
  tree_->setUniformRowHeights(true);
  // files_ lists the names under the chosen tree item, filled by nodeChosen. The pane below it
  // previews a chosen find.
  files_ = named(new QListWidget, 1281);
  auto* listBox = new QWidget;
  auto* listLayout = new QVBoxLayout(listBox);
  listLayout->setContentsMargins(0, 0, 0, 0);
  listLayout->addWidget(new QLabel(tr("FILES LIST ")));
  listLayout->addWidget(files_);
  preview_ = new PreviewPane;
  preview_->setObjectName("findPreview");
  auto* right = new QSplitter(Qt::Vertical);
  right->addWidget(listBox);
  right->addWidget(preview_);
  auto* split = new QSplitter;
  split->addWidget(tree_);
  split->addWidget(right);
  body()->addWidget(split, 1);

  // The progress bar, Pause, Resume and Stop, under this page's ids. They are shown only while a
  // parse or a save runs.
  row_ = makeJobRow(this, 1027, 1060, 1250, 1248);
  body()->addLayout(row_.layout);
  status_ = named(new QLabel, 1329);
  body()->addWidget(status_);
  auto* saveRow = new QHBoxLayout;
  saveRow->addWidget(new QLabel(tr("Save into:")));
  output_ = named(new QLineEdit, 1240);
  output_->setReadOnly(true);
  output_->setPlaceholderText(tr("a folder on a healthy disk"));
  auto* browse = named(new QPushButton(style()->standardIcon(QStyle::SP_DirOpenIcon), tr("Browse")), 1239);
  save_ = named(new QPushButton(style()->standardIcon(QStyle::SP_DialogSaveButton), tr("Save")), 1252);
  saveRow->addWidget(output_, 1);
  saveRow->addWidget(browse);
  saveRow->addWidget(save_);
  body()->addLayout(saveRow);
  // Back only. Next is still created with id 0 and is hidden at once, because this page offers
  // none.
  addNavigation(1229, 0);
  nextButton()->hide();
  showProgress(false);

  // The job draws its progress on the row's bar and speed label and delivers each result on this
  // page's thread.
  job_ = new PageJob(this, row_.bar, row_.speed);
  // What the work said before a pause took hold must not hide that it is paused.
  reporter_.onStatus = [this](const QString& t) {
    if (!job_->paused()) status_->setText(t);
  };
  // Both kinds of engine warning open a modal box on this page's thread.
  reporter_.onNotice = [this](const QString& t) { inform(this, t); };
  reporter_.onMessage = [this](const QString& t) { inform(this, t); };
  connect(choose, &QPushButton::clicked, this, [this] {
    // Cancelling the dialog keeps the path that is already there.
    const QString path = QFileDialog::getOpenFileName(this, tr("Signature file"));
    if (!path.isEmpty()) path_->setText(path);
  });
  connect(browse, &QPushButton::clicked, this, [this] {
    const QString dir = QFileDialog::getExistingDirectory(this, tr("Please choose a folder."), output_->text());
    if (!dir.isEmpty()) output_->setText(dir);
  });
  connect(setting_, &QPushButton::clicked, this, [this] {
    // The editor is modal. Only when it appended a record does its file become the signature file
    // to parse.
    RawSettingDlg editor(this);
    editor.exec();
    if (editor.wrote()) path_->setText(editor.file());
  });
  connect(parse_, &QPushButton::clicked, this, &RawRecoveryDialog::parse);
  connect(save_, &QPushButton::clicked, this, &RawRecoveryDialog::save);
  // Choosing a tree row lists its children in files_ and previews it when it is a find.
  connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) { nodeChosen(item); });
  // Stop shows this wait text, because the work keeps going until it next sees
  // job.stopRequested().
  connectJobRow(row_, *job_, status_, QStringLiteral("Stop button pressed.Please wait for the process to stop"));
}

// The running work uses record_, reporter_ and result_. finish stops the job and waits for it, so
// none of these go while it runs, and the ended job delivers no result.
RawRecoveryDialog::~RawRecoveryDialog() { job_->finish(); }

void RawRecoveryDialog::showProgress(bool on) { row_.setVisible(on); }

void RawRecoveryDialog::onBack() {
  // Back waits for the job as well, because WizardPage::onBack has the window delete this page.
  job_->finish();
  WizardPage::onBack();
}

void RawRecoveryDialog::parse() {
  // busy_ covers both parse and save; a Parse click while either runs is ignored.
  if (busy_) return;
  RawRecoveryRequest request;
  if (loadDefault_->isChecked()) request.defaultFile = defaultSignatureFile().toStdString();
  if (!path_->text().isEmpty()) request.signatureFiles.push_back(path_->text().toStdString());
  // Neither the default box nor a path was given, so there are no definitions to carve with.
  if (request.defaultFile.empty() && request.signatureFiles.empty()) {
    inform(this, "enter the info file first..");
    return;
  }
  if (volumeSizeMiB(record_) <= 0) {
    inform(this, "zero size volume..");
    return;
  }
  // Without the app's current source there is no disk to read.
  if (!app().currentSource) {
    inform(this, QStringLiteral("information lost ..go back and parse again"));
    return;
  }
  // A fresh carver each time: the definitions are exactly what the page names now, so the
  // defaults of an earlier run never carve again once their box is cleared.
  carver_ = std::make_unique<myJpg>();
  busy_ = true;
  showProgress(true);
  parse_->setEnabled(false);
  setting_->setEnabled(false);
  // Back is disabled while the job runs. Save stays enabled, but its busy_ check refuses it.
  backButton()->setEnabled(false);
  tree_->clear();
  files_->clear();
  preview_->clear();
  status_->setText(QStringLiteral("Processing....."));
  // The worker gets raw pointers. carver_ is replaced only by the next parse, which busy_ holds
  // off until this one ends.
  myJpg* carver = carver_.get();
  app::RecoverySession* session = app().currentSource.get();
  // The carve's progress goes into the job, whose bar, speed and time left the page draws.
  job_->setUnitBytes([](int) { return static_cast<double>(kCarveBlockBytes); });
  job_->start(
      [this, carver, session, request](JobControl& job) {
        NullCarveTreeSink tree;
        app::JobReporter events(reporter_, job);
        // result_ is written here on the worker thread. parseEnded reads it on the page thread
        // only after the work has returned.
        result_ = recoverRaw(*carver, session->disk(), record_, request, events, tree, job);
        events.detach();
        // The first reported problem makes the run Damaged, and parseEnded then shows no tree. A
        // stopped run still lists its finds so far.
        if (!result_.problems.empty()) return Status::damaged(result_.problems.front().message);
        return job.stopRequested() ? Status::stopped() : Status::done();
      },
      [this](const Status& r) { parseEnded(r); });
}

void RawRecoveryDialog::parseEnded(const Status& result) {
  busy_ = false;
  showProgress(false);
  parse_->setEnabled(true);
  setting_->setEnabled(true);
  backButton()->setEnabled(true);
  // Each problem gets its own modal box, with its message and path, before the status line
  // changes.
  for (const auto& p : result_.problems) inform(this, q(p.message) + "\n" + q(p.path));
  status_->setText(QStringLiteral("Processing done"));
  // A damaged run, or one that carved nothing, leaves the tree empty, though the status still says
  // done.
  if (result.code == StatusCode::Damaged || !result_.carved) return;
  // The finds under their categories, as the run counted them.
  auto* root = new QTreeWidgetItem(tree_, {QString::fromLatin1(kRawRecoveryRoot.data(), kRawRecoveryRoot.size())});
  // With AutoTristate on the root and category nodes, checking a parent checks every find under
  // it, and a partial selection shows as partly checked.
  root->setFlags(root->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
  root->setCheckState(0, Qt::Unchecked);
  // Category nodes are made in the order their first find appears, each labelled with the run's
  // count, for example "jpg (12)". A category missing from categoryCounts shows 0.
  std::map<std::string, QTreeWidgetItem*> categories;
  for (std::size_t i = 0; i < carver_->foundFiles.size(); ++i) {
    const FoundFile& f = carver_->foundFiles[i];
    const std::string& category = carver_->definitions[f.definition].category;
    auto it = categories.find(category);
    if (it == categories.end()) {
      auto* node = new QTreeWidgetItem(root);
      node->setFlags(node->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
      node->setCheckState(0, Qt::Unchecked);
      const auto count = carver_->categoryCounts.count(category) ? carver_->categoryCounts.at(category) : 0;
      node->setText(0, QString::asprintf("%s (%lld)", category.c_str(), static_cast<long long>(count)));
      it = categories.emplace(category, node).first;
    }
    auto* item = new QTreeWidgetItem(it->second, {q(f.name), q(sizeText(static_cast<std::uint64_t>(f.length)))});
    item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, Qt::Unchecked);
    // The find's index into foundFiles links this item to nodeChosen and save. Only find items
    // carry it.
    item->setData(0, kFindRole, static_cast<qulonglong>(i));
    item->setToolTip(0, tr("%1 bytes from byte %2 of the volume").arg(f.length).arg(f.start));
  }
  root->setExpanded(true);
}

void RawRecoveryDialog::nodeChosen(QTreeWidgetItem* item) {
  files_->clear();
  if (!item) return;
  // Lists the item's direct children: the categories under the root, or the finds under a
  // category. A find has none, so the list is empty.
  for (int i = 0; i < item->childCount(); ++i) files_->addItem(item->child(i)->text(0));
  const QVariant find = item->data(0, kFindRole);
  // The root and category items have no find index. An index past the end of foundFiles is ignored
  // as well.
  if (!find.isValid() || !carver_ || find.toULongLong() >= carver_->foundFiles.size()) return;
  const FoundFile& f = carver_->foundFiles[find.toULongLong()];
  // The volume is read on this thread only while no job reads it.
  if (busy_ || !app().currentSource) {
    preview_->setTitle(tr("Preview: %1 (after the work in progress)").arg(q(f.name)));
    return;
  }
  preview_->setTitle(tr("Preview: %1 (%2)").arg(q(f.name), q(sizeText(static_cast<std::uint64_t>(f.length)))));
  // previewFound reads from the find's start within the volume, and the pane then shows the bytes
  // as a picture, text or hex.
  preview_->showBytes(app::previewFound(volumeReaderFor(app().currentSource->disk(), record_), f.start, f.length));
}

void RawRecoveryDialog::save() {
  // A save while a parse or another save runs is refused with a box.
  if (busy_) {
    inform(this, "Please wait for other process to complete");
    return;
  }
  std::vector<std::size_t> which;
  // Visits every checked item. Only finds carry kFindRole, so a checked category adds nothing by
  // itself, only the finds it checked.
  for (QTreeWidgetItemIterator it(tree_, QTreeWidgetItemIterator::Checked); *it; ++it) {
    const QVariant find = (*it)->data(0, kFindRole);
    if (find.isValid()) which.push_back(find.toULongLong());
  }
  // Stops here when nothing is selected or when no carve has run yet.
  if (which.empty() || !carver_) {
    inform(this, "Please Select item from tree to save");
    return;
  }
  if (output_->text().isEmpty()) {
    inform(this, "select output folder");
    return;
  }
  busy_ = true;
  showProgress(true);
  save_->setEnabled(false);
  parse_->setEnabled(false);
  backButton()->setEnabled(false);
  // The output folder, carver, session and a copy of the record are taken before the start, so the
  // worker never reads a widget or record_.
  const std::string out = output_->text().toStdString();
  const myJpg* carver = carver_.get();
  app::RecoverySession* session = app().currentSource.get();
  const VolumeRecord record = record_;
  // During a save the units are files, not bytes: unitBytes 0 makes the speed line count units
  // under the name "files".
  job_->setUnitBytes([](int) { return 0.0; });
  job_->setUnitName([](int) { return std::string("files"); });
  job_->start(
      [this, carver, session, which, out, record](JobControl& job) {
        app::JobReporter events(reporter_, job);
        // saved_ is written on the worker thread and read by saveEnded after the work has
        // returned.
        saved_ = saveFoundFiles(volumeReaderFor(session->disk(), record), *carver, which, out, events, job);
        events.detach();
        // A stopped save still reports what it wrote, and saveEnded adds "(stopped)".
        return job.stopRequested() ? Status::stopped() : Status::done();
      },
      [this](const Status& r) { saveEnded(r); });
}

void RawRecoveryDialog::saveEnded(const Status& result) {
  busy_ = false;
  showProgress(false);
  save_->setEnabled(true);
  parse_->setEnabled(true);
  backButton()->setEnabled(true);
  QStringList failed;
  for (const auto& f : saved_.files)
    if (!f.error.empty()) failed << q((f.path.empty() ? std::string() : f.path + ": ") + f.error);
  // For example, 3 files written of 5 after Stop gives "saved 3 of 5 files (stopped)".
  status_->setText(tr("saved %1 of %2 files").arg(saved_.written).arg(saved_.files.size()) +
                   (result.code == StatusCode::Stopped ? tr(" (stopped)") : QString()));
  // Every save ends with one box, which lists the failures under "work done" when there are any.
  inform(this, QStringLiteral("work done") + (failed.isEmpty() ? QString() : "\n" + failed.join('\n')));
}

// ---- Signature editor ------------------------------------------------------------------

RawSettingDlg::RawSettingDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("RawSettingDlg");
  setWindowTitle(QString::fromUtf8(kCaption.data(), kCaption.size()));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(bannerBar(nullptr, 42));
  auto* box = new QGroupBox(tr("File Setting:"));
  auto* grid = new QGridLayout(box);
  // Each field is named by its id, and saveRecord finds the fields again by these same ids, so the
  // two must agree.
  const struct {
    int id;
    const char* label;
    const char* tip;
  } fields[] = {
      {1292, "File Extention :",
       "Enter file extention .\n Example 'jpg','mp3','avi',..etc.\n Do not put a dot(.) before extention(i.e .mp3)"},
      {1293, "Starting Signature :",
       "here enter the file signature that happens to be in the starting of the file.\n example 0x89,0x50,0x4E,0x47  "
       "for png File"},
      {1294, "Ending Signature :",
       "here enter the file signature that happens to be in the end of the file.\n Example "
       "0x49,0x45,0x4E,0x44,0xAE,0x42,0x60,0x82 for png File.\n its optional Field .you can leave it if you dont know ."},
      {1295, "Offset to Size Byte :",
       "if  the size of file is given in the header and you know its offset please enter that offset here.\n its "
       "optional Field .you can leave it if you don't know."},
      {1296, "Number Of Bytes In Size :",
       "if  you know how many bytes represents size please enter that number of bytes  here.\n its optional Field "
       ".you can leave it ifyou  don't know."},
      {1255, "Size includes header size",
       "check this checkbox if the size alkso includes the header size else leave it.\n its optional Field .you can "
       "leave it if you don't know."},
      {1297, "Header size :",
       "please enter the header size in bytes here.\n its optional Field .you can leave it if you don't know."},
      {1298, "Size_to_skip_WhileParsing :",
       "when we find the file signature you mentioned  above we can skip further file scanning by an amount you enter "
       "here.\n For example mp3 are generally greater then 2 mb .so you can enter 2097152 bytes here.\n its optional "
       "Field .you can leave it ."},
      {1299, "Approx file size :",
       "please enter approx file size here.\n its optional Field .you can leave it if you don't know."},
      {1300, "Put Under Category :", "here enter the name of category you want to put these files under"},
  };
  int row = 0;
  for (const auto& f : fields) {
    QWidget* field = nullptr;
    // Id 1255 is the only checkbox; its label is its own text and it sits in the field column.
    // Every other id gets a label and a line edit.
    if (f.id == 1255) {
      field = named(new QCheckBox(tr(f.label)), f.id);
      grid->addWidget(field, row, 1);
    } else {
      grid->addWidget(new QLabel(tr(f.label)), row, 0);
      field = named(new QLineEdit, f.id);
      grid->addWidget(field, row, 1);
    }
    auto* help = new QToolButton;
    // The help buttons are named help<id> rather than by idName, so they do not share a name with
    // the field of the same id.
    help->setObjectName(QStringLiteral("help%1").arg(f.id));
    help->setText("?");
    const QString tip = QString::fromUtf8(f.tip);
    help->setToolTip(tip);
    const bool extension = f.id == 1292;
    connect(help, &QToolButton::clicked, this, [help, tip, extension] {
      // The extension's button answers with its own wording once clicked.
      help->setToolTip(extension ? QStringLiteral("here enter the file extentiom .\n Example 'jpg','mp3','avi',..etc.\n "
                                                  "Do not put a dot(.) before extention(i.e .mp3)")
                                 : tip);
      // On a click the tip shows at once, just below the button, without waiting for the mouse to
      // hover.
      QToolTip::showText(help->mapToGlobal(QPoint(0, help->height())), help->toolTip(), help);
    });
    grid->addWidget(help, row, 2);
    ++row;
  }
  grid->addWidget(new QLabel(tr("Select Path to Save Entries")), row, 0);
  path_ = named(new QLineEdit, 1303);
  path_->setReadOnly(true);
  auto* choose = named(new QPushButton(tr("...")), 1229);
  grid->addWidget(path_, row, 1);
  grid->addWidget(choose, row, 2);
  layout->addWidget(box);
  auto* buttons = new QHBoxLayout;
  auto* save = named(new QPushButton(style()->standardIcon(QStyle::SP_DialogSaveButton), tr("Save")), 1269);
  auto* ok = named(new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), tr("OK")), 1);
  auto* cancel = named(new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), tr("Cancel")), 2);
  buttons->addStretch();
  buttons->addWidget(save);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  // Save and OK are not made the default button when they take focus.
  save->setAutoDefault(false);
  ok->setAutoDefault(false);
  connect(choose, &QPushButton::clicked, this, &RawSettingDlg::chooseFile);
  connect(save, &QPushButton::clicked, this, &RawSettingDlg::saveRecord);
  // OK only closes the dialog; the fields are written only by Save.
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void RawSettingDlg::chooseFile() {
  // A file that holds definitions already is added to, never emptied.
  const QString path = QFileDialog::getSaveFileName(this, tr("Select Path to Save Entries"), QString(), QString(),
                                                    nullptr, QFileDialog::DontConfirmOverwrite);
  if (path.isEmpty()) return;
  // Opening ReadWrite creates a missing file and keeps an existing file's contents. It only checks
  // that the file can be written, and it closes again when f leaves scope.
  QFile f(path);
  if (!f.open(QIODevice::ReadWrite)) {
    inform(this, "file can not be created");
    return;
  }
  file_ = path;
  path_->setText(path);
}

void RawSettingDlg::saveRecord() {
  // Save before a file has been chosen does nothing and shows no message.
  if (file_.isEmpty()) return;
  // Looks a field up by the id it was named with in the constructor.
  const auto text = [this](int id) { return findChild<QLineEdit*>(idName(id))->text().toStdString(); };
  SignatureEditorFields fields;
  fields.extension = text(1292);
  fields.startSignature = text(1293);
  fields.endSignature = text(1294);
  fields.sizeOffset = text(1295);
  fields.sizeBytes = text(1296);
  fields.sizeIncludesHeader = findChild<QCheckBox*>(idName(1255))->isChecked();
  fields.headerSize = text(1297);
  fields.skipSize = text(1298);
  fields.approxSize = text(1299);
  fields.category = text(1300);
  // The raw texts are turned into a draft by draftFromEditorFields and appended as one record. The
  // result's message is shown whether or not the append worked.
  const AppendResult r = appendSignatureRecord(file_.toStdString(), draftFromEditorFields(fields));
  // wrote_ stays set after one success, so the page takes up this file even when a later save
  // fails.
  if (r.ok) wrote_ = true;
  inform(this, r.message);
}

}  // namespace quarnel::gui
