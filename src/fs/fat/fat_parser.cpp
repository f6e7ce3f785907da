/*
 * Holds the work that the FAT32 and FAT16 parsers share. Every read goes through the reader that
 * attachSource sets. useTable builds the FAT that walks, builds and content reads consult.
 * walkFrom lists the standard tree from a root, and buildEntries turns the slot positions in
 * found_ into the advanced mode's list, claiming slots in taken_. Each walk or build clears
 * records_ and fills it again.
 */
#include "fs/fat/fat_parser.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "fs/fat/fat_content.h"

namespace quarnel {
namespace {

constexpr std::uint64_t kSector = 512;

// Records at fixed indices under parent 0; self must equal the record's index in the list.
FatEntryRecord syntheticRecord(std::string_view name, std::uint8_t attribute, std::int32_t self) {
  FatEntryRecord r;
  r.name = name;
  r.attribute = attribute;
  r.parent = 0;
  r.self = self;
  return r;
}

}  // namespace

void FatFamilyParser::attachSource(const VolumeReader& volume) {
  io_ = volume;
  // Until setVolumeSize narrows it, the searches cover the whole reader.
  volumeSize_ = volume.size();
}

void FatFamilyParser::setVolumeSize(std::uint64_t bytes) { volumeSize_ = std::min(bytes, io_.size()); }

FatBootRecord FatFamilyParser::readBoot(std::uint64_t sector) const {
  std::array<std::byte, kSector> buf{};
  // Always 512-byte sectors, whatever bytesPerSector says; the buffer starts zeroed.
  io_.read(sector * kSector, buf);
  return FatBootRecord::decode(buf);
}

void FatFamilyParser::useTable(std::uint64_t offset, std::uint64_t size) {
  fat_ = std::make_unique<FatTable>(io_, offset, size, geo_.width, geo_.clusterLimit);
}

std::vector<FatEntryRecord>& FatFamilyParser::walkFrom(const FatDirectoryBytes& root) {
  records_.clear();
  // Chains are followed only when the volume is not flagged as formatted.
  FatDirectoryWalker walker(io_, geo_, *fat_, records_, rules_, !formatted_);
  walker.useJob(job_);
  walker.walkRoot(root);
  // Deleted folders are read after the live walk, so live folders keep the clusters they share.
  walker.readDeferredFolders();
  return records_;
}

// The tree the window shows is built from the entry store over the view; the parser only
// says the step.
void FatFamilyParser::fillTreeRoots() {
  const std::size_t n = records_.size();
  auto say = [&](std::size_t i) {
    char text[64];
    std::snprintf(text, sizeof text, "filling entry =%zu in tree ", i);
    reporter_->status(text);
  };
  // Reports every kStatusEvery-th index from 0, then the last one if it was not said: with 10
  // records and a step of 4 that is 0, 4, 8, 9.
  for (std::size_t i = 0; i < n; i += kStatusEvery) say(i);
  if (n > 1 && (n - 1) % kStatusEvery != 0) say(n - 1);
}

void FatFamilyParser::releaseBuffers() {
  records_.clear();
  found_.clear();
  taken_.clear();
}

void FatFamilyParser::setUserGeometry(std::uint32_t sectorsPerCluster) {
  userGeometry_ = true;
  geo_.bytesPerSector = kSector;
  // A value of 0 is taken as 1. A 1 GiB volume with 8 sectors per cluster gets a limit of
  // 1073741824 / 4096 = 262144.
  geo_.sectorsPerCluster = std::max<std::uint32_t>(1, sectorsPerCluster);
  geo_.clusterSize = kSector * geo_.sectorsPerCluster;
  geo_.clusterLimit =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(volumeSize_ / geo_.clusterSize, 0x0FFFFFF7));
}

