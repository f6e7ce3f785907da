/*
 * Holds the logic of the scan-mode, volume-list and recovery-mode pages apart from their widgets.
 * discoveryFor turns the scan page's boxes into DiscoverySettings. VolumeList keeps records_,
 * numbered as found, beside rows_, the order shown. It maps a selected row plus the custom boxes
 * to the record handed to the next page, and never changes the row itself. RecoveryModeChoice
 * tracks which modes a file system kind offers and which one is picked.
 */
#include "app/volume_pages.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "fs/kinds.h"

namespace quarnel::app {
namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool readSector(const std::string& text, std::int64_t& out) {
  out = 0;
  if (text.empty()) return true;  // an edit left blank reads as 0
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // Trailing text and negatives fail: "12x" and "-5" are rejected, "12" gives 12.
  return ec == std::errc{} && end == text.data() + text.size() && out >= 0;
}

// What "Treat file system as:" makes of a record's file system, by entry.
// A custom volume's file system as the next pages name it, and its kind.
struct CustomType {
  const char* name;
  FsKind kind;
};
CustomType customType(const std::string& type) {
  if (type == "NTFS") return {"ntfs", FsKind::Ntfs};
  if (type == "FAT16") return {"fat16", FsKind::Fat16};
  if (type == "FAT32") return {"fat32", FsKind::Fat32};
  if (type == "FAT64") return {"fat64", FsKind::Exfat};
  if (type == "EXTX") return {"extX", FsKind::Ext};
  if (type == "HFS+") return {"HFS+", FsKind::HfsPlus};
  return {"", FsKind::Unknown};
}

}  // namespace

bool discoveryFor(const ScanModeChoice& c, DiscoverySettings& out, std::string& error) {
  // Reset first, so no range from an earlier call survives; without custom settings, from and to
  // stay 0, which is the whole disk.
  out = {};
  out.scan = !c.standard;
  out.gpt = c.gpt;
  out.noSkip = c.noSkip;
  if (!c.custom) return true;
  std::int64_t from = 0, to = 0;
  if (!readSector(c.startText, from)) {
    error = "the starting sector is not a whole number: \"" + c.startText + "\"";
    return false;
  }
  if (!readSector(c.endText, to)) {
    error = "the ending sector is not a whole number: \"" + c.endText + "\"";
    return false;
  }
  out.from = from;
  out.to = to;
  return checkDiscovery(out, error);
}

const std::vector<std::string>& fileSystemTypes() {
  static const std::vector<std::string> types = {"EXTX", "FAT16", "FAT32", "FAT64", "HFS+", "NTFS", "RAW"};
  return types;
}

void VolumeList::setRecords(std::vector<VolumeRecord> records) {
  records_ = std::move(records);
  // Renumbers by position, replacing any indexes the records came with; rows then follow record
  // order.
  for (std::size_t i = 0; i < records_.size(); ++i) records_[i].volumeIndex = std::to_string(i);
  rows_ = records_;
}

void VolumeList::addFound(VolumeRecord record) {
  // A find without an index gets its position in records_; in rows_ it goes on top, newest first.
  if (record.volumeIndex.empty()) record.volumeIndex = std::to_string(records_.size());
  records_.push_back(record);
  rows_.insert(rows_.begin(), std::move(record));
}

void VolumeList::clear() {
  records_.clear();
  rows_.clear();
}

int VolumeList::addCustom(std::int64_t diskSectors) {
  VolumeRecord r;
  r.fileSystem = "CUSTOM ";
  // A negative disk size is clamped to 0; the MiB size rounds down, so 3000 sectors show as 1 MiB.
  r.sizeSectors = std::max<std::int64_t>(diskSectors, 0);
  setSizeMiB(r, r.sizeSectors / 2048);
  r.startSector = 0;
  r.volumeIndex = std::to_string(records_.size());
  records_.push_back(r);
  // In scan mode the new row goes on top and is row 0; otherwise it is appended and is the last
  // row.
  if (scan_) {
    rows_.insert(rows_.begin(), r);
    return 0;
  }
  rows_.push_back(r);
  return static_cast<int>(rows_.size()) - 1;
}

void VolumeList::filter() {
  rows_.clear();
  // The loop starts at 1, so the first record is never shown. A kept record gets its position as
  // its index and goes on top, so later matches show first.
  for (std::size_t i = 1; i < records_.size(); ++i)
    if (records_[i].startSector == records_[i - 1].startSector + 1) {
      records_[i].volumeIndex = std::to_string(i);
      rows_.insert(rows_.begin(), records_[i]);
    }
}

