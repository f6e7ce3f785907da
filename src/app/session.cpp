/*
 * Opens the array behind a recovery and the volumes on it, either directly or as a job. openArray
 * runs configure and then open on the FileReadSeekRaid member, and every later call reads through
 * that member. parseJob and scanJob wrap the caller's reporter in a JobReporter, so parser events
 * also reach the JobControl.
 */
#include "app/session.h"

#include "app/job_reporter.h"

namespace quarnel::app {

Status RecoverySession::openArray(const ArraySettings& settings, Reporter& reporter) {
  raid_.setReporter(&reporter);
  std::string error;
  if (!configure(settings, error)) return Status::badRequest(error);
  if (!open(error)) return Status::ioError(error);
  return Status::done();
}

// The flag follows the last call, so a failed reconfigure after a good one leaves configured()
// false.
bool RecoverySession::configure(const ArraySettings& settings, std::string& error) {
  configured_ = configureArray(settings, raid_, error);
  return configured_;
}

bool RecoverySession::open(std::string& error) {
  if (raid_.open("raid Hard disk..")) return true;
  error = "cannot open the array: " + raid_.lastError();
  return false;
}

std::unique_ptr<ParsedVolume> RecoverySession::openVolume(const VolumeRecord& record, const ParseOptions& options,
                                                          Reporter& reporter, JobControl& job, std::string& error) {
  return parseVolume(raid_, record, options, reporter, job, error);
}

namespace {

// The parsers keep their reporter for the volume's life (a warning while a file is read), so
// the one that also fed the job lives as long as the volume.
class ReportedVolume : public ParsedVolume {
 public:
  EntryView& view() override { return inner->view(); }

  // Members are destroyed in reverse order, so inner goes before events and never outlives the
  // reporter it was handed.
  std::unique_ptr<JobReporter> events;
  std::unique_ptr<ParsedVolume> inner;
};

}  // namespace

Status RecoverySession::parseJob(const VolumeRecord& record, const ParseOptions& options, Reporter& reporter,
                                   JobControl& job, std::unique_ptr<ParsedVolume>& volume) {
  std::string error;
  auto reported = std::make_unique<ReportedVolume>();
  reported->events = std::make_unique<JobReporter>(reporter, job);
  reported->inner = openVolume(record, options, *reported->events, job, error);
  // detach runs once parsing ends, whether it succeeded or not; the wrapper itself stays owned by
  // the ReportedVolume.
  reported->events->detach();
  // The out volume is cleared first and set only when the parse gave one. The stop test comes
  // before the failure test, so a stopped parse reads as Stopped even with no volume.
  volume.reset();
  if (reported->inner) volume = std::move(reported);
  if (job.stopRequested()) return Status::stopped();
  if (!volume) return Status::damaged(parseFailureText(record, error));
  return Status::done();
}

Status RecoverySession::scanJob(const DiscoverySettings& settings, VolumeReporter& reporter, JobControl& job,
                                   std::vector<VolumeRecord>& volumes) {
  JobReporter events(reporter, job);
  volumes = listVolumes(raid_, settings, events, &job);
  return job.stopRequested() ? Status::stopped() : Status::done();
}

std::string parseFailureText(const VolumeRecord& record, const std::string& why) {
  return "cannot parse volume " + record.volumeIndex + " (" + record.fileSystem + " at sector " +
         std::to_string(record.startSector) + "): " + why;
}

}  // namespace quarnel::app
