/*
 * Builds the fixed texts the advanced-input page shows after a FAT-family candidate search. Each
 * text is chosen by kind and uses only the counts of the search's position lists.
 */
#include "app/candidate_texts.h"

namespace quarnel::app {

std::string_view candidateLabel(FsKind kind) {
  switch (kind) {
    case FsKind::Fat16: return "Total fat16 Entries Found:";
    case FsKind::Exfat: return "Total fat64 Entries Found:";
    default: break;
  }
  // Kinds other than FAT16 and exFAT get an empty view, which candidateJob takes as keeping the
  // box's default label.
  return {};
}

std::string candidateMessage(FsKind kind, const FatCandidateResults& found) {
  const std::string n = std::to_string(found.candidatePositions.size());
  switch (kind) {
    case FsKind::Fat32:
      // Only FAT32 has a separate text for an empty search; FAT16 and exFAT report a count of 0.
      if (found.candidatePositions.empty()) return "NO FAT  FAT32-ENTRY found ..";
      return "Number of FAT32-ENTRY found = " + n +
             " . Please select the choice from combo box and click Next button to proceed.";
    case FsKind::Fat16:
      return "Number of FAT-ENTRY found = " + n +
             " . Please select the choice from combo box and click Next button to proceed.";
    case FsKind::Exfat:
      return "Number of FAT64-ENTRY found = " + n + " and Number of HeapOffset-ENTRY found =  " +
             std::to_string(found.heapPositions.size()) +
             "  . Please select the choice from ( Entry and Heap ) Combobox and click Parse button to proceed.";
    default: break;
  }
  // Other kinds get an empty message.
  return {};
}

std::string_view candidateStatus(FsKind kind, const FatCandidateResults& found) {
  // Only an empty FAT32 search leaves the status line blank; every other kind, non-FAT ones
  // included, gets the done text.
  if (kind == FsKind::Fat32 && found.candidatePositions.empty()) return {};
  return "Parsing done.Click Next to continue.";
}

}  // namespace quarnel::app
