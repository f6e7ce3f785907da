/*
 * Drives one whole NTFS parse for the chosen mode, then turns the resulting tree into a Status. It
 * also offers the candidate search that advanced mode depends on.
 */
#include "fs/ntfs/ntfs_parse.h"

namespace quarnel {

// The boot sector is read first, because findMftCandidates takes its starting cluster size from
// the buffer this fills.
std::int64_t searchNtfsCandidates(ntfs& fs, std::int64_t maximum) {
  fs.readBootSector();
  return fs.findMftCandidates(maximum < 1 ? kDefaultMftCandidates : maximum);
}

Status parseNtfs(ntfs& fs, NtfsMode mode, const NtfsAdvancedChoice& choice) {
  Reporter& reporter = fs.reporter();
  switch (mode) {
    case NtfsMode::Standard:
      fs.readBootSector();
      fs.mode = NtfsMode::Standard;
      reporter.status(" ParsingBasedOnMFT is going on....");
      fs.locateMft();
      break;
    case NtfsMode::Deep:
      fs.readBootSector();
      fs.mode = NtfsMode::Deep;
      reporter.status(" scanning for mft entries in deep mode ....");
      fs.deepScan();
      break;
    case NtfsMode::Advanced:
      fs.mode = NtfsMode::Advanced;
      // Advanced mode does not reread the boot sector; it relies on the volume size and candidates
      // left by searchNtfsCandidates.
      fs.releaseNames();
      fs.entryList.clear();
      fs.chooseMftCandidate(choice.candidate);
      // Runs after chooseMftCandidate so that it overrides the searched size; for example, 8
      // sectors gives 8 × 512 = 4096 bytes.
      if (choice.clusterSectors > 0) fs.clusterSize = static_cast<std::uint64_t>(choice.clusterSectors) * 512;
      break;
    case NtfsMode::None:
      return Status::badRequest("no NTFS recovery mode chosen");
  }
  // Runs in every mode, but returns at once unless an MFT was found.
  fs.collectMftRecords();
  fs.buildTree();
  if (!fs.topLevelEntries().empty()) return Status::done();
  // A stop is reported only when the tree is empty; a stopped parse that still listed entries
  // counts as done.
  if (fs.job().stopRequested()) return Status::stopped();
  // Nothing listed means no NTFS here: not even a record of the MFT was found.
  return Status::notThisFormat(mode == NtfsMode::Deep ? "no MFT record found on the volume"
                                                      : "no NTFS boot sector at sector " +
                                                            std::to_string(fs.volume().startSector) +
                                                            ", and no MFT record found on the volume");
}

}  // namespace quarnel
