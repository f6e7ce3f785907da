/*
 * Opens FAT12/16, FAT32 and exFAT volumes as browsable trees, and lists the candidate FAT and heap
 * positions that the advanced mode chooses from. parseFatVolume dispatches by record kind and
 * mode. The standard paths attach a reader, check the boot sector, widen the reader to the boot
 * sector's extent, then collect, link and fill the tree. The advanced paths first run a candidate
 * worker on the same parser, then re-attach and scan from the chosen position. Each result is a
 * FatVolume that owns both the parser and a view reading the parser's record vector. FAT32 and
 * exFAT results then get recycled names restored through the view's rename.
 */
#include "recovery/fat_views.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <type_traits>

#include "fs/fat/fat16_class.h"
#include "fs/fat/fat32_class.h"
#include "fs/fat/fat64_class.h"
#include "fs/fat/fat_candidate_workers.h"
#include "recovery/recycled_names.h"

namespace quarnel {
namespace {

// 1024 * 1024 bytes; it turns the list's size in whole MiB into bytes.
constexpr std::uint64_t kMiB = 1048576;
// Returned as the error when an advanced run's chosen candidate index has no candidate.
constexpr std::string_view kNoCandidate = "No File system Entry Found.Process cannot be continue...";

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// Trailing blanks always go; leading ones only when front is true. For example, "  a.txt " gives
// "a.txt" with front and "  a.txt" without.
std::string trimmed(std::string s, bool front) {
  while (!s.empty() && isSpace(s.back())) s.pop_back();
  std::size_t i = 0;
  while (front && i < s.size() && isSpace(s[i])) ++i;
  return s.substr(i);
}

// Status and progress go on; the workers' message boxes belong to the advanced-input page.
class StatusOnly : public Reporter {
 public:
  // Only status, progress range and progress position reach the inner reporter; any other Reporter
  // call is left to Reporter's own handling.
  explicit StatusOnly(Reporter& inner) : inner_(inner) {}
  void status(std::string_view t) override { inner_.status(t); }
  void progressRange(std::int64_t lo, std::int64_t hi) override { inner_.progressRange(lo, hi); }
  void progressPosition(std::int64_t p) override { inner_.progressPosition(p); }

 private:
  Reporter& inner_;
};

// Follows firstChild then nextSibling from the folder's record. Index 0 is the root, so a link of
// 0 ends the chain. Hidden records are left out but their nextSibling is still followed. A folder
// id outside the list yields no children.
template <class Record>
std::vector<EntryId> linkedChildren(const std::vector<Record>& list, EntryId folder,
                                    bool (*hidden)(const Record&)) {
  std::vector<EntryId> out;
  if (folder < 0 || static_cast<std::size_t>(folder) >= list.size()) return out;
  // The links were made by the parser, but the count still bounds the walk.
  std::int32_t i = list[static_cast<std::size_t>(folder)].firstChild;
  // n caps the walk at list.size() steps, so a chain that loops back on itself still ends.
  for (std::size_t n = 0; i > 0 && static_cast<std::size_t>(i) < list.size() && n < list.size(); ++n) {
    const Record& r = list[static_cast<std::size_t>(i)];
    if (!hidden(r)) out.push_back(i);
    i = r.nextSibling;
  }
  return out;
}

// The volume label is kept as a record, as the parsers keep it, but is no file.
bool volumeLabel(const FatEntryRecord& r) { return (r.attribute & 0x18) == 0x08; }
// exFAT has no label record among the entries, so no record is filtered.
bool neverHidden(const ExFatEntryRecord&) { return false; }

// FAT12/16 and FAT32 records through the browsing view. A folder is saved as a folder on
// every FAT: one with the hidden or system bit set too keeps its subtree.
class FatRecordView : public EntryView {
 public:
  // The view keeps only a reference; it reads the parser's entry vector on every call.
  explicit FatRecordView(FatFamilyParser& parser) : p_(parser) {}

