// Speed and time left of a long job, from samples of its progress: a rate smoothed over a few
// seconds, so one slow read does not make the estimate jump. The window and the terminal
// show the same text.
#pragma once

#include <cstdint>
#include <string>

namespace quarnel::app {

class ProgressRate {
 public:
  // The work has done `done` of `total` units at `seconds` (any steady clock). A new phase
  // (the total changes or done goes back) starts the estimate again.
  void sample(std::int64_t done, std::int64_t total, double seconds);
  // Units per second; 0 until two samples far enough apart were seen.
  double rate() const { return rate_; }
  // Seconds to the end at the current rate; negative when unknown.
  double secondsLeft() const;
  // "12.3 MB/s, 0:42 left" when a unit is bytesPerUnit bytes (> 0), else "250 files/s, 0:42
  // left" in the unit named; empty until a rate is known.
  std::string text(double bytesPerUnit = 0, const std::string& unit = "items") const;

 private:
  std::int64_t total_ = -1, done_ = 0, lastDone_ = 0;
  double lastSeconds_ = 0, rate_ = 0;
  bool started_ = false;
};

// "0:42", "12:05", "1:02:03".
std::string durationText(double seconds);
// "512 B/s", "12.3 KB/s", "45.6 MB/s", "1.2 GB/s" (units of 1024).
std::string speedText(double bytesPerSecond);

}  // namespace quarnel::app
