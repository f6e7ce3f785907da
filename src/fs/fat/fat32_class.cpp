/*
 * Holds the FAT32 variant of the FAT parser: walk and scan settings, a boot sector check that
 * falls back to the backup boot sector, and reading of the root directory along its cluster chain.
 * checkBootSector sets geo_ and opens the table, readRootDirectory saves the root's clusters in
 * root_, and collectRootEntries walks that data and then drops it. In the advanced mode,
 * scanForEntries can fill in the data offset, and buildFromScan places the FAT at a chosen
 * position before building the entries.
 */
#include "fs/fat/fat32_class.h"

#include "fs/fat/fat_candidates.h"

namespace quarnel {
namespace {

constexpr std::uint32_t kEndOfChain = 0x0FFFFFFF;
constexpr std::uint64_t kBackupBootSector = 6;

}  // namespace

Fat32Class::Fat32Class() {
  rules_ = FatWalkRules{};
  advancedRules_ = FatWalkRules{};
  advancedRules_.attributeCdEndsCluster = true;
  scanRules_ = FatScanRules::Fat32;
  geo_.width = FatWidth::Fat32;
}

bool Fat32Class::checkBootSector() {
  boot_ = readBoot(0);
  const auto g = boot_.geometry();
  bootAccepted_ = g && g->width == FatWidth::Fat32;
  bootGeometry_.reset();
  if (bootAccepted_) {
    bootGeometry_ = g;
    if (!userGeometry_) {
      geo_ = *g;
      // The table is opened here, so the reads of the root chain that follow can use fat_.
      useTable(geo_.fatOffset, geo_.fatSize);
    }
  } else if (const auto backup = readBoot(kBackupBootSector).geometry(); backup && backup->width == FatWidth::Fat32) {
    // The backup fills only bootGeometry_: bootAccepted_ stays false, geo_ is left alone, and
    // setFatOffset and scanForEntries later use its data offset.
    bootGeometry_ = backup;  // a wiped boot sector leaves its backup to place the data region
  }
  return bootAccepted_;
}

std::uint32_t Fat32Class::countRootClusters() {
  // An empty record list lets the walker read the chain without listing any entry.
  std::vector<FatEntryRecord> none;
  FatDirectoryWalker walker(io_, geo_, *fat_, none, rules_, !formatted_);
  return static_cast<std::uint32_t>(walker.readChain(geo_.rootCluster).clusters.size());
}

bool Fat32Class::readRootDirectory() {
  std::vector<FatEntryRecord> none;
  FatDirectoryWalker walker(io_, geo_, *fat_, none, rules_, !formatted_);
  root_ = walker.readChain(geo_.rootCluster);
  return !root_.clusters.empty();
}

std::vector<FatEntryRecord>& Fat32Class::collectRootEntries() {
  walkFrom(root_);
  root_ = FatDirectoryBytes{};
  return records_;
}

std::uint32_t Fat32Class::nextCluster(std::uint32_t c) const {
  if (formatted_) return kEndOfChain;
  const std::uint32_t n = fat_->next(c);
  return n != 0 ? n : kEndOfChain;
}

void Fat32Class::setFatOffset(std::uint64_t position) {
  candidates_.clear();
  geo_.width = FatWidth::Fat32;
  geo_.fatOffset = position;
  if (bootGeometry_) geo_.dataOffset = bootGeometry_->dataOffset;
  // FAT32 uses 4 bytes per cluster. The data offset from the boot or backup geometry takes
  // precedence; without either, the one scanForEntries found is kept.
  useTable(position, std::uint64_t{geo_.clusterLimit} * 4);
}

void Fat32Class::scanForEntries() {
  const FatScanResult r = scanFatSlots(io_.first(volumeSize_), FatScanRules::Fat32, geo_.clusterLimit, *reporter_, *job_);
  found_ = r.found;
  // The scan's data offset is used only when no boot or backup geometry gave one.
  if (!bootGeometry_ && r.dataOffsetSlot) geo_.dataOffset = *r.dataOffsetSlot;
}

std::vector<FatEntryRecord>& Fat32Class::buildFromScan(std::uint64_t position) {
  setFatOffset(position);
  return buildEntries();
}

std::vector<std::uint64_t> Fat32Class::findFatCandidates(int limit) {
  SectorPatternSearch s;
  s.pattern = kFat32Pattern;
  s.fat32Masked = true;
  s.limit = limit;
  s.chunkStatus = true;
  return searchSectorPattern(io_.first(volumeSize_), s, *reporter_, *job_);
}

}  // namespace quarnel
