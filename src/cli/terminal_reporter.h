// Reports for a person at a terminal: message boxes become lines on stderr, and progress
// draws a bar on stderr when stderr is a terminal.
#pragma once

#include <cstdint>
#include <string>

#include "app/progress_rate.h"
#include "platform/job.h"
#include "volumes/partition.h"

namespace quarnel::cli {

class TerminalReporter : public VolumeReporter {
 public:
  explicit TerminalReporter(bool showProgress);
  ~TerminalReporter() override;

  void status(std::string_view text) override;
  void progressRange(std::int64_t low, std::int64_t high) override;
  void progressPosition(std::int64_t position) override;
  void message(std::string_view text) override;
  // A refusal's box is the window's (the command's own error line says it in full); a notice
  // is said but is no trouble.
  void warning(WarningKind kind, std::string_view text) override;
  // Messages and warnings of trouble said so far.
  int messageCount() const { return messages_; }
  // Ends the bar's line, if one is drawn.
  void finish();
  // The bytes one unit of progress stands for, so the bar shows a speed in bytes (0: units).
  void setUnitBytes(double bytes) { unitBytes_ = bytes; }

 private:
  void draw();

  bool showProgress_;
  bool drawn_ = false;
  std::int64_t low_ = 0, high_ = 0, pos_ = 0;
  int lastPercent_ = -1;
  int messages_ = 0;
  std::string status_;
  app::ProgressRate rate_;
  double unitBytes_ = 0;
  double lastDraw_ = -1;
};

// "quarnel: " + text on stderr.
void printError(const std::string& text);

// The job every command's work runs under: Ctrl-C and SIGTERM stop it at its next check.
JobControl& commandJob();
// The exit status of work a signal stopped, as shells give it for SIGINT.
inline constexpr int kStoppedStatus = 130;
// Whether the command's work was stopped.
inline bool commandStopped() { return commandJob().stopRequested(); }

// The exit status of an outcome: 0 done, 2 a request that cannot be meant, 130 stopped,
// 1 anything else the command could not do.
int exitStatus(const Status& status);

// 1234567 as "1,234,567".
std::string groupedNumber(std::int64_t n);

}  // namespace quarnel::cli
