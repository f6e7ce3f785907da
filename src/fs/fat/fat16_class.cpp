/*
 * Holds the FAT12 and FAT16 variant of the FAT parser: settings for the walk and the scan, the
 * boot sector check, the reading of the fixed root region, and the placing of the table and root
 * in the advanced mode. checkBootSector fills geo_ from the boot sector unless the user chose the
 * geometry. readFat and readRootRegion must run before collectRootEntries, which walks the saved
 * root bytes and then drops them. In the advanced mode, findFatCandidates and scanForEntries feed
 * buildFromScan, which lays the FAT copies and root out from a chosen position.
 */
#include "fs/fat/fat16_class.h"

#include "fs/fat/fat_candidates.h"

namespace quarnel {
namespace {

constexpr std::uint32_t kEndOfChain = 0xFFFF;
constexpr std::uint64_t kSector = 512;
// 512 entries of 32 bytes each, the root size assumed when no boot geometry is available.
constexpr std::uint64_t kAdvancedRootSize = 16384;  // 512 entries

}  // namespace

Fat16Class::Fat16Class() {
  rules_.zeroEndsCluster = false;
  advancedRules_.zeroEndsCluster = false;
  advancedRules_.renameSameCluster = false;
  advancedRules_.takenEndsCluster = true;
  scanRules_ = FatScanRules::Fat16;
  geo_.width = FatWidth::Fat16;
}

bool Fat16Class::checkBootSector() {
  boot_ = readBoot(0);
  const auto g = boot_.geometry();
  // Accepts any geometry the boot sector yields except FAT32's, so both FAT12 and FAT16 pass.
  bootAccepted_ = g && g->width != FatWidth::Fat32;
  bootGeometry_.reset();
  if (bootAccepted_) {
    bootGeometry_ = g;
    if (!userGeometry_) geo_ = *g;
  }
  return bootAccepted_;
}

void Fat16Class::readFat() { useTable(geo_.fatOffset, geo_.fatSize); }

bool Fat16Class::readRootRegion() {
  root_ = readFatRegion(io_, geo_.rootOffset, geo_.rootSize);
  return !root_.bytes.empty();
}

std::vector<FatEntryRecord>& Fat16Class::collectRootEntries() {
  walkFrom(root_);
  root_ = FatDirectoryBytes{};
  return records_;
}

std::uint32_t Fat16Class::nextCluster(std::uint32_t c) const {
  // On a formatted volume every chain ends after its first cluster; a free (zero) FAT entry also
  // ends a chain.
  if (formatted_) return kEndOfChain;
  const std::uint32_t n = fat_->next(c);
  return n != 0 ? n : kEndOfChain;
}

void Fat16Class::setFatOffset(std::uint64_t position) {
  const std::uint64_t clusters = geo_.clusterLimit;
  geo_.width = bootGeometry_ ? bootGeometry_->width : FatWidth::Fat16;
  // FAT12 uses 1.5 bytes per cluster, FAT16 uses 2.
  const std::uint64_t fatBytes = geo_.width == FatWidth::Fat12 ? clusters * 3 / 2 : clusters * 2;
  // The smallest multiple of 512 above the table's size, as one FAT copy is laid out.
  const std::uint64_t copy = (fatBytes / kSector + 1) * kSector;
  geo_.fatOffset = position;
  if (bootGeometry_) {
    geo_.rootOffset = bootGeometry_->rootOffset;
    geo_.rootSize = bootGeometry_->rootSize;
  } else {
    // The second copy is the next candidate when it lies where a copy can end.
    std::uint64_t distance = copy;
    // Only the first listed candidate past position is tried. It is taken as the distance to the
    // second copy when it lies between 512 bytes and one copy away; otherwise the computed copy
    // size is used.
    for (std::uint64_t c : candidates_)
      if (c > position) {
        if (c - position >= kSector && c - position <= copy) distance = c - position;
        break;
      }
    // The root follows the two FAT copies.
    geo_.rootOffset = position + 2 * distance;
    geo_.rootSize = kAdvancedRootSize;
  }
  geo_.dataOffset = geo_.rootOffset + geo_.rootSize;
  useTable(position, fatBytes);
}

void Fat16Class::scanForEntries() {
  found_ = scanFatSlots(io_.first(volumeSize_), FatScanRules::Fat16, geo_.clusterLimit, *reporter_, *job_).found;
}

std::vector<FatEntryRecord>& Fat16Class::buildFromScan(std::uint64_t position) {
  setFatOffset(position);
  return buildEntries();
}

std::vector<std::uint64_t> Fat16Class::findFatCandidates(int limit) {
  SectorPatternSearch s;
  s.pattern = kFat16Pattern;
  s.limit = limit;
  return searchSectorPattern(io_.first(volumeSize_), s, *reporter_, *job_);
}

}  // namespace quarnel
