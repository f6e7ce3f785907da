/*
 * Holds the exFAT variant of the FAT parser. It checks the boot sector or its backup, reads the
 * root cluster chain, walks the whole tree with ExfatDirectoryWalker, and loads the up-case table
 * from the root's entries. In the advanced mode, scanExfatSets supplies entry set positions, and
 * buildFromScan turns each one into a record placed under the placeholder or the orphan record,
 * reading the folders it finds. It also streams file content, with chain or consecutive order
 * decided per record, and produces the texts a listing shows for each record.
 */
#include "fs/fat/fat64_class.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "fs/fat/exfat_directory_walk.h"
#include "fs/fat/exfat_scan.h"
#include "fs/fat/fat_candidates.h"
#include "fs/fat/fat_content.h"

namespace quarnel {
namespace {

constexpr std::uint64_t kSector = 512;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFF;
constexpr int kMaxExponent = 16;  // 32 MiB clusters of 512-byte sectors
constexpr std::size_t kSetWindow = 2048;

ExFatEntryRecord syntheticRecord(std::string_view name, std::int32_t self) {
  ExFatEntryRecord r;
  r.entryType = kExfatFile;
  r.attributes = 0x10;
  r.name = name;
  r.self = self;
  return r;
}

}  // namespace

void Fat64Class::attachSource(const VolumeReader& volume) {
  io_ = volume;
  // The size covers the whole source until setVolumeSize narrows it.
  volumeSize_ = volume.size();
}

bool Fat64Class::setVolumeSize(std::uint64_t bytes) {
  // The size can shrink but never grow past what the reader holds; a zero result returns false.
  volumeSize_ = std::min(bytes, io_.size());
  return volumeSize_ != 0;
}

void Fat64Class::useTable(std::uint64_t offset, std::uint64_t size) {
  fat_ = std::make_unique<FatTable>(io_, offset, size, FatWidth::Exfat, geo_.clusterLimit);
}

bool Fat64Class::checkBootSector() {
  std::array<std::byte, kSector> sector{};
  // The warning does not stop the decode: the sector buffer, still zero-initialized, is decoded
  // and then fails.
  if (!io_.read(0, sector)) reporter_->warning(WarningKind::Unreadable, "cant read file");
  const auto g = ExfatBootRecord::decode(sector).geometry();
  bootAccepted_ = g.has_value();
  bootGeometry_ = g;
  if (bootAccepted_) {
    if (!userGeometry_) {
      geo_ = *g;
      useTable(geo_.fatOffset, geo_.fatSize);
    }
    return true;
  }
  // A wiped boot sector leaves its backup to place the heap in the advanced mode.
  for (std::uint64_t sectorSize : {kSector, std::uint64_t{4096}}) {
    io_.read(kExfatBackupBootSector * sectorSize, sector);
    const auto backup = ExfatBootRecord::decode(sector).geometry();
    if (backup && backup->bytesPerSector == sectorSize) {
      bootGeometry_ = backup;
      break;
    }
  }
  // A backup found here still returns false; it only fills bootGeometry_.
  return false;
}

bool Fat64Class::readRootCluster() {
  std::vector<ExFatEntryRecord> none;
  ExfatDirectoryWalker walker(io_, geo_, *fat_, none, !formatted_);
  // The root goes along its chain; a zero length leaves the walker's own size bound as the only
  // cap.
  root_ = walker.readDirectory(geo_.rootCluster, false, 0);
  if (root_.clusters.empty()) reporter_->warning(WarningKind::Damaged, "error...");
  return !root_.clusters.empty();
}

std::vector<ExFatEntryRecord>& Fat64Class::collectRootEntries() {
  records_.clear();
  ExfatDirectoryWalker walker(io_, geo_, *fat_, records_, !formatted_);
  walker.useJob(job_);
  walker.walkRoot(root_);
  // The up-case table is read after the walk but before root_ is cleared, because readUpcaseTable
  // looks through root_'s slots.
  walker.readDeferredFolders();
  readUpcaseTable();
  root_ = FatDirectoryBytes{};
  reportDamagedSets();
  return records_;
}

void Fat64Class::readUpcaseTable() {
  upcase_.reset();
  for (std::size_t slot = 0; slot < root_.slots(); ++slot) {
    const auto entry = ExfatUpcaseEntry::decode(ByteSpan(root_.bytes).subspan(slot * kDirEntrySize, kDirEntrySize));
    if (!entry) continue;
    // Only the first up-case entry counts: an unusable one ends the search with no table.
    if (!geo_.validCluster(entry->firstCluster) || entry->length == 0 || entry->length > kExfatUpcaseMaxBytes) return;
    // Formatters write the table in one run of clusters; its checksum tells when it is not.
    std::vector<std::byte> table(static_cast<std::size_t>(entry->length));
    // The table is read as one consecutive run: cluster 5 with 4096-byte clusters starts at
    // dataOffset + 3 * 4096.
    if (!io_.read(geo_.dataOffset + (entry->firstCluster - 2ULL) * geo_.clusterSize, table)) return;
    upcase_ = decodeExfatUpcase(table, entry->checksum);
    return;
  }
}

std::uint32_t Fat64Class::nextCluster(std::uint32_t c) const {
  if (formatted_) return kEndOfChain;
  const std::uint32_t n = fat_->next(c);
  return n != 0 ? n : kEndOfChain;
}

// The tree the window shows is built from the entry store over the view; the parser only
// says the step.
void Fat64Class::fillTreeRoots() {
  const std::size_t n = records_.size();
  auto say = [&](std::size_t i) {
    char text[64];
    std::snprintf(text, sizeof text, "filling entry =%zu in tree ", i);
    reporter_->status(text);
  };
  for (std::size_t i = 0; i < n; i += kStatusEvery) say(i);
  // A status is sent every kStatusEvery records, plus one for the last index unless the loop
  // already reached it; a single record gets only index 0.
  if (n > 1 && (n - 1) % kStatusEvery != 0) say(n - 1);
}

void Fat64Class::setUserGeometry(int exponent) {
  userGeometry_ = true;
  // The exponent is clamped to 0 to 16: exponent 3 gives 8 sectors of 512 bytes, 4096-byte
  // clusters.
  exponent = std::clamp(exponent, 0, kMaxExponent);
  geo_.width = FatWidth::Exfat;
  geo_.bytesPerSector = kSector;
  geo_.sectorsPerCluster = 1u << exponent;
  geo_.clusterSize = kSector << exponent;
  // The cluster count comes from volumeSize_, so setVolumeSize has to come before this call.
  geo_.clusterLimit = static_cast<std::uint32_t>(std::min<std::uint64_t>(volumeSize_ / geo_.clusterSize, 0xFFFFFFF6));
  records_.clear();
}

void Fat64Class::scanForEntries() {
  ExfatScanResult r = scanExfatSets(io_.first(volumeSize_), *reporter_, *job_);
  found_ = std::move(r.found);
  rootPosition_ = r.rootPosition;
}

// Record 0 is the placeholder and record 1 the orphan record. Sets found before the boundary go
// under record 0, the others under record 1.
std::vector<ExFatEntryRecord>& Fat64Class::buildFromScan(std::uint64_t heapPosition, std::uint64_t fatPosition) {
  geo_.dataOffset = heapPosition;
  geo_.fatOffset = fatPosition;
  useTable(fatPosition, std::uint64_t{geo_.clusterLimit} * 4);
  records_.clear();
  taken_.clear();
  records_.push_back(syntheticRecord(kDummyEntryName, 0));
  records_.push_back(syntheticRecord(kOrphanEntryName, 1));
  ExfatDirectoryWalker walker(io_, geo_, *fat_, records_, !formatted_);
  walker.useJob(job_);
  // The walker shares taken_, so a set already read inside a folder is skipped when its scan
  // position comes up later.
  walker.useTakenSet(&taken_);
  std::uint64_t boundary = 0;
  bool first = true;
  std::vector<std::byte> window(kSetWindow);
  for (std::uint64_t p : found_) {
    if (!taken_.insert(p).second) continue;
    if (first) {
      first = false;
      // The boundary lies one cluster past the volume label entry, or past the first set when
      // there is none. A label at 0x100000 with 4096-byte clusters puts it at 0x101000.
      boundary = rootPosition_.value_or(p) + geo_.clusterSize;
    }
    io_.read(p, window);
    ExFatEntryRecord rec;
    readExfatEntrySet(window, 0, rec);
    rec.parent = p >= boundary ? 1 : 0;
    rec.self = static_cast<std::int32_t>(records_.size());
    // Only the low byte of the attributes decides whether the set is a folder.
    const bool folder = isExfatFolderAttribute(rec.attributes & 0xFF);
    records_.push_back(std::move(rec));
    if (folder) walker.readFolder(records_.back().self);
  }
  walker.readDeferredFolders();
  taken_.clear();
  reportDamagedSets();
  return records_;
}

// Damaged sets stay listed (their clusters may be whole), the count said once.
void Fat64Class::reportDamagedSets() {
  std::size_t live = 0;
  std::size_t deleted = 0;
  for (const ExFatEntryRecord& r : records_)
    if (r.damaged) ++(r.deleted() ? deleted : live);
  if (live + deleted == 0) return;
  reporter_->warning(WarningKind::Damaged,
                     std::to_string(live + deleted) + " exFAT entry sets (" + std::to_string(live) + " live, " +
                         std::to_string(deleted) +
                         " deleted) fail their secondary count or set checksum: part of each was "
                         "overwritten; they are listed as found");
}

std::vector<std::uint64_t> Fat64Class::findFatCandidates(int limit) {
  SectorPatternSearch s;
  s.pattern = kExfatFatPattern;
  s.limit = limit;
  return searchSectorPattern(io_.first(volumeSize_), s, *reporter_, *job_);
}

std::vector<std::uint64_t> Fat64Class::findHeapCandidates(int limit) {
  SectorPatternSearch s;
  s.pattern = kExfatHeapPattern;
  s.limit = limit;
  s.foundStatus = false;
  s.progress = false;
  return searchSectorPattern(io_.first(volumeSize_), s, *reporter_, *job_);
}

bool Fat64Class::writeContent(const ExFatEntryRecord& r, ByteSink& out) const {
  ClusterContent content{r.firstCluster, r.validDataLength, ClusterOrder::Chain};
  // Clusters are taken in consecutive order on a formatted volume, for a set with the no-chain
  // flag, and for a deleted record whose first FAT entry has been freed; otherwise the chain is
  // followed. The stream covers validDataLength bytes.
  if (formatted_ || r.contiguous() || (r.deleted() && fat_->entry(r.firstCluster) == 0))
    content.order = ClusterOrder::Consecutive;
  return streamClusters(io_, geo_, *fat_, content, out);
}

ExfatFileTimes Fat64Class::fileTimes(const ExFatEntryRecord& r) const {
  return {exfatCreated(r), exfatAccessed(r), exfatModified(r)};
}

// The size shown is the valid data length, not the allocated length.
std::string Fat64Class::sizeText(const ExFatEntryRecord& r) const { return quarnel::sizeText(r.validDataLength); }

FatEntryTexts Fat64Class::entryTimeTexts(const ExFatEntryRecord& r) const {
  const ExfatFileTimes t = fileTimes(r);
  return {dateText(t.created), dateText(t.accessed), dateText(t.modified), fatAttributeText(r.attributes)};
}

}  // namespace quarnel
