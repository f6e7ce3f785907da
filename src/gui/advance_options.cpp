// The advanced-input page: the candidate search for the volume's kind as a job, its boxes,
// and the browse page in advanced mode with what was chosen.
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QStyle>
#include <QTimer>

#include "gui/browse_pages.h"

namespace quarnel::gui {
namespace {

// Converts a standard string for display; every text the candidate search leaves in choices_
// reaches the labels, boxes and messages through it.
QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// Builds the page with the cluster and heap rows hidden and both navigation buttons disabled, then
// queues the candidate search. The search writes into choices_, and searchEnded turns that into
// the boxes, so nothing on the page is filled until the job ends.
advanceOptions::advanceOptions(QuarnelWindow& window, const app::RecoveryTarget& target)
    : WizardPage(window), target_(target), reporter_(this) {
  setObjectName("advanceOptions");
  auto* title = new QLabel(tr("ADVANCE OPTIONS"));
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  body()->addWidget(title);
  auto* box = named(new QGroupBox(tr("Advanced Input:")), 1070);
  auto* grid = new QGridLayout(box);
  label_ = named(new QLabel(tr("TFS :")), 1062);
  candidates_ = named(new QComboBox, 1063);
  clusterLabel_ = named(new QLabel(tr("Sector Per Cluster :")), 1068);
  clusters_ = named(new QComboBox, 1069);
  heapLabel_ = named(new QLabel(tr("Heap Offset :")), 1076);
  heaps_ = named(new QComboBox, 1077);
  grid->addWidget(label_, 0, 0);
  grid->addWidget(candidates_, 0, 1);
  grid->addWidget(clusterLabel_, 1, 0);
  grid->addWidget(clusters_, 1, 1);
  grid->addWidget(heapLabel_, 2, 0);
  grid->addWidget(heaps_, 2, 1);
  grid->setColumnStretch(1, 1);
  body()->addWidget(box);
  body()->addStretch();
  row_ = makeJobRow(this, 1055, 1060, 1061, 1059);
  body()->addLayout(row_.layout);
  status_ = named(new QLabel, 1033);
  body()->addWidget(status_);
  addNavigation(1051, 1067);
  // Next stays off because onNext reads choices_, which only the finished search fills.
  nextButton()->setEnabled(false);
  backButton()->setEnabled(false);
  for (QWidget* w : {static_cast<QWidget*>(clusterLabel_), static_cast<QWidget*>(clusters_),
                     static_cast<QWidget*>(heapLabel_), static_cast<QWidget*>(heaps_)})
    w->hide();

  job_ = new PageJob(this, row_.bar, row_.speed);
  // What the work said before a pause took hold must not hide that it is paused.
  reporter_.onStatus = [this](const QString& t) {
    if (!job_->paused()) status_->setText(t);
  };
  reporter_.onNotice = [this](const QString& t) { status_->setText(t); };
  reporter_.onMessage = [this](const QString& t) { inform(this, t); };
  connectJobRow(row_, *job_, status_, QStringLiteral("stop button pressed"));
  // Pressing Stop enables Back at once, without waiting for searchEnded, so the page can be left
  // as soon as the search is stopped.
  connect(row_.stop, &QPushButton::clicked, this, [this] { backButton()->setEnabled(true); });

  // With no current source there is nothing to search, and the page stays as built with both
  // navigation buttons disabled.
  if (!app().currentSource) {
    inform(this, QStringLiteral("Please Restart the program to re begin necessary initialization..."));
    return;
  }
  if (target.record.kind == FsKind::Ntfs)
    status_->setText(QStringLiteral("ntfs partition selected...."));
  app::RecoverySession* session = app().currentSource.get();
  // A zero-delay single shot runs from the event loop after the constructor has returned, so the
  // job starts on a fully built page.
  QTimer::singleShot(0, this, [this, session] {
    job_->start(
        [this, session](JobControl& job) {
          return app::candidateJob(session->disk(), target_.record, target_.maxCandidates, reporter_, job, choices_);
        },
        [this](const Status& r) { searchEnded(r); });
  });
}

// The job's work captures this page's target_, reporter_ and choices_, so it is finished before
// those members go.
advanceOptions::~advanceOptions() { job_->finish(); }

// Runs when the job ends, whatever the result: the job row is hidden and both buttons come back. A
// Damaged status is shown and leaves the boxes empty; otherwise the boxes take their items from
// choices_, and the heap row shows only when choices_.heapBox is set.
void advanceOptions::searchEnded(const Status& result) {
  row_.setVisible(false);
  backButton()->setEnabled(true);
  nextButton()->setEnabled(true);
  if (result.code == StatusCode::Damaged) {
    inform(this, result.message);
    return;
  }
  label_->setText(q(choices_.label));
  for (const auto& i : choices_.items) candidates_->addItem(q(i));
  for (const auto& c : choices_.clusterSizes) clusters_->addItem(q(c));
  for (const auto& h : choices_.heapItems) heaps_->addItem(q(h));
  clusterLabel_->show();
  clusters_->show();
  heapLabel_->setVisible(choices_.heapBox);
  heaps_->setVisible(choices_.heapBox);
  if (!choices_.message.empty()) inform(this, choices_.message);
  if (!choices_.status.empty()) status_->setText(q(choices_.status));
}

void advanceOptions::onBack() {
  job_->finish();
  WizardPage::onBack();
}

// Works on a copy of the target, so a refusal leaves target_ as it was. app::advancedOptions turns
// the three chosen indexes into next.options; on refusal its message, if any, is shown and the
// page stays.
void advanceOptions::onNext() {
  app::RecoveryTarget next = target_;
  std::string message;
  if (!app::advancedOptions(choices_, candidates_->currentIndex(), clusters_->currentIndex(), heaps_->currentIndex(),
                            next.options, message)) {
    if (!message.empty()) inform(this, message);
    return;
  }
  // The formatted flag is copied back from the original target after advancedOptions has written
  // the options.
  next.options.formatted = target_.options.formatted;
  window().push(new VolumeScanDlg(window(), next));
}

}  // namespace quarnel::gui
