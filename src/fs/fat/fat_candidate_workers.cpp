/*
 * Runs the advanced mode's position searches for the FAT32, FAT16 and exFAT parsers and turns what
 * they find into the lists the user picks from. Each run resets its results and attaches the
 * parser to the volume's byte range. It then checks the boot sector so bootGeometry is set, and
 * searches for FAT positions, plus heap positions for exFAT, up to the given maximum. The labels
 * are numbered from 0, and the cluster choices put the boot sector's value first when it has one.
 */
#include "fs/fat/fat_candidate_workers.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "storage/volume_reader.h"

namespace quarnel {
namespace {

constexpr std::uint64_t kMiB = 1048576;

// Clamps before the cast so a 64-bit maximum cannot overflow int; a negative maximum becomes 0.
int limitOf(std::int64_t maximum) { return static_cast<int>(std::clamp<std::int64_t>(maximum, 0, INT_MAX)); }

// items("FAT_ENTRY:%d", 2) gives "FAT_ENTRY:0" and "FAT_ENTRY:1"; text longer than the 48-byte
// buffer is cut short.
std::vector<std::string> items(const char* format, std::size_t n) {
  std::vector<std::string> out;
  char text[48];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(text, sizeof text, format, static_cast<int>(i));
    out.emplace_back(text);
  }
  return out;
}

// The boot sector's (or its backup's) sectors per cluster leads the list when it is even.
std::vector<std::string> clusterChoices(const std::optional<FatGeometry>& boot, std::vector<std::string> rest) {
  // The value is inserted without removing its twin: a boot value of 8 makes the FAT16 list "8",
  // "4", "8", "16", and so on.
  if (boot && boot->sectorsPerCluster != 0 && boot->sectorsPerCluster % 2 == 0)
    rest.insert(rest.begin(), std::to_string(boot->sectorsPerCluster));
  return rest;
}

template <class Parser>
void attach(Parser& parser, readWriteInterface& disk, const VolumeRecord& record, Reporter& reporter) {
  parser.setReporter(&reporter);
  // The searches cover the size the list gives; a custom volume without a size runs to the end
  // of the disk.
  if (record.startSector < 0 || disk.sizeSectors() <= record.startSector) {
    parser.attachSource(VolumeReader());
    return;
  }
  // The bytes from the volume's start to the disk's end, counted in 512-byte sectors.
  const auto rest = static_cast<std::uint64_t>(disk.sizeSectors() - record.startSector) * 512;
  std::uint64_t bytes = static_cast<std::uint64_t>(volumeSizeMiB(record)) * kMiB;
  // For example, a 100 MiB record on a disk with more room keeps 104857600 bytes; a size of 0, or
  // one past the disk, takes the rest.
  if (bytes == 0 || bytes > rest) bytes = rest;
  parser.attachSource(VolumeReader(disk, static_cast<std::uint64_t>(record.startSector) * 512, bytes));
}

}  // namespace

const FatCandidateResults& Fat32CandidateWorker::run(readWriteInterface& disk, const VolumeRecord& record,
                                                     std::int64_t maximum, Reporter& reporter) {
  results_ = {};
  attach(parser_, disk, record, reporter);
  parser_.checkBootSector();
  // The positions are kept in the parser as well as in the results.
  parser_.candidates() = parser_.findFatCandidates(limitOf(maximum));
  results_.candidatePositions = parser_.candidates();
  results_.candidateItems = items("FAT32_ENTRY:%d", results_.candidatePositions.size());
  results_.clusterChoices = clusterChoices(parser_.bootGeometry(), {"2", "4", "16", "32", "64", "8"});
  return results_;
}

const FatCandidateResults& Fat16CandidateWorker::run(readWriteInterface& disk, const VolumeRecord& record,
                                                     std::int64_t maximum, Reporter& reporter) {
  results_ = {};
  attach(parser_, disk, record, reporter);
  parser_.checkBootSector();
  reporter.status("Finding Fat entries....");
  parser_.candidates() = parser_.findFatCandidates(limitOf(maximum));
  results_.candidatePositions = parser_.candidates();
  results_.candidateItems = items("FAT_ENTRY:%d", results_.candidatePositions.size());
  results_.clusterChoices = clusterChoices(parser_.bootGeometry(), {"4", "8", "16", "2", "32", "64", "128"});
  return results_;
}

const FatCandidateResults& Fat64CandidateWorker::run(readWriteInterface& disk, const VolumeRecord& record,
                                                     std::int64_t maximum, Reporter& reporter) {
  results_ = {};
  attach(parser_, disk, record, reporter);
  parser_.checkBootSector();
  reporter.status("Finding Fat64 entries....");
  results_.candidatePositions = parser_.findFatCandidates(limitOf(maximum));
  results_.heapPositions = parser_.findHeapCandidates(limitOf(maximum));
  // When left_ is set, only the raw positions are returned: no labels, no boot-sector heap offset
  // and no cluster choices.
  if (left_) return results_;
  // The boot sector (or its backup) knows the heap: its offset comes first, even when the
  // search found none.
  const auto& boot = parser_.bootGeometry();
  if (boot) {
    if (results_.heapPositions.empty()) results_.heapPositions.push_back(boot->dataOffset);
    else results_.heapPositions.front() = boot->dataOffset;
  }
  results_.candidateItems = items("FAT64_ENTRY:%d", results_.candidatePositions.size());
  results_.heapItems = items("HEAP_OFFSET_ENTRY:%d", results_.heapPositions.size());
  if (boot) {
    int exponent = 0;
    while ((std::uint64_t{512} << exponent) < boot->clusterSize) ++exponent;
    results_.clusterChoices.push_back(std::to_string(exponent));
  }
  for (const char* e : {"8", "9", "10", "11"}) results_.clusterChoices.emplace_back(e);
  return results_;
}

}  // namespace quarnel
