/*
 * Runs one job at a time on a worker thread and keeps its result for the page: start gives the
 * work a fresh JobControl, the worker stores the result under the mutex, and wait joins the thread
 * before it reads the result.
 */
#include "app/job_runner.h"

#include <exception>
#include <new>

namespace quarnel::app {

JobRunner::~JobRunner() {
  stop();
  if (thread_.joinable()) thread_.join();
}

bool JobRunner::start(Work work, Finished finished) {
  if (running_) return false;
  // A finished worker still leaves a joinable thread. It is joined before thread_ and control_ are
  // replaced, so the old worker is done with control_ by then.
  if (thread_.joinable()) thread_.join();
  // A fresh control per job: a stop meant for the last job never reaches the next one.
  control_ = std::make_unique<JobControl>();
  running_ = true;
  thread_ = std::thread([this, work = std::move(work), finished = std::move(finished)] {
    Status r;
    try {
      r = work(*control_);
    } catch (const std::bad_alloc&) {
      r = Status::damaged("not enough memory for what the input claims");
    } catch (const std::exception& e) {
      r = Status::damaged(e.what());
    }
    {
      std::lock_guard lock(mutex_);
      result_ = r;
    }
    // The result is stored before running_ clears, so a caller that sees running() false and then
    // calls wait gets this job's result.
    running_ = false;
    if (finished) finished(r);
  });
  return true;
}

void JobRunner::pause() {
  if (control_) control_->pause();
}

void JobRunner::resume() {
  if (control_) control_->resume();
}

void JobRunner::stop() {
  if (control_) control_->requestStop();
}

bool JobRunner::paused() const { return control_ && control_->paused(); }

JobProgress JobRunner::progress() const { return control_ ? control_->progress() : JobProgress{}; }

Status JobRunner::wait() {
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mutex_);
  return result_;
}

}  // namespace quarnel::app
