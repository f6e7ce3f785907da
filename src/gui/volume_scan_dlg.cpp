// The browse page: the chosen volume parsed as a job (Pause, Resume, Stop), then its entries
// as a folder tree read from the one entry store the command line lists.
#include <QHBoxLayout>
#include <QHeaderView>
#include <QStyle>
#include <QTimer>

#include "gui/entry_tree_model.h"
#include "gui/pages.h"

namespace quarnel::gui {

VolumeScanDlg::VolumeScanDlg(QuarnelWindow& window, const app::RecoveryTarget& target)
    : WizardPage(window), target_(target), reporter_(this) {
  setObjectName("VolumeScanDlg");
  auto* head = new QHBoxLayout;
  head->addWidget(new QLabel(tr("Volume Data:")));
  auto* volume = named(new QLineEdit, 1327);
  volume->setReadOnly(true);
  volume->setText(QString::fromStdString(target.record.volumeIndex.empty() ? target.record.volumeSizeText
                                                                           : target.record.volumeIndex));
  head->addWidget(volume);
  head->addStretch();
  body()->addLayout(head);
  tree_ = named(new QTreeView, 1042);
  tree_->setUniformRowHeights(true);
  body()->addWidget(tree_, 1);

  auto* progressRow = new QHBoxLayout;
  progress_ = named(new QProgressBar, 1055);
  speed_ = new QLabel;
  speed_->setObjectName("speed");
  pause_ = named(new QPushButton(style()->standardIcon(QStyle::SP_MediaPause), tr("Pause")), 1060);
  resume_ = named(new QPushButton(style()->standardIcon(QStyle::SP_MediaPlay), tr("Resume")), 1061);
  stop_ = named(new QPushButton(style()->standardIcon(QStyle::SP_MediaStop), tr("Stop")), 1059);
  progressRow->addWidget(progress_, 1);
  progressRow->addWidget(speed_);
  progressRow->addWidget(pause_);
  progressRow->addWidget(resume_);
  progressRow->addWidget(stop_);
  body()->addLayout(progressRow);
  status_ = named(new QLabel, 1033);
  body()->addWidget(status_);
  addNavigation(1057, 0);
  nextButton()->hide();
  backButton()->setEnabled(false);

  job_ = new PageJob(this, progress_, speed_);
  reporter_.onStatus = [this](const QString& t) { status_->setText(t); };
  reporter_.onNotice = [this](const QString& t) { status_->setText(t); };
  reporter_.onMessage = [this](const QString& t) { inform(this, t); };
  connect(pause_, &QPushButton::clicked, this, [this] {
    job_->pause();
    status_->setText(QStringLiteral("Pause button pressed"));
  });
  connect(resume_, &QPushButton::clicked, this, [this] {
    job_->resume();
    status_->setText(QStringLiteral("Resume button pressed"));
  });
  connect(stop_, &QPushButton::clicked, this, [this] {
    job_->stop();
    status_->setText(QStringLiteral("stop button pressed.Please wait for the process to be stopped."));
  });

  if (!app().currentSource) {
    inform(this, QStringLiteral("Please Restart the program to re begin necessary initialization..."));
    return;
  }
  if (app::fileSystemKind(target.record) == app::FileSystemKind::Ntfs)
    status_->setText(QStringLiteral("ntfs partition selected...."));
  app::RecoverySession* session = app().currentSource.get();
  QTimer::singleShot(0, this, [this, session] {
    job_->start(
        [this, session](JobControl& job) {
          return session->parseJob(target_.record, target_.options, reporter_, job, volume_);
        },
        [this](const JobResult& r) { parseEnded(r); });
  });
}

VolumeScanDlg::~VolumeScanDlg() {
  job_->finish();
  tree_->setModel(nullptr);
  delete model_;
}

void VolumeScanDlg::parseEnded(const JobResult& result) {
  backButton()->setEnabled(true);
  for (QWidget* w : {static_cast<QWidget*>(progress_), static_cast<QWidget*>(speed_), static_cast<QWidget*>(pause_),
                     static_cast<QWidget*>(resume_), static_cast<QWidget*>(stop_)})
    w->hide();
  if (!volume_) {
    status_->setText(QString::fromStdString(result.message));
    if (result.status != JobStatus::Stopped) inform(this, result.message);
    return;
  }
  const auto* store = dynamic_cast<const EntryStore*>(&volume_->view());
  if (!store) return;
  model_ = new EntryTreeModel(*store);
  tree_->setModel(model_);
  tree_->header()->resizeSection(EntryTreeModel::Name, 320);
  const QString done = QStringLiteral("Scanning processing done.Select save button to save the data.");
  status_->setText(done);
}

}  // namespace quarnel::gui
