/*
 * Parses one NTFS volume in the mode the options pick and wraps the parser with its browsing view,
 * or lists the MFT candidates the advanced mode can choose from. NtfsVolume owns the parser. The
 * view is made only after parseNtfs succeeds, since it reads the parsed entries, and recycled
 * names are put back onto it right after. The job is attached to the parser for the parse and let
 * go of through releaseJob.
 */
#include "recovery/ntfs_volume.h"

#include "fs/ntfs/ntfs_parse.h"
#include "recovery/ntfs_view.h"
#include "recovery/recycled_names.h"

namespace quarnel {
namespace {

// fs is declared before view_, so view_ is destroyed first; the view keeps a reference to fs and
// must not outlive it.
class NtfsVolume : public ParsedVolume {
 public:
  NtfsVolume(readWriteInterface& disk, const VolumeRecord& record, Reporter& reporter)
      : fs(disk, record, reporter) {}
  EntryView& view() override { return *view_; }
  void releaseJob() override { fs.setJob(nullptr); }

  ntfs fs;
  std::unique_ptr<NtfsView> view_;
};

// Standard and any other value map to the standard parse.
NtfsMode modeOf(RecoveryMode m) {
  switch (m) {
    case RecoveryMode::Advanced: return NtfsMode::Advanced;
    case RecoveryMode::Deep: return NtfsMode::Deep;
    default: return NtfsMode::Standard;
  }
}

}  // namespace

std::unique_ptr<ParsedVolume> parseNtfsVolume(readWriteInterface& disk, const VolumeRecord& record,
                                              const ParseOptions& options, Reporter& reporter, JobControl& job, std::string& error) {
  auto volume = std::make_unique<NtfsVolume>(disk, record, reporter);
  volume->fs.setJob(&job);
  const NtfsMode mode = modeOf(options.mode);
  NtfsAdvancedChoice choice;
  if (mode == NtfsMode::Advanced) {
    // Searches far enough to reach the chosen index: candidate 12 asks for 13 candidates whenever
    // that is more than the default.
    const std::int64_t wanted = std::max<std::int64_t>(options.candidate + 1, kDefaultMftCandidates);
    const std::int64_t found = searchNtfsCandidates(volume->fs, wanted);
    // Too few found for the index: with 3 found and candidate 3 the error reads "there are 3 MFT
    // candidates, no candidate 3".
    if (options.candidate >= found) {
      error = "there " + std::string(found == 1 ? "is " : "are ") + std::to_string(found) +
              " MFT candidate" + (found == 1 ? "" : "s") + ", no candidate " +
              std::to_string(options.candidate) + " (see `quarnel candidates`)";
      return nullptr;
    }
    choice.candidate = options.candidate;
    choice.clusterSectors = options.clusterSectors;
  }
  if (const Status parsed = parseNtfs(volume->fs, mode, choice); !parsed.ok()) {
    // A stopped parse reports just "stopped" instead of the parser's message.
    error = parsed.code == StatusCode::Stopped ? "stopped" : parsed.message;
    return nullptr;
  }
  volume->view_ = std::make_unique<NtfsView>(volume->fs);
  restoreRecycledNames(*volume->view_);
  return volume;
}

bool listNtfsCandidates(readWriteInterface& disk, const VolumeRecord& record, int maximum,
                        Reporter& reporter, CandidateList& out, std::string& error, JobControl& job) {
  ntfs fs(disk, record, reporter);
  fs.setJob(&job);
  const std::int64_t n = searchNtfsCandidates(fs, maximum);
  if (n == 0) {
    error = "no MFT candidate found on the volume";
    return false;
  }
  // Bounded by both the count returned and the stored candidates, so indexing never runs past
  // mftCandidates.
  for (std::int64_t i = 0; i < n && i < static_cast<std::int64_t>(fs.mftCandidates.size()); ++i) {
    out.items.push_back("MFT_ENTRY:" + std::to_string(i));
    out.lines.push_back("MFT_ENTRY:" + std::to_string(i) + "\tat byte " +
                        std::to_string(fs.mftCandidates[static_cast<std::size_t>(i)].position) +
                        " of the volume");
  }
  for (int c : kNtfsClusterSectorChoices) out.clusterChoices.push_back(std::to_string(c));
  return true;
}

}  // namespace quarnel