  // Record 0 is the root; isFolder counts it as a folder whatever its attribute says.
  EntryId root() const override { return 0; }
  std::size_t entryCountHint() const override { return list().size(); }
  std::vector<EntryId> children(EntryId f) const override { return linkedChildren(list(), f, volumeLabel); }
  std::string name(EntryId e) const override { return at(e).name; }
  bool isFolder(EntryId e) const override { return e == root() || isFatFolderAttribute(at(e).attribute); }
  bool deleted(EntryId e) const override { return at(e).deleted != 0; }
  std::uint64_t size(EntryId e) const override { return at(e).size; }
  EntryTexts texts(EntryId e) const override {
    FatEntryTexts t = p_.entryTimeTexts(at(e));
    return {t.created, t.accessed, t.modified, t.attributes};
  }
  std::string sizeText(EntryId e) const override { return p_.sizeText(at(e)); }
  Instant modifiedTime(EntryId e) const override { return fatModified(at(e)); }
  Instant accessedTime(EntryId e) const override { return fatAccessed(at(e)); }
  // Trailing blanks are removed from every name, and leading blanks only from files. A folder
  // named " x " is saved as " x".
  std::string savedName(EntryId e) const override { return trimmed(name(e), !isFolderForSaving(e)); }
  bool writeContent(EntryId e, ByteSink& out) override { return p_.writeContent(at(e), out); }

  // Writes straight into the parser's record, so name() and any later walk see the new name.
  void rename(EntryId e, const std::string& n) { p_.entries()[static_cast<std::size_t>(e)].name = n; }

 private:
  const std::vector<FatEntryRecord>& list() const { return p_.entries(); }
  const FatEntryRecord& at(EntryId e) const { return list()[static_cast<std::size_t>(e)]; }

  FatFamilyParser& p_;
};

class ExfatRecordView : public EntryView {
 public:
  // The same record view for exFAT, reading ExFatEntryRecord fields instead.
  explicit ExfatRecordView(Fat64Class& parser) : p_(parser) {}

  EntryId root() const override { return 0; }
  std::size_t entryCountHint() const override { return list().size(); }
  std::vector<EntryId> children(EntryId f) const override { return linkedChildren(list(), f, neverHidden); }
  std::string name(EntryId e) const override { return at(e).name; }
  bool isFolder(EntryId e) const override { return e == root() || isExfatFolderAttribute(at(e).attributes); }
  bool deleted(EntryId e) const override { return at(e).deleted(); }
  // The size shown is the valid data length, not any allocated length.
  std::uint64_t size(EntryId e) const override { return at(e).validDataLength; }
  EntryTexts texts(EntryId e) const override {
    FatEntryTexts t = p_.entryTimeTexts(at(e));
    return {t.created, t.accessed, t.modified, t.attributes};
  }
  std::string sizeText(EntryId e) const override { return p_.sizeText(at(e)); }
  Instant modifiedTime(EntryId e) const override { return exfatModified(at(e)); }
  Instant accessedTime(EntryId e) const override { return exfatAccessed(at(e)); }
  // Unlike the FAT view, this decides by isFolder rather than isFolderForSaving.
  std::string savedName(EntryId e) const override { return trimmed(name(e), !isFolder(e)); }
  bool writeContent(EntryId e, ByteSink& out) override { return p_.writeContent(at(e), out); }
  // Uses the volume's own upcase table when the parser has read one, and plain case folding
  // otherwise.
  std::string caseKey(std::string_view n) const override {
    return p_.upcaseTable() ? p_.upcaseTable()->key(n) : foldedCase(n);
  }

  void rename(EntryId e, const std::string& n) { p_.entries()[static_cast<std::size_t>(e)].name = n; }

 private:
  const std::vector<ExFatEntryRecord>& list() const { return p_.entries(); }
  const ExFatEntryRecord& at(EntryId e) const { return list()[static_cast<std::size_t>(e)]; }

