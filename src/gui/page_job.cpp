#include "gui/page_job.h"

namespace quarnel::gui {

PageJob::PageJob(QObject* page, QProgressBar* bar, QLabel* speed)
    : QObject(page), page_(page), bar_(bar), speed_(speed) {
  timer_.setInterval(33);
  connect(&timer_, &QTimer::timeout, this, &PageJob::sample);
}

PageJob::~PageJob() { finish(); }

bool PageJob::start(app::JobRunner::Work work, std::function<void(const JobResult&)> done) {
  if (runner_.running()) return false;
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
  auto finished = [this, generation, done = std::move(done)](const JobResult& result) {
    QMetaObject::invokeMethod(
        this,
        [this, generation, done, result] {
          if (generation != generation_) return;  // the page let go of it
          timer_.stop();
          sample();
          if (done) done(result);
        },
        Qt::QueuedConnection);
  };
  if (!runner_.start(std::move(work), std::move(finished))) return false;
  timer_.start();
  return true;
}

void PageJob::finish() {
  ++generation_;
  timer_.stop();
  runner_.stop();
  runner_.wait();
}

void PageJob::sample() {
  const JobProgress p = runner_.progress();
  if (p.phase != phase_) {
    phase_ = p.phase;
    rate_ = {};
  }
  if (bar_ && p.total > 0) {
    const int permille = static_cast<int>(std::min<std::int64_t>(p.done, p.total) * 1000 / p.total);
    bar_->setValue(permille);
    bar_->setFormat(QString::number(permille / 10.0, 'f', 1) + "%");
  }
  // A pause is no slowness: the rate waits with the work.
  if (!runner_.paused()) rate_.sample(p.done, p.total, static_cast<double>(clock_.elapsed()) / 1000.0);
  if (speed_) {
    const double unit = unitBytes_ ? unitBytes_(p.phase) : 0;
    QString text = QString::fromStdString(rate_.text(unit));
    if (runner_.paused()) text = tr("paused");
    speed_->setText(text);
  }
}

}  // namespace quarnel::gui
