// FAT and exFAT: chains in the allocation table, its second copy, folders that name their own
// first cluster, the root naming the volume, and files whose last sector ends where they do.
#include <algorithm>
#include <cstring>
#include <utility>

#include "detect/evidence.h"
#include "fs/fat/exfat_boot_sector.h"
#include "fs/fat/fat_boot_sector.h"
#include "fs/fat/fat_dir_entry.h"

namespace quarnel::detect {
namespace {

// Table sectors sampled: the first ones each, then every seventh, as far as this.
constexpr std::int64_t kTableSectors = 96;
constexpr std::int64_t kDenseTableSectors = 16;
constexpr std::int64_t kSparseTableStep = 7;
// Of a volume written file after file, nine in ten entries chain on or end a chain.
constexpr int kChainedTenths = 9;
// A folder's first sectors read: its first entries, where its subfolders are named.
constexpr std::int64_t kFolderSectors = 8;
// Files whose last cluster takes more steps along the chain are left out.
constexpr std::int64_t kMostChainSteps = 16;
// Table entries: FAT32's keep 28 bits; from these on they end a chain.
constexpr std::uint32_t kFat32Mask = 0x0FFFFFFF;
constexpr std::uint32_t kEndOfChain32 = 0x0FFFFFF8, kEndOfChain16 = 0xFFF8;
// Below these, past 1, an entry names the next cluster; at them a cluster is bad.
constexpr std::uint32_t kBadCluster32 = 0x0FFFFFF7, kBadCluster16 = 0xFFF7;
// The label a formatter writes where none was given.
constexpr const char* kNoLabel = "NO NAME    ";
constexpr const char* kDotName = ".          ";
constexpr std::uint8_t kDirectoryAttribute = 0x10;

// FAT12/16 entries keep no high half of the cluster: there the field may hold anything.
std::uint32_t clusterOf(const FatShortEntry& e, int bits) { return bits == 32 ? e.firstCluster() : e.firstClusterLow; }

// What one volume's table looks like: where it lies and how wide its entries are.
struct Table {
  std::int64_t start = 0, sectors = 0, second = 0;  // second copy: 0 when none
  int bits = 32;
};

// Chains: most entries of a volume written file after file point at the next cluster or end
// their chain; data read from elsewhere rarely does. The second copy matches the first.
void scoreTable(TrialDisk& d, const Table& t, Score& s) {
  int nonzero = 0, chained = 0, sameCopy = 0, copies = 0;
  std::vector<std::byte> a, b;
  const std::int64_t span = std::min(t.sectors, kTableSectors);
  for (std::int64_t k = 0; k < span; k += (k < kDenseTableSectors ? 1 : kSparseTableStep)) {
    if (!d.read(t.start + k, 1, a)) break;
    if (t.second > 0 && d.read(t.second + k, 1, b) && !isZero(a.data())) {
      ++copies;
      const bool same = std::memcmp(a.data(), b.data(), kSectorBytes) == 0;
      sameCopy += same;
      if (!same) {
        // The second FAT's sector is the first's: found elsewhere, it places its member.
        const std::uint64_t want = sectorHash(a.data()), head = le64(ByteSpan(a), 0);
        s.missed(t.second + k, Score::kFatCopy, want,
                 [want, head](ByteSpan x) { return le64(x, 0) == head && sectorHash(x.data()) == want; });
      }
    }
    if (t.bits == 12) continue;
    const ByteSpan sec(a);
    const std::size_t width = static_cast<std::size_t>(t.bits / 8);
    for (std::size_t at = 0; at < kSectorBytes; at += width) {
      const std::uint32_t value = t.bits == 32 ? le32(sec, at) & kFat32Mask : le16(sec, at);
      if (value == 0) continue;
      ++nonzero;
      const std::uint64_t index = static_cast<std::uint64_t>(k) * (kSectorBytes / width) + at / width;
      const std::uint32_t end = t.bits == 32 ? kEndOfChain32 : kEndOfChain16;
      chained += value == index + 1 || value >= end;
    }
  }
  if (nonzero > 0) {
    s.check(chained * 10 >= nonzero * kChainedTenths, kStructureWeight);
    s.evidence.push_back("FAT chains " + std::to_string(chained * 100 / nonzero) + " %");
  }
  if (copies > 0) s.check(sameCopy == copies, kStructureWeight);
}

// The folders and files of a FAT12/16/32 volume, from its root down.
class FatTree {
 public:
  FatTree(TrialDisk& d, const FatBootRecord& boot, const Table& t, Score& s) : d_(d), t_(t), s_(s) {
    const std::int64_t scale = boot.bytesPerSector / 512;
    spc_ = boot.sectorsPerCluster * scale;
    rootSectors_ = (boot.rootEntryCount * std::int64_t{kDirEntrySize} + 511) / 512 * scale;
    dataStart_ = t.start + boot.fatCount * t.sectors + rootSectors_;
    rootCluster_ = t.bits == 32 ? boot.rootCluster : 0;
    label_ = boot.volumeLabel;
  }