  Fat64Class& p_;
};

// parser is declared before view_, so it is constructed first and the view binds to a live parser.
// Reordering the members would hand the view an unbuilt parser.
template <class Parser, class View>
class FatVolume : public ParsedVolume {
 public:
  template <class... Args>
  explicit FatVolume(Args... args) : view_(parser, args...) {}
  EntryView& view() override { return view_; }
  // Clears the parser's job pointer so that it stops referring to the caller's JobControl.
  void releaseJob() override { parser.setJob(nullptr); }
  // Gives the concrete view, whose rename the EntryView interface does not offer.
  View& records() { return view_; }

  Parser parser;

 private:
  View view_;
};

using Fat32Volume = FatVolume<Fat32Class, FatRecordView>;
using Fat16Volume = FatVolume<Fat16Class, FatRecordView>;
using ExfatVolume = FatVolume<Fat64Class, ExfatRecordView>;

int firstChoice(const std::vector<std::string>& choices) {
  // atoi of the first choice: "8" gives 8, while an empty list or a non-numeric text gives 0.
  return choices.empty() ? 0 : std::atoi(choices.front().c_str());
}

template <class Volume>
void restoreNames(Volume& v) {
  // Looks for recycled names over the whole view in the flat layout, and renames matching records
  // in the parser's list.
  restoreRecycledNames(v.view(), RecycleLayout::Flat,
                       [&](EntryId e, const std::string& name) { v.records().rename(e, name); });
}

// A FAT volume's extent: the size the list gives, or the rest of the disk when it gives none;
// never past the disk.
std::uint64_t recordBytes(readWriteInterface& disk, const VolumeRecord& record) {
  const auto mib = static_cast<std::uint64_t>(volumeSizeMiB(record));
  // A list size of 100 MiB gives 104857600 bytes.
  if (mib != 0) return mib * kMiB;
  const std::int64_t rest = disk.sizeSectors() - record.startSector;
  // Otherwise the sectors from the start to the disk's end, at 512 bytes each; a start at or past
  // the end gives 0.
  return rest > 0 ? static_cast<std::uint64_t>(rest) * 512 : 0;
}

// The volume's extent by its boot sector, which the size in whole MiB may cut short.
std::uint64_t bootExtent(const FatGeometry& g) {
  // Clusters are numbered from 2, so clusterLimit - 2 clusters follow the data offset. With
  // dataOffset 1048576, clusterLimit 1002 and clusterSize 4096: 1048576 + 1000 * 4096 = 5144576.
  return g.dataOffset + static_cast<std::uint64_t>(g.clusterLimit - 2) * g.clusterSize;
}

VolumeReader fatReader(readWriteInterface& disk, const VolumeRecord& record, std::uint64_t bytes) {
  // A negative start, or one at or past the disk's end, gets a default-constructed reader.
  if (record.startSector < 0 || disk.sizeSectors() <= record.startSector) return {};
  const auto start = static_cast<std::uint64_t>(record.startSector) * 512;
  const auto rest = static_cast<std::uint64_t>(disk.sizeSectors() - record.startSector) * 512;
  // The length is clamped to what is left of the disk. On a disk of 1000 sectors with start 900, 1
  // MiB is cut to 51200 bytes.
  return VolumeReader(disk, start, std::min(bytes, rest));
}

template <class Volume, class Parser>
void attach(Volume&, Parser& p, readWriteInterface& disk, const VolumeRecord& record, const ParseOptions& options,
            Reporter& reporter, JobControl& job) {
  // Reporter, job, reader over the listed extent, then the formatted flag. The advanced paths call
  // this again after the worker has used the parser.
  p.setReporter(&reporter);
  p.setJob(&job);
  p.attachSource(fatReader(disk, record, recordBytes(disk, record)));
  p.setFormatted(options.formatted);
}

// The standard mode reads as far as the boot sector says the volume goes, where the list's
// size in whole MiB would cut it short.
template <class Parser>
void reachBootExtent(Parser& p, readWriteInterface& disk, const VolumeRecord& record) {
  // The larger of the two extents, so the reader never shrinks below the first one; fatReader
  // still stops it at the disk's end.
  p.attachSource(fatReader(disk, record, std::max(recordBytes(disk, record), bootExtent(p.geometry()))));
}

std::unique_ptr<ParsedVolume> standardFat32(readWriteInterface& disk, const VolumeRecord& record,
                                            const ParseOptions& options, Reporter& reporter,
                                            JobControl& job, std::string& error) {
  auto v = std::make_unique<Fat32Volume>();
  Fat32Class& p = v->parser;
  attach(*v, p, disk, record, options, reporter, job);
  // The boot-sector check comes before the widening, because reachBootExtent reads the geometry.
  if (!p.checkBootSector()) {
    error = "Selected Drive is not in Fat32 Format";
    return nullptr;
  }
  reachBootExtent(p, disk, record);
  // These steps run in a fixed order: root clusters and root directory, then collecting the root's
  // entries recursively, linking them, and filling the tree roots.
  p.countRootClusters();
  p.readRootDirectory();
  reporter.status("Finding Fat32 File And Directory entries recursively....");
  p.collectRootEntries();
  reporter.status("maintaining tree Structure in vector...");
  p.linkEntries();
  reporter.status("Creating Tree Structure....");
  p.fillTreeRoots();
  reporter.status("Tree Structure Created.");
  // The FAT32 standard path restores recycled names; the FAT16 one below does not.
  restoreNames(*v);
  return v;
}

std::unique_ptr<ParsedVolume> standardFat16(readWriteInterface& disk, const VolumeRecord& record,
                                            const ParseOptions& options, Reporter& reporter,
                                            JobControl& job, std::string& error) {
  auto v = std::make_unique<Fat16Volume>();
  Fat16Class& p = v->parser;
  attach(*v, p, disk, record, options, reporter, job);
  if (!p.checkBootSector()) {
    error = "Selected Drive is not in Fat16 Format";
    return nullptr;
  }
  reachBootExtent(p, disk, record);
  p.readFat();
  p.readRootRegion();
  reporter.status("Finding Fat16 File And Directory entries recursively....");
  p.collectRootEntries();
  reporter.status("maintaining tree Structure in vector...");
  // The link step reports on a 0 to 1000 range, and the range is reset to a full 0 to 100 at the
  // end.
  reporter.progressRange(0, 1000);
  p.linkEntries();
  reporter.progressPosition(1000);
  reporter.status("Creating Tree Structure....");
  p.fillTreeRoots();
  reporter.status("Tree Structure Created.");
  reporter.progressRange(0, 100);
  reporter.progressPosition(100);
  return v;
}

std::unique_ptr<ParsedVolume> standardExfat(readWriteInterface& disk, const VolumeRecord& record,
                                            const ParseOptions& options, Reporter& reporter,
                                            JobControl& job, std::string& error) {
  auto v = std::make_unique<ExfatVolume>();
  Fat64Class& p = v->parser;
  attach(*v, p, disk, record, options, reporter, job);
  // The volume size is set from the list, or from the rest of the disk, before the boot sector is
  // checked; a refused size ends the parse.
  if (!p.setVolumeSize(recordBytes(disk, record))) {
    error = "the volume has no size";
    return nullptr;
  }
  if (!p.checkBootSector()) {
    error = "Selected Drive is not in exFat Format";
    return nullptr;
  }
  reachBootExtent(p, disk, record);
  // Without the root cluster there is no tree to build, so the parse ends here.
  if (!p.readRootCluster()) {
    error = "error...";
    return nullptr;
  }
  reporter.status("processing file and directory entries...");
  reporter.status("Finding Fat64 File And Directory entries recursively....");
  p.collectRootEntries();
  p.linkEntries();
  reporter.status("creating tree Structure...");
  p.fillTreeRoots();
  restoreNames(*v);
  // Of the standard paths, only exFAT reports finished.
  reporter.finished("done...");
  return v;
}

template <class Volume, class Worker>
std::unique_ptr<ParsedVolume> advancedFat(std::unique_ptr<Volume> v, readWriteInterface& disk,
                                          const VolumeRecord& record, const ParseOptions& options,
                                          Reporter& reporter, JobControl& job, std::string_view treeStatus,
                                          std::string& error) {
  // The job is set before the worker runs, and attach sets it again later.
  auto& p = v->parser;
  p.setJob(&job);
  StatusOnly quiet(reporter);
  Worker worker(p);
  // One more candidate than the one chosen: FAT16 measures a FAT copy by the next one.
  const FatCandidateResults& found = worker.run(disk, record, std::max(3, options.candidate + 2), quiet);
  // A negative index, or one beyond the positions found, ends the run with kNoCandidate.
  if (options.candidate < 0 || static_cast<std::size_t>(options.candidate) >= found.candidatePositions.size()) {
    error = kNoCandidate;
    return nullptr;
  }
  const std::uint64_t position = found.candidatePositions[static_cast<std::size_t>(options.candidate)];
  // An explicit clusterSectors wins; otherwise the worker's first offered choice is used.
  const std::int64_t sectors = options.clusterSectors > 0 ? options.clusterSectors : firstChoice(found.clusterChoices);
  // The worker ran on this same parser; its buffers are dropped before the source is attached
  // anew.
  p.releaseBuffers();
  attach(*v, p, disk, record, options, reporter, job);
  // Clamped to 1..128 sectors, so 0 from an empty choice list becomes 1 and 256 becomes 128.
  p.setUserGeometry(static_cast<std::uint32_t>(std::clamp<std::int64_t>(sectors, 1, 128)));
  p.setFatOffset(position);
  p.scanForEntries();
  reporter.status("Maintaining directory Structure in AdvanceScanning");
  p.buildFromScan(position);
  reporter.status(treeStatus);
  p.linkEntries();
  p.fillTreeRoots();
  // Of the advanced FAT paths, only FAT32 restores recycled names.
  if constexpr (std::is_same_v<Volume, Fat32Volume>) restoreNames(*v);
  return v;
}

std::unique_ptr<ParsedVolume> advancedExfat(readWriteInterface& disk, const VolumeRecord& record,
                                            const ParseOptions& options, int heapCandidate, Reporter& reporter, JobControl& job, std::string& error) {
  auto v = std::make_unique<ExfatVolume>();
  Fat64Class& p = v->parser;
  p.setJob(&job);
  StatusOnly quiet(reporter);
  Fat64CandidateWorker worker(p);
  const FatCandidateResults& found =
      worker.run(disk, record, std::max({3, options.candidate + 1, heapCandidate + 1}), quiet);
  if (options.candidate < 0) {
    error = kNoCandidate;
    return nullptr;
  }
  // An index outside the list gives position 0, which is read below as "no candidate".
  const auto pick = [](const std::vector<std::uint64_t>& list, int i) -> std::uint64_t {
    return i >= 0 && static_cast<std::size_t>(i) < list.size() ? list[static_cast<std::size_t>(i)] : 0;
  };
  const std::uint64_t fatPosition = pick(found.candidatePositions, options.candidate);
  const std::uint64_t heapPosition = pick(found.heapPositions, heapCandidate);
  // For exFAT the option is a cluster-size exponent, not a sector count.
  const std::int64_t exponent = options.clusterSectors > 0 ? options.clusterSectors : firstChoice(found.clusterChoices);
  attach(*v, p, disk, record, options, reporter, job);
  // Clamped to an exponent of 0..16.
  p.setUserGeometry(static_cast<int>(std::clamp<std::int64_t>(exponent, 0, 16)));
  p.scanForEntries();
  reporter.status("Maintaining TreeStructure for Tree Control");
  // Either position being 0 ends the parse, and the error names which index found nothing.
  if (fatPosition == 0 || heapPosition == 0) {
    error = fatPosition == 0 ? "no FAT64 candidate at the selected index" : "no heap candidate at the selected index";
    return nullptr;
  }
  p.buildFromScan(heapPosition, fatPosition);
  p.linkEntries();
  p.fillTreeRoots();
  restoreNames(*v);
  return v;
}

// Candidate lines come first, then heap lines, each as the item followed by "  at byte N". Items
// and positions are paired by index, for example "FAT32_ENTRY:0  at byte 1048576". Text longer
// than 96 bytes is cut short by snprintf.
void addLines(CandidateList& out, const FatCandidateResults& r) {
  char text[96];
  for (std::size_t i = 0; i < r.candidateItems.size(); ++i) {
    std::snprintf(text, sizeof text, "%s  at byte %llu", r.candidateItems[i].c_str(),
                  static_cast<unsigned long long>(r.candidatePositions[i]));
    out.lines.emplace_back(text);
  }
  for (std::size_t i = 0; i < r.heapItems.size(); ++i) {
    std::snprintf(text, sizeof text, "%s  at byte %llu", r.heapItems[i].c_str(),
                  static_cast<unsigned long long>(r.heapPositions[i]));
    out.lines.emplace_back(text);
  }
  out.clusterChoices = r.clusterChoices;
  out.items = r.candidateItems;
  out.heapItems = r.heapItems;
}

}  // namespace

bool isFatKind(FsKind kind) { return kind == FsKind::Fat16 || kind == FsKind::Fat32 || kind == FsKind::Exfat; }

std::unique_ptr<ParsedVolume> parseFatVolume(readWriteInterface& disk, const VolumeRecord& record,
                                             const ParseOptions& options, Reporter& reporter,
                                             JobControl& job, std::string& error) {
  // Takes the heap candidate from options.heap.
  return parseFatVolume(disk, record, options, options.heap, reporter, job, error);
}

std::unique_ptr<ParsedVolume> parseFatVolume(readWriteInterface& disk, const VolumeRecord& record,
                                             const ParseOptions& options, int heapCandidate, Reporter& reporter, JobControl& job, std::string& error) {
  const FsKind kind = record.kind;
  // Every mode other than Advanced takes the standard path.
  const bool advanced = options.mode == RecoveryMode::Advanced;
  switch (kind) {
    case FsKind::Fat32:
      if (!advanced) return standardFat32(disk, record, options, reporter, job, error);
      return advancedFat<Fat32Volume, Fat32CandidateWorker>(std::make_unique<Fat32Volume>(), disk, record,
                                                           options, reporter, job,
                                                           "Maintaining TreeStructure for Tree Control", error);
    case FsKind::Fat16:
      if (!advanced) return standardFat16(disk, record, options, reporter, job, error);
      return advancedFat<Fat16Volume, Fat16CandidateWorker>(std::make_unique<Fat16Volume>(), disk, record,
                                                           options, reporter, job,
                                                           "Maintaining Tree Structure for Tree Control", error);
    case FsKind::Exfat:
      if (!advanced) return standardExfat(disk, record, options, reporter, job, error);
      return advancedExfat(disk, record, options, heapCandidate, reporter, job, error);
    default: break;
  }
  // Any other kind falls through to here, with the error naming the record's file-system text.
  error = "volumes of type " + record.fileSystem + " are not FAT volumes";
  return nullptr;
}

bool listFatCandidates(readWriteInterface& disk, const VolumeRecord& record, int maximum, Reporter& reporter,
                       CandidateList& out, std::string& error, JobControl& job) {
  // out is emptied first, so an unsupported kind leaves it empty.
  out = {};
  switch (record.kind) {
    case FsKind::Fat32: {
      Fat32Class p;
      p.setJob(&job);
      // Each kind uses a fresh local parser, and the reporter is passed unwrapped, so the workers'
      // messages reach it. The result is true even when no candidate is found.
      addLines(out, Fat32CandidateWorker(p).run(disk, record, maximum, reporter));
      return true;
    }
    case FsKind::Fat16: {
      Fat16Class p;
      p.setJob(&job);
      addLines(out, Fat16CandidateWorker(p).run(disk, record, maximum, reporter));
      return true;
    }
    case FsKind::Exfat: {
      Fat64Class p;
      p.setJob(&job);
      Fat64CandidateWorker worker(p);
      addLines(out, worker.run(disk, record, maximum, reporter));
      return true;
    }
    default: break;
  }
  error = "volumes of type " + record.fileSystem + " have no FAT candidate search";
  return false;
}

}  // namespace quarnel
