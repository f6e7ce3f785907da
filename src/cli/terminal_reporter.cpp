/*
 * Draws a one-line progress bar on stderr, prints messages as "quarnel: " lines, and holds the
 * command-wide job, exit statuses and digit grouping. status and progressRange store their values
 * and redraw at once, while progressPosition feeds the rate and redraws only on a new percent or
 * after half a second. message and the destructor call finish first, so no text is ever written
 * onto the bar's line.
 */
#include "cli/terminal_reporter.h"

#include <chrono>
#include <cstdio>

namespace quarnel::cli {
namespace {

double nowSeconds() {
  using namespace std::chrono;
  // steady_clock cannot jump back with the wall clock, so the half-second redraw interval stays
  // sound.
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

TerminalReporter::TerminalReporter(bool showProgress) : showProgress_(showProgress) {}
TerminalReporter::~TerminalReporter() { finish(); }

void TerminalReporter::status(std::string_view text) {
  status_.assign(text);
  if (showProgress_) draw();
}

void TerminalReporter::progressRange(std::int64_t low, std::int64_t high) {
  low_ = low;
  high_ = high;
  // A new range restarts at its low end; lastPercent_ at -1 makes the next position draw whatever
  // its percent.
  pos_ = low;
  lastPercent_ = -1;
  if (showProgress_) draw();
}

void TerminalReporter::progressPosition(std::int64_t position) {
  pos_ = position;
  // An empty or reversed range has no percent, since it would divide by zero, so there is no rate
  // sample and no draw.
  if (!showProgress_ || high_ <= low_) return;
  const double now = nowSeconds();
  rate_.sample(pos_ - low_, high_ - low_, now);
  // Redrawn at each percent, and twice a second so the speed and time left stay current.
  int percent = static_cast<int>((pos_ - low_) * 100 / (high_ - low_));
  if (percent != lastPercent_ || now - lastDraw_ >= 0.5) draw();
}

void TerminalReporter::message(std::string_view text) {
  finish();
  ++messages_;
  std::fprintf(stderr, "quarnel: %.*s\n", static_cast<int>(text.size()), text.data());
}

void TerminalReporter::warning(WarningKind kind, std::string_view text) {
  if (kind == WarningKind::Refused) return;
  message(text);
  // A notice is printed like any message, but the count is put back, so messageCount counts only
  // trouble.
  if (kind == WarningKind::Notice) --messages_;
}

void TerminalReporter::draw() {
  constexpr int kWidth = 30;
  int percent = high_ > low_ ? static_cast<int>((pos_ - low_) * 100 / (high_ - low_)) : 0;
  // Clamped for positions outside the range: position 150 in 0..100 gives 150, shown as 100.
  percent = percent < 0 ? 0 : percent > 100 ? 100 : percent;
  lastPercent_ = percent;
  // At 50 percent the bar is 15 '#' of 30, padded to full width with spaces.
  std::string bar(static_cast<std::size_t>(percent * kWidth / 100), '#');
  bar.resize(kWidth, ' ');
  const std::string speed = rate_.text(unitBytes_);
  // '\r' returns to the line's start so each draw covers the last; the fixed widths keep the
  // line's length steady.
  std::fprintf(stderr, "\r[%s] %3d%%  %-24.24s %-40.40s", bar.c_str(), percent, speed.c_str(), status_.c_str());
  lastDraw_ = nowSeconds();
  std::fflush(stderr);
  drawn_ = true;
}

void TerminalReporter::finish() {
  // drawn_ is cleared so a second finish adds no second newline.
  if (drawn_) std::fputc('\n', stderr);
  drawn_ = false;
}

void printError(const std::string& text) { std::fprintf(stderr, "quarnel: %s\n", text.c_str()); }

JobControl& commandJob() {
  static JobControl job;
  return job;
}

std::string groupedNumber(std::int64_t n) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before each digit that leaves a multiple of three after it: for "1234567",
    // before i=1 and i=4.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return n < 0 ? "-" + out : out;
}

int exitStatus(const Status& status) {
  switch (status.code) {
    case StatusCode::Ok: return 0;
    case StatusCode::BadRequest: return 2;
    case StatusCode::Stopped: return kStoppedStatus;
    default: return 1;
  }
}

}  // namespace quarnel::cli
