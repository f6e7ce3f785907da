// A page's one worker: the engine's events reach the page by queued calls on its own thread,
// and its progress bar and speed line sample the job thirty times a second. The worker never
// touches a widget.
#pragma once

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QPushButton>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QProgressBar>
#include <QString>
#include <QTimer>
#include <functional>
#include <string>

#include "app/job_runner.h"
#include "app/progress_rate.h"
#include "volumes/partition.h"

namespace quarnel::gui {

// The engine's events, posted to the page. Every handler runs on the page's thread.
class PageReporter : public VolumeReporter {
 public:
  explicit PageReporter(QObject* page) : page_(page) {}
  std::function<void(const QString&)> onStatus, onMessage, onNotice, onDetail;
  std::function<void(const VolumeRecord&)> onFound;
  std::function<void(bool)> onScanRunning;

  void status(std::string_view text) override { post(onStatus, text); }
  void message(std::string_view text) override { post(onMessage, text); }
  void finished(std::string_view text) override { post(onMessage, text); }
  void detail(std::string_view text) override { post(onDetail, text); }
  void warning(WarningKind kind, std::string_view text) override {
    post(kind == WarningKind::Notice ? onNotice : onMessage, text);
  }
  void found(const VolumeRecord& record) override {
    if (!onFound) return;
    QMetaObject::invokeMethod(page_, [this, record] { onFound(record); }, Qt::QueuedConnection);
  }
  void scanRunning(bool running) override {
    if (!onScanRunning) return;
    QMetaObject::invokeMethod(page_, [this, running] { onScanRunning(running); }, Qt::QueuedConnection);
  }

 private:
  void post(const std::function<void(const QString&)>& handler, std::string_view text) {
    if (!handler) return;
    QString q = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    QMetaObject::invokeMethod(page_, [&handler, q] { handler(q); }, Qt::QueuedConnection);
  }
  QObject* page_;
};

// Runs one job at a time for a page and shows its progress on the page's bar and speed line.
class PageJob : public QObject {
  Q_OBJECT
 public:
  PageJob(QObject* page, QProgressBar* bar, QLabel* speed);
  ~PageJob() override;

  // Starts work; done runs on the page's thread with the result. False while a job runs.
  bool start(app::JobRunner::Work work, std::function<void(const Status&)> done);
  void pause() { runner_.pause(); }
  void resume() { runner_.resume(); }
  void stop() { runner_.stop(); }
  bool running() const { return runner_.running(); }
  bool paused() const { return runner_.paused(); }
  bool waiting() const { return runner_.waiting(); }
  // Stops the job and waits for it (the page is going).
  void finish();
  // The bytes a unit of the job's progress stands for, for the speed (0: units).
  void setUnitBytes(std::function<double(int phase)> f) { unitBytes_ = std::move(f); }
  // What a unit is called where it is no bytes ("files", "entries"); "items" without one.
  void setUnitName(std::function<std::string(int phase)> f) { unitName_ = std::move(f); }

 private:
  void sample();

  QObject* page_;
  QPointer<QProgressBar> bar_;
  QPointer<QLabel> speed_;
  QTimer timer_;
  QElapsedTimer clock_;
  app::ProgressRate rate_;
  int phase_ = -1;
  int generation_ = 0;  // a job ended by finish() delivers no result
  std::function<double(int)> unitBytes_;
  std::function<std::string(int)> unitName_;
  app::JobRunner runner_;
};

// The row a page shows while its job runs: the progress bar, speed and time left, Pause,
// Resume and Stop, named by the page's ids (0: "pause", "resume", "stop").
struct JobRow {
  QHBoxLayout* layout = nullptr;
  QProgressBar* bar = nullptr;
  QLabel* speed = nullptr;
  QPushButton* pause = nullptr;
  QPushButton* resume = nullptr;
  QPushButton* stop = nullptr;
  void setVisible(bool on) const;
};
JobRow makeJobRow(QWidget* page, int barId, int pauseId, int resumeId, int stopId);
// Pause, Resume and Stop act on the job and say so on the status line (stopText empty: Stop
// says nothing).
void connectJobRow(const JobRow& row, PageJob& job, QLabel* status, const QString& stopText);

}  // namespace quarnel::gui
