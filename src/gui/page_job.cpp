/*
 * Runs one background job per page through JobRunner. A 33 ms timer polls its progress to drive a
 * progress bar in permille and a speed label. The completion callback is posted back to this
 * object's thread. A generation counter ties each completion to the start that made it: finish()
 * and every new start() increase it, so a late completion of a dropped job is ignored. makeJobRow
 * builds the bar, speed label and Pause/Resume/Stop buttons, and connectJobRow wires those buttons
 * to the job and keeps their enabled states in step.
 */
#include "gui/page_job.h"

#include <QStyle>

#include "gui/quarnel_window.h"

namespace quarnel::gui {

PageJob::PageJob(QObject* page, QProgressBar* bar, QLabel* speed)
    : QObject(page), page_(page), bar_(bar), speed_(speed) {
  timer_.setInterval(33);
  connect(&timer_, &QTimer::timeout, this, &PageJob::sample);
}

// Stops and joins the worker, so its thread never outlives this object.
PageJob::~PageJob() { finish(); }

bool PageJob::start(app::JobRunner::Work work, std::function<void(const Status&)> done) {
  if (runner_.running()) return false;
  // Joins the previous job's thread before the runner is reused. running() is already false here,
  // so the join does not block on live work.
  runner_.wait();  // the last job's thread, ended already
  rate_ = {};
  phase_ = -1;
  clock_.start();
  if (bar_) {
    bar_->setRange(0, 1000);
    bar_->setValue(0);
  }
  if (speed_) speed_->clear();
  const int generation = ++generation_;
  // The runner may call this on any thread. The queued invokeMethod moves the timer stop and
  // done() onto this object's thread.
  auto finished = [this, generation, done = std::move(done)](const Status& result) {
    QMetaObject::invokeMethod(
        this,
        [this, generation, done, result] {
          if (generation != generation_) return;  // the page let go of it
          timer_.stop();
          // One last sample, so the bar shows the final count before done runs.
          sample();
          if (done) done(result);
        },
        Qt::QueuedConnection);
  };
  // If the runner refuses the work, the timer never starts and false is returned.
  if (!runner_.start(std::move(work), std::move(finished))) return false;
  timer_.start();
  return true;
}

void PageJob::finish() {
  // The generation goes up first, so a completion already queued for this job is dropped.
  ++generation_;
  timer_.stop();
  runner_.stop();
  runner_.wait();
}

void PageJob::sample() {
  const JobProgress p = runner_.progress();
  // A new phase counts different work, so the rate starts over for it.
  if (p.phase != phase_) {
    phase_ = p.phase;
    rate_ = {};
  }
  if (bar_ && p.total > 0) {
    // done is capped at total, so the bar never goes past 1000. Example: 250 of 1000 gives 250 and
    // "25.0%". A total of 0 leaves the bar as it was.
    const int permille = static_cast<int>(std::min<std::int64_t>(p.done, p.total) * 1000 / p.total);
    bar_->setValue(permille);
    bar_->setFormat(QString::number(permille / 10.0, 'f', 1) + "%");
  }
  // A pause is no slowness: the rate waits with the work.
  if (!runner_.paused()) rate_.sample(p.done, p.total, static_cast<double>(clock_.elapsed()) / 1000.0);
  if (speed_) {
    // Without the unit callbacks, the unit is 0 and the name is "items".
    const double unit = unitBytes_ ? unitBytes_(p.phase) : 0;
    QString text = QString::fromStdString(rate_.text(unit, unitName_ ? unitName_(p.phase) : std::string("items")));
    if (runner_.paused()) text = tr("paused");
    speed_->setText(text);
  }
}

// Hiding leaves the buttons' enabled states as they were.
void JobRow::setVisible(bool on) const {
  // A job starts running: Pause and Stop can be pressed, Resume only once it is paused.
  if (on) {
    pause->setEnabled(true);
    resume->setEnabled(false);
    stop->setEnabled(true);
  }
  for (QWidget* w : {static_cast<QWidget*>(bar), static_cast<QWidget*>(speed), static_cast<QWidget*>(pause),
                     static_cast<QWidget*>(resume), static_cast<QWidget*>(stop)})
    w->setVisible(on);
}

JobRow makeJobRow(QWidget* page, int barId, int pauseId, int resumeId, int stopId) {
  const auto button = [page](QStyle::StandardPixmap icon, const QString& text, int id, const char* name) {
    auto* b = new QPushButton(page->style()->standardIcon(icon), text);
    // An id of 0 falls back to the given name.
    b->setObjectName(id ? idName(id) : QString::fromLatin1(name));
    return b;
  };
  JobRow row;
  row.layout = new QHBoxLayout;
  // The 0..1000 range matches the permille that sample() writes.
  row.bar = named(new QProgressBar, barId);
  row.bar->setRange(0, 1000);
  row.speed = new QLabel;
  row.speed->setObjectName("speed");
  row.pause = button(QStyle::SP_MediaPause, QObject::tr("Pause"), pauseId, "pause");
  row.resume = button(QStyle::SP_MediaPlay, QObject::tr("Resume"), resumeId, "resume");
  row.stop = button(QStyle::SP_MediaStop, QObject::tr("Stop"), stopId, "stop");
  row.resume->setEnabled(false);  // until a pause
  // Stretch factor 1 lets the bar take the spare width of the row.
  row.layout->addWidget(row.bar, 1);
  for (QWidget* w : {static_cast<QWidget*>(row.speed), static_cast<QWidget*>(row.pause),
                     static_cast<QWidget*>(row.resume), static_cast<QWidget*>(row.stop)})
    row.layout->addWidget(w);
  return row;
}

void connectJobRow(const JobRow& row, PageJob& job, QLabel* status, const QString& stopText) {
  // Each lambda captures the row's widget pointers by value and the job by reference. The job is
  // the context object, so these connections end when the job is destroyed.
  QObject::connect(row.pause, &QPushButton::clicked, &job, [&job, status, row] {
    job.pause();
    row.pause->setEnabled(false);
    row.resume->setEnabled(true);
    status->setText(QStringLiteral("Pause button pressed"));
  });
  QObject::connect(row.resume, &QPushButton::clicked, &job, [&job, status, row] {
    job.resume();
    row.pause->setEnabled(true);
    row.resume->setEnabled(false);
    status->setText(QStringLiteral("Resume button pressed"));
  });
  QObject::connect(row.stop, &QPushButton::clicked, &job, [&job, status, stopText, row] {
    // After a stop neither Pause nor Resume applies, so both are disabled. An empty stopText
    // leaves the status text as it was.
    job.stop();
    row.pause->setEnabled(false);
    row.resume->setEnabled(false);
    if (!stopText.isEmpty()) status->setText(stopText);
  });
}

}  // namespace quarnel::gui
