/*
 * Runs the candidate search for a volume, turns its lists into the advanced-input page's boxes and
 * texts, and turns the user's picks back into parse options. advancedOptions reads the
 * CandidateChoices that candidateJob filled, so the indexes it receives point into those same
 * lists.
 */
#include "app/candidate_search.h"

#include "app/candidate_texts.h"
#include "app/volume_choice.h"

namespace quarnel::app {

Status candidateJob(readWriteInterface& disk, const VolumeRecord& record, int maximum, Reporter& reporter,
                       JobControl& job, CandidateChoices& out) {
  // Cleared first so that a failed or stopped search leaves none of an earlier search's lists
  // behind.
  out = {};
  const FsKind kind = record.kind;
  CandidateList list;
  std::string error;
  const bool ok = listCandidates(disk, record, maximum < 1 ? 3 : maximum, reporter, list, error, job);
  out.items = list.items;
  out.heapItems = list.heapItems;
  out.clusterSizes = list.clusterChoices;
  // NTFS gets its message whatever listCandidates returned, plus a fixed list of cluster sizes
  // when the search offered none; other kinds fail on a false return.
  if (kind == FsKind::Ntfs) {
    out.message = "Number of MFT-ENTRY found = " + std::to_string(out.items.size()) +
                  " . Please select the choice from combo box and click Next button to proceed.";
    out.status = "Parsing done.Click next to continue.";
    if (out.clusterSizes.empty()) out.clusterSizes = {"8", "4", "2", "16", "32", "64"};
  } else if (ok) {
    // FAT12 searches as FAT16 does.
    const FsKind fat = kind == FsKind::Fat32 || kind == FsKind::Exfat ? kind : FsKind::Fat16;
    if (!candidateLabel(fat).empty()) out.label = candidateLabel(fat);
    out.heapBox = fat == FsKind::Exfat;
    // Only the sizes of counts matter: its position lists are sized to the item counts so the
    // shared text builders report the right numbers.
    FatCandidateResults counts;
    counts.candidatePositions.resize(out.items.size());
    counts.heapPositions.resize(out.heapItems.size());
    out.message = candidateMessage(fat, counts);
    out.status = candidateStatus(fat, counts);
  } else {
    return Status::damaged(error);
  }
  // A stop still returns the lists gathered so far in out.
  return job.stopRequested() ? Status::stopped() : Status::done();
}

bool advancedOptions(const CandidateChoices& c, int candidate, int clusterChoice, int heap, ParseOptions& options,
                     std::string& message) {
  if (candidate < 0 || static_cast<std::size_t>(candidate) >= c.items.size()) {
    message = kNoCandidate;
    return false;
  }
  // An out-of-range cluster choice fails without setting message.
  if (clusterChoice < 0 || static_cast<std::size_t>(clusterChoice) >= c.clusterSizes.size()) return false;
  options.mode = RecoveryMode::Advanced;
  options.candidate = candidate;
  options.clusterSectors = std::stoll(c.clusterSizes[static_cast<std::size_t>(clusterChoice)]);
  // The heap index is passed only when the heap box is shown and a heap was picked; otherwise it
  // is 0.
  options.heap = c.heapBox && heap >= 0 ? heap : 0;
  return true;
}

}  // namespace quarnel::app