std::vector<FatEntryRecord>& FatFamilyParser::buildEntries() {
  records_.clear();
  taken_.clear();
  records_.push_back(syntheticRecord(kDummyEntryName, kLongNameAttribute, 0));
  records_.push_back(syntheticRecord(kOrphanEntryName, 0x10, 1));
  FatDirectoryWalker walker(io_, geo_, *fat_, records_, advancedRules_, !formatted_);
  walker.useJob(job_);
  walker.useTakenSet(&taken_);
  std::uint64_t boundary = 0;
  bool first = true;
  std::vector<std::byte> window;
  for (std::uint64_t p : found_) {
    // Skips slots already claimed as a long-name piece or by a folder read.
    if (taken_.count(p)) continue;
    // The slot and the long-name pieces that may stand before it.
    const std::uint64_t start = (p - std::min<std::uint64_t>(p, LongNameRun::kMaxPieces * kDirEntrySize)) / kSector * kSector;
    window.assign(static_cast<std::size_t>(p + kDirEntrySize - start), std::byte{0});
    io_.read(start, window);
    const ByteSpan slot = ByteSpan(window).last(kDirEntrySize);
    // Long-name pieces are read with the 8.3 entry that ends their run.
    if (u8(slot, 11) == kLongNameAttribute) continue;
    taken_.insert(p);
    if (first) {
      first = false;
      if (scanRules_ == FatScanRules::Fat32) {
        // With no known data offset, the first slot is taken as the root's second entry. For p =
        // 0x400020 and 4096-byte clusters, the data starts at 0x400000 and the boundary is
        // 0x401000.
        if (geo_.dataOffset == 0) geo_.dataOffset = p >= kDirEntrySize ? p - kDirEntrySize : 0;
        boundary = geo_.dataOffset + geo_.clusterSize;
      } else {
        boundary = geo_.rootOffset + geo_.rootSize;
      }
    }
    const FatShortEntry e = FatShortEntry::decode(slot);
    // Dot entries are marked as taken but are not listed.
    if (e.dotEntry()) continue;
    std::uint64_t k = p;
    int pieces = 0;
    // Steps back over adjacent long-name slots and stops at the window's start, at the piece
    // limit, or at a slot taken before.
    while (k >= start + kDirEntrySize && pieces < LongNameRun::kMaxPieces &&
           u8(window, static_cast<std::size_t>(k - kDirEntrySize - start) + 11) == kLongNameAttribute &&
           !taken_.count(k - kDirEntrySize)) {
      k -= kDirEntrySize;
      ++pieces;
    }
    LongNameRun run;
    for (std::uint64_t q = k; q < p; q += kDirEntrySize) {
      run.add(ByteSpan(window).subspan(static_cast<std::size_t>(q - start), kDirEntrySize));
      taken_.insert(q);
    }
    const std::string longName = run.nameFor(e);
    FatEntryRecord rec = FatEntryRecord::fromEntry(e);
    // The record is deleted when its 8.3 entry is, or when its long-name run is marked deleted.
    rec.deleted = e.deleted() || (!longName.empty() && run.deleted());
    rec.name = longName.empty() ? fatShortName(e) : longName;
    // Slots before the boundary go to the root, and later ones to "ORPHAN ENTRY".
    rec.parent = p >= boundary ? 1 : 0;
    rec.self = static_cast<std::int32_t>(records_.size());
    const bool folder = isFatFolderAttribute(e.attribute);
    records_.push_back(std::move(rec));
    // self was set to the record's index, so records_.back().self is that index.
    if (folder) walker.readFolder(records_.back().self, e.firstCluster(), e.deleted());
  }
  walker.readDeferredFolders();
  taken_.clear();
  return records_;
}

bool FatFamilyParser::writeContent(const FatEntryRecord& r, ByteSink& out) const {
  ClusterContent content{r.firstCluster(), r.size, ClusterOrder::Chain};
  // Drivers free a deleted file's chain, leaving its clusters where they were.
  if (formatted_ || (r.deleted && fat_->entry(r.firstCluster()) == 0)) content.order = ClusterOrder::Consecutive;
  return streamClusters(io_, geo_, *fat_, content, out);
}

std::string FatFamilyParser::sizeText(const FatEntryRecord& r) const { return quarnel::sizeText(r.size); }

}  // namespace quarnel
