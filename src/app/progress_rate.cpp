/*
 * Keeps an exponentially smoothed rate of units per second from progress samples and formats it
 * together with the time left. sample restarts on a new phase, measures only over intervals of at
 * least kMinInterval, and blends each measure into rate_. secondsLeft and text read that state.
 */
#include "app/progress_rate.h"

#include <cmath>
#include <cstdio>

namespace quarnel::app {
namespace {

constexpr double kMinInterval = 0.25;  // seconds between rate samples
constexpr double kSmoothing = 3.0;     // seconds: the weight of older samples falls by e

}  // namespace

void ProgressRate::sample(std::int64_t done, std::int64_t total, double seconds) {
  if (!started_ || total != total_ || done < lastDone_) {
    started_ = true;
    total_ = total;
    done_ = lastDone_ = done;
    lastSeconds_ = seconds;
    rate_ = 0;
    return;
  }
  done_ = done;
  const double dt = seconds - lastSeconds_;
  // When a sample comes too soon, done_ moves but lastDone_ and lastSeconds_ stay, so the next
  // measure spans the whole interval.
  if (dt < kMinInterval) return;
  const double now = static_cast<double>(done - lastDone_) / dt;
  // The first measure is taken whole. After that, dt = 0.5 s gives weight 1 - e^(-1/6) ≈ 0.15.
  const double weight = rate_ == 0 ? 1.0 : 1.0 - std::exp(-dt / kSmoothing);
  rate_ += weight * (now - rate_);
  lastDone_ = done;
  lastSeconds_ = seconds;
}

double ProgressRate::secondsLeft() const {
  constexpr double kUnknownPast = 100.0 * 86400;  // a stalled job has no time left to tell
  if (rate_ <= 0 || total_ <= 0 || done_ > total_) return -1;
  // For example, a total of 1000 with 400 done at 50 per second leaves 12 seconds.
  const double left = static_cast<double>(total_ - done_) / rate_;
  return left > kUnknownPast ? -1 : left;
}

std::string ProgressRate::text(double bytesPerUnit, const std::string& unit) const {
  if (rate_ <= 0) return {};
  std::string s;
  if (bytesPerUnit > 0) {
    s = speedText(rate_ * bytesPerUnit);
  } else {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f ", rate_);
    s = buf + unit + "/s";
  }
  const double left = secondsLeft();
  if (left >= 0) s += ", " + durationText(left) + " left";
  return s;
}

std::string durationText(double seconds) {
  // Rounds up and treats negatives as zero: 59.2 gives "1:00" and 3723 gives "1:02:03".
  const auto t = static_cast<long long>(std::ceil(seconds < 0 ? 0 : seconds));
  char buf[32];
  if (t >= 3600)
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", t / 3600, t / 60 % 60, t % 60);
  else
    std::snprintf(buf, sizeof buf, "%lld:%02lld", t / 60, t % 60);
  return buf;
}

std::string speedText(double b) {
  char buf[32];
  if (b >= 1024.0 * 1024 * 1024)
    std::snprintf(buf, sizeof buf, "%.1f GB/s", b / (1024.0 * 1024 * 1024));
  else if (b >= 1024.0 * 1024)
    std::snprintf(buf, sizeof buf, "%.1f MB/s", b / (1024.0 * 1024));
  else if (b >= 1024.0)
    std::snprintf(buf, sizeof buf, "%.1f KB/s", b / 1024.0);
  else
    std::snprintf(buf, sizeof buf, "%.0f B/s", b);
  return buf;
}

}  // namespace quarnel::app
