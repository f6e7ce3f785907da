// One recovery as the window and the command line drive it: the configured array, the
// volumes on it, and opening one of them. Each opened volume reads through its own source,
// so several may be open, and read from several threads, at once.
#pragma once

#include <memory>
#include <string>

#include "app/array_settings.h"
#include "app/volume_choice.h"
#include "recovery/open_volume.h"
#include "storage/file_read_seek_raid.h"

namespace quarnel::app {

class RecoverySession {
 public:
  // Configures and opens the array: BadRequest when the settings cannot be meant, IoError
  // when the array cannot be opened.
  Status openArray(const ArraySettings& settings, Reporter& reporter);
  // The same in the window's two steps: the setup page writes the settings into the disk, the
  // scan-mode page opens it (again after Back, with what the setup page shows then).
  bool configure(const ArraySettings& settings, std::string& error);
  bool open(std::string& error);
  bool configured() const { return configured_; }
  FileReadSeekRaid& disk() { return raid_; }
  const std::vector<std::string>& warnings() const { return raid_.warnings(); }

  // Parses the volume the record names, driven by job; null with a reason. reporter must
  // outlive the volume: its parser tells it of trouble met while files are read.
  std::unique_ptr<ParsedVolume> openVolume(const VolumeRecord& record, const ParseOptions& options,
                                           Reporter& reporter, JobControl& job, std::string& error);
  // The same as a job: Done with the volume; Stopped with what was found before the stop (a
  // volume, or none when nothing was); Damaged with why it could not be parsed.
  Status parseJob(const VolumeRecord& record, const ParseOptions& options, Reporter& reporter, JobControl& job,
                     std::unique_ptr<ParsedVolume>& volume);
  // The volume list as a job (the tables, or the boot-sector search); Stopped keeps the
  // records found so far.
  Status scanJob(const DiscoverySettings& settings, VolumeReporter& reporter, JobControl& job,
                    std::vector<VolumeRecord>& volumes);

 private:
  FileReadSeekRaid raid_;
  bool configured_ = false;
};

// "cannot parse volume 0 (NTFS at sector 2048): why"
std::string parseFailureText(const VolumeRecord& record, const std::string& why);

}  // namespace quarnel::app