VolumeList::Selection VolumeList::select(int row) const {
  Selection s;
  if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return s;
  const VolumeRecord& r = rows_[static_cast<std::size_t>(row)];
  s.volumeText = r.volumeIndex;
  s.startText = std::to_string(r.startSector);
  const std::int64_t mib = volumeSizeMiB(r);
  // The end is worked out from whole MiB: start 2048 with 100 MiB ends at 2048 + 204800 - 1 =
  // 206847; a size of 0 shows an end of 0.
  s.endText = mib == 0 ? "0" : std::to_string(r.startSector + mib * 2048 - 1);
  // A custom row knows its sectors exactly: the whole disk to its last sector.
  if (r.fileSystem == "CUSTOM " && r.sizeSectors > 0) s.endText = std::to_string(r.startSector + r.sizeSectors - 1);
  const std::string fs = lower(r.fileSystem);
  // Picks the first type whose lowercased text begins with the row's: "NTFS" gives 5, and "FAT"
  // gives FAT16 at 1. An empty or unmatched file system leaves -1.
  if (!fs.empty())
    for (std::size_t i = 0; i < fileSystemTypes().size(); ++i)
      if (lower(fileSystemTypes()[i]).rfind(fs, 0) == 0) {
        s.typeIndex = static_cast<int>(i);
        break;
      }
  return s;
}

namespace {

// The custom start and end sector on a copy of the row's record: false while either is no number.
bool applyRange(const VolumeList::Custom& custom, VolumeRecord& record) {
  std::int64_t start = 0, end = 0;
  if (!readSector(custom.startText, start) || !readSector(custom.endText, end)) return false;
  record.startSector = start;
  // An end at or before the start gives size 0; start 100 and end 2147 give 2048 sectors, which is
  // 1 MiB.
  record.sizeSectors = end > start ? end - start + 1 : 0;
  setSizeMiB(record, record.sizeSectors / 2048);
  return true;
}

}  // namespace

std::string VolumeList::sizeTextFor(int row, const Custom& custom) const {
  if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return {};
  VolumeRecord r = rows_[static_cast<std::size_t>(row)];
  // When either text is no number, applyRange changes nothing, so the row's own size is shown.
  if (custom.on) applyRange(custom, r);
  return volumeSizeText(r);
}

VolumeList::Next VolumeList::next(int row, const Custom& custom, VolumeRecord& chosen, std::string& message) const {
  if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) {
    message = kNoVolumeSelected;
    return Next::Stay;
  }
  chosen = rows_[static_cast<std::size_t>(row)];
  if (custom.on) {
    if (!applyRange(custom, chosen)) {
      message = "the start and end sectors must be whole numbers";
      return Next::Stay;
    }
    const auto& types = fileSystemTypes();
    if (custom.typeIndex >= 0 && static_cast<std::size_t>(custom.typeIndex) < types.size()) {
      const std::string& type = types[static_cast<std::size_t>(custom.typeIndex)];
      // RAW returns before the unknown check, so a volume of unknown file system can still be read
      // raw; a type index outside the list keeps the row's own file system.
      if (type == "RAW") {
        setKind(chosen, FsKind::Raw);
        return Next::Raw;
      }
      const CustomType custom = customType(type);
      chosen.fileSystem = custom.name;
      chosen.kind = custom.kind;
    }
  }
  // Compared lowercased, so any letter case of unknown stops here.
  if (lower(chosen.fileSystem) == "unknown") {
    message = kUnknownVolume;
    return Next::Stay;
  }
  return Next::Recovery;
}

// The kind's row decides the offered modes and whether the formatted box applies.
RecoveryModeChoice::RecoveryModeChoice(FsKind kind) {
  const KindRow& row = kindRow(kind);
  advanced_ = row.advanced;
  deep_ = row.deep;
  fat_ = row.formatted;
}

void RecoveryModeChoice::chooseStandard() {
  // Each mode change clears formatted, so it must be set again after choosing advanced.
  formatted_ = false;
  mode_ = RecoveryMode::Standard;
}

void RecoveryModeChoice::chooseAdvanced() {
  formatted_ = false;
  mode_ = RecoveryMode::Advanced;
}

void RecoveryModeChoice::chooseDeep() {
  formatted_ = false;
  mode_ = RecoveryMode::Deep;
}

}  // namespace quarnel::app