  // Each folder's first cluster opens with "." naming that cluster and ".." its parent's.
  void scoreFolders();
  // A file's last sector holds nothing past its end: data read from another place does. Its
  // last cluster is found along the chain, for files of a few clusters.
  void scoreFileEnds();

 private:
  std::int64_t clusterSector(std::uint32_t c) const { return dataStart_ + (static_cast<std::int64_t>(c) - 2) * spc_; }
  std::uint32_t next(std::uint32_t c);

  TrialDisk& d_;
  const Table& t_;
  Score& s_;
  std::int64_t spc_ = 0, rootSectors_ = 0, dataStart_ = 0;
  std::uint32_t rootCluster_ = 0;
  std::string label_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> files_;  // first cluster, size
  std::vector<std::byte> entry_;
};

// The cluster after c in its chain; 0 at the chain's end or where the FAT cannot say.
std::uint32_t FatTree::next(std::uint32_t c) {
  const std::int64_t width = t_.bits / 8;
  const std::int64_t byte = static_cast<std::int64_t>(c) * width;
  if (byte / 512 >= t_.sectors || !d_.read(t_.start + byte / 512, 1, entry_)) return 0;
  const auto within = static_cast<std::size_t>(byte % 512);
  const std::uint32_t n = t_.bits == 32 ? le32(ByteSpan(entry_), within) & kFat32Mask : le16(ByteSpan(entry_), within);
  return n >= 2 && n < (t_.bits == 32 ? kBadCluster32 : kBadCluster16) ? n : 0;
}

void FatTree::scoreFolders() {
  const int bits = t_.bits;
  std::vector<std::pair<std::uint32_t, std::int64_t>> folders{
      {rootCluster_, bits == 32 ? clusterSector(rootCluster_) : dataStart_ - rootSectors_}};
  int dirs = 0, dotted = 0;
  std::vector<std::byte> dir, sub, part;
  for (std::size_t f = 0; f < folders.size() && dirs < kMostFolders; ++f) {
    // A folder's first sectors, along its chain where clusters are smaller.
    const auto [cluster, sector] = folders[f];
    const bool fixedRoot = cluster == 0;
    if (!d_.read(sector, static_cast<std::size_t>(std::min(fixedRoot ? rootSectors_ : spc_, kFolderSectors)), dir))
      continue;
    for (std::uint32_t c = cluster; !fixedRoot && spc_ > 0 && dir.size() < kFolderSectors * kSectorBytes;) {
      c = next(c);
      const auto want = std::min(spc_, kFolderSectors - static_cast<std::int64_t>(dir.size() / kSectorBytes));
      if (c == 0 || !d_.read(clusterSector(c), static_cast<std::size_t>(want), part)) break;
      dir.insert(dir.end(), part.begin(), part.end());
    }
    const ByteSpan e(dir);
    // The root names the volume as its boot sector does, mostly in its first entry: where the
    // root read holds no such entry, that entry is looked for elsewhere.
    if (f == 0 && !label_.empty() && label_ != kNoLabel) {
      const auto opens = [label = label_](ByteSpan x) {
        return FatShortEntry::decode(x).attribute == kVolumeLabelAttribute && hasText(x, 0, label);
      };
      bool named = false;
      for (std::size_t at = 0; at + kDirEntrySize <= e.size() && !named; at += kDirEntrySize) named = opens(e.subspan(at));
      if (!named) s_.missed(sector, Score::kFatLabel, 0, opens);
    }
    for (std::size_t at = 0; at + kDirEntrySize <= e.size() && dirs < kMostFolders; at += kDirEntrySize) {
      const FatShortEntry entry = FatShortEntry::decode(e.subspan(at, kDirEntrySize));
      const std::uint8_t attr = entry.attribute;
      if (entry.name[0] == kEntryEnd) break;
      if (entry.deleted() || entry.dotEntry() || attr == kLongNameAttribute || (attr & kVolumeLabelAttribute) != 0) continue;
      const std::uint32_t c = clusterOf(entry, bits);
      if (c < 2) continue;
      if ((attr & kDirectoryAttribute) == 0) {
        if (files_.size() < kMostFiles) files_.push_back({c, entry.size});
        continue;
      }
      ++dirs;
      const auto names = [c, bits](ByteSpan x) { return hasText(x, 0, kDotName) && clusterOf(FatShortEntry::decode(x), bits) == c; };
      const bool ok = d_.read(clusterSector(c), 1, sub) && names(ByteSpan(sub));
      if (!ok) s_.missed(clusterSector(c), Score::kFatFolder, c, names);
      dotted += ok;
      s_.check(ok, kItemWeight);
      if (ok) folders.push_back({c, clusterSector(c)});
    }
  }
  if (dirs > 0) s_.evidence.push_back("FAT folders " + std::to_string(dotted) + "/" + std::to_string(dirs));
}

void FatTree::scoreFileEnds() {
  const std::int64_t clusterBytes = spc_ * 512;
  int ends = 0, tails = 0;
  std::vector<std::byte> last;
  for (const auto& [c, size] : files_) {
    if (size == 0 || size % 512 == 0 || clusterBytes <= 0) continue;
    const std::int64_t steps = (static_cast<std::int64_t>(size) - 1) / clusterBytes;
    if (steps >= kMostChainSteps) continue;
    std::uint32_t at = c;
    for (std::int64_t k = 0; k < steps && at != 0; ++k) at = next(at);
    if (at == 0 || !d_.read(clusterSector(at) + ((size - 1) % clusterBytes) / 512, 1, last)) continue;
    const std::size_t used = (size - 1) % 512 + 1;
    const bool ok = !isZero(last.data(), used) && isZero(last.data() + used, kSectorBytes - used);
    ++tails;
    ends += ok;
    s_.check(ok, kItemWeight);
  }
  if (tails > 0) s_.evidence.push_back("FAT file ends " + std::to_string(ends) + "/" + std::to_string(tails));
}

}  // namespace

void scoreFat(TrialDisk& d, std::int64_t v, ByteSpan bootSector, bool exfat, Score& s) {
  Table t;
  if (exfat) {
    const ExfatBootRecord boot = ExfatBootRecord::decode(bootSector);
    const int shift = boot.bytesPerSectorShift;
    if (shift < 9 || shift > 12) return;
    const std::int64_t scale = std::int64_t{1} << (shift - 9);
    t.start = v + boot.fatOffset * scale;
    t.sectors = boot.fatLength * scale;
    // The backup boot sector is the same as the first.
    std::vector<std::byte> backup;
    if (d.read(v + static_cast<std::int64_t>(kExfatBackupBootSector) * scale, 1, backup))
      s.check(std::memcmp(backup.data(), bootSector.data(), kSectorBytes) == 0, kStructureWeight);
    if (t.sectors > 0) scoreTable(d, t, s);
    return;
  }
  const FatBootRecord boot = FatBootRecord::decode(bootSector);
  const std::int64_t scale = boot.bytesPerSector / 512;
  t.start = v + boot.reservedSectors * scale;
  t.sectors = (boot.isFat32() ? boot.sectorsPerFat32 : boot.sectorsPerFat16) * scale;
  t.bits = boot.isFat32() ? 32 : boot.fileSystemType.starts_with("FAT12") ? 12 : 16;
  if (boot.fatCount == 2) t.second = t.start + t.sectors;
  if (t.sectors <= 0) return;
  scoreTable(d, t, s);
  if (t.bits == 12) return;
  FatTree tree(d, boot, t, s);
  tree.scoreFolders();
  tree.scoreFileEnds();
}

}  // namespace quarnel::detect
