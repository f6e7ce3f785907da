// The advanced-input page without its widgets: the candidate search for the volume's kind as
// a job, and what its boxes, message and status line then show.
#pragma once

#include <string>
#include <vector>

#include "platform/job.h"
#include "platform/reporter.h"
#include "recovery/open_volume.h"
#include "storage/read_write_interface.h"
#include "volumes/volume_record.h"

namespace quarnel::app {

inline constexpr const char* kNoCandidate = "No File system Entry Found.Process cannot be continue...";

struct CandidateChoices {
  std::string label = "TFS :";              // of the candidate box
  std::vector<std::string> items;            // the candidate box, first selected
  std::vector<std::string> heapItems;        // exFAT's heap box
  std::vector<std::string> clusterSizes;     // the cluster-size box, first selected
  bool heapBox = false;                      // shown for exFAT only
  std::string message;                       // the message box at the end
  std::string status;                        // the status line at the end (may be empty)
};

// Searches the volume for MFT, FAT or heap candidates (at most maximum; 3 when below 1).
// Stopped keeps what was found; Damaged when the kind has no candidate search.
Status candidateJob(readWriteInterface& disk, const VolumeRecord& record, int maximum, Reporter& reporter,
                       JobControl& job, CandidateChoices& out);

// What Next hands to the browse page: the candidate, cluster size and heap chosen. False
// with kNoCandidate when there is no candidate to choose.
bool advancedOptions(const CandidateChoices& choices, int candidate, int clusterChoice, int heap,
                     ParseOptions& options, std::string& message);

}  // namespace quarnel::app
