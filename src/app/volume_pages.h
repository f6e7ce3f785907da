// The scan-mode, volume list and recovery-mode pages without their widgets: what each box
// means, what Next checks, and what is handed to the page after.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/volume_choice.h"
#include "recovery/open_volume.h"
#include "volumes/volume_record.h"

namespace quarnel::app {

inline constexpr const char* kDriveText = "raid Hard disk..";
inline constexpr const char* kFileNotOpened = "file not opened..";
inline constexpr const char* kInformationLost = "information lost ..go back and parse again";
inline constexpr const char* kFinishedScanning = "Finished Scanning.";
inline constexpr const char* kSelectVolume = "Select volume and click next button...";
inline constexpr const char* kScannedPartitions = "Scanned Partitions";
inline constexpr const char* kPopulated = "populated partitions....";
inline constexpr const char* kNoVolumeSelected = "please select a valid volume.";
inline constexpr const char* kUnknownVolume = "can not parse unknown volume";

// The scan-mode page's boxes.
struct ScanModeChoice {
  bool standard = true;  // "Standard Scan"; else "Advance Scan", the boot-sector search
  bool gpt = false;
  bool noSkip = false;
  bool custom = false;  // "Custom Setting:" with its two sector edits
  std::string startText = "0", endText = "0";
};
// What the volume list page scans with; false with the message when the range is unsound
// (an end before the start; an end of 0 means no end).
bool discoveryFor(const ScanModeChoice& choice, DiscoverySettings& out, std::string& error);

// "Treat file system as:", sorted.
const std::vector<std::string>& fileSystemTypes();

// The volume list page's rows and the record its Next hands on.
class VolumeList {
 public:
  // bootSectorScan: rows of found volumes (and custom ones) go on top, as the search shows
  // its newest find first; otherwise rows follow the records.
  explicit VolumeList(bool bootSectorScan) : scan_(bootSectorScan) {}

  // The partition-table walk's records, numbered from 0.
  void setRecords(std::vector<VolumeRecord> records);
  // A record the boot-sector search found.
  void addFound(VolumeRecord record);
  void clear();
  // "Add Custom Volume": a "CUSTOM " record over the whole disk (diskSectors from sector 0),
  // to be narrowed by the custom settings; gives the new row.
  int addCustom(std::int64_t diskSectors);
  // "Filter Entries": only the records that start one sector after the one before them.
  void filter();

  const std::vector<VolumeRecord>& records() const { return records_; }
  // As shown, top row first; each row holds its own copy of its record.
  const std::vector<VolumeRecord>& rows() const { return rows_; }

  // What selecting a row fills in: "Selected Volume :", the start and end sector, and the
  // "Treat file system as:" entry whose text begins with the row's file system (-1: none).
  struct Selection {
    std::string volumeText, startText, endText;
    int typeIndex = -1;
  };
  Selection select(int row) const;

  struct Custom {
    bool on = false;  // "Custom Settings For Selected Volume "
    std::string startText, endText;
    int typeIndex = -1;  // in fileSystemTypes()
  };
  enum class Next { Stay, Recovery, Raw };
  // Stay with the message to show, or the record the next page gets: the row's own, or it
  // with the custom start, size and type. The row itself is never changed.
  Next next(int row, const Custom& custom, VolumeRecord& chosen, std::string& message) const;
  // The size column of the row as the custom start and end sector being typed make it; the
  // row's own size while they are no numbers or custom settings are off.
  std::string sizeTextFor(int row, const Custom& custom) const;

 private:
  bool scan_;
  std::vector<VolumeRecord> records_;
  std::vector<VolumeRecord> rows_;
};

// The recovery-mode page: the modes a file system offers and the state of its boxes.
class RecoveryModeChoice {
 public:
  explicit RecoveryModeChoice(FsKind kind);
  bool advancedOffered() const { return advanced_; }
  bool deepOffered() const { return deep_; }

  void chooseStandard();
  void chooseAdvanced();
  void chooseDeep();
  void setFormatted(bool on) { formatted_ = on; }

  RecoveryMode mode() const { return mode_; }
  bool formatted() const { return formatted_; }
  bool formattedShown() const { return mode_ == RecoveryMode::Advanced && fat_; }
  bool maximumShown() const { return mode_ == RecoveryMode::Advanced; }

 private:
  bool advanced_ = true, deep_ = true, fat_ = false;
  RecoveryMode mode_ = RecoveryMode::Standard;
  bool formatted_ = false;
};

// What the recovery-mode page's Next hands to the page that reads the volume.
struct RecoveryTarget {
  VolumeRecord record;
  ParseOptions options;   // mode and formatted flag; no job yet
  int maxCandidates = 3;  // "Please Enter Max File Systems to Find :"
};

}  // namespace quarnel::app
