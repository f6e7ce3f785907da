// Which volume of the virtual disk the work is on: the volume list by tables or by a
// boot-sector search, a volume picked from it or described by hand, and how to parse it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/job.h"
#include "recovery/open_volume.h"
#include "storage/read_write_interface.h"
#include "volumes/partition.h"
#include "volumes/volume_record.h"

namespace quarnel::app {

struct DiscoverySettings {
  bool gpt = false, scan = false, noSkip = false;
  std::int64_t from = 0, to = 0;
};

// A search range is sound: an end of 0 is the disk's end, any other end lies after the start.
// False with the message.
bool checkDiscovery(const DiscoverySettings& settings, std::string& error);

// The volume list (indexes renumbered from 0). job, when given, can stop a search.
std::vector<VolumeRecord> listVolumes(readWriteInterface& disk, const DiscoverySettings& settings,
                                      VolumeReporter& reporter, JobControl* job = nullptr);

struct VolumeChoice {
  DiscoverySettings discovery;
  int volume = -1;                  // index in the list
  std::int64_t start = -1;          // or a custom volume: start sector,
  std::string fs;                   // file system (ntfs|fat16|fat32|exfat|ext|hfs+|raw)
  std::int64_t sizeMiB = -1;        // and size
  std::string mode = "standard";    // standard|advanced|deep
  int candidate = -1;               // advanced mode: the candidate picked, from 0
  std::int64_t clusterSectors = 0;  // advanced mode: the cluster size chosen
  int heap = 0;                     // exFAT's advanced mode: the heap candidate picked
  bool formatted = false;
};

// The record the choice names: BadRequest when the choice cannot be meant, NotFound when the
// disk has no such volume, Stopped when the job stopped the volume list.
Status resolveVolume(readWriteInterface& disk, const VolumeChoice& choice, VolumeReporter& reporter,
                     VolumeRecord& record, JobControl* job = nullptr);

// How the choice says to parse; false with a reason when it is incomplete.
bool parseOptionsFor(const VolumeChoice& choice, ParseOptions& options, std::string& error);

// Whether the mode and its options apply to the volume's file system, as the recovery-mode
// page offers them (deep: NTFS and HFS+; advanced: NTFS and the FAT family; the advanced
// options only with advanced mode, --formatted only on FAT). False with the message.
bool modeApplies(const VolumeRecord& record, const VolumeChoice& choice, std::string& error);

}  // namespace quarnel::app
