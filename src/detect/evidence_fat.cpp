// FAT and exFAT: chains in the allocation table, its second copy, folders that name their own
// first cluster, the root naming the volume, and files whose last sector ends where they do.
#include <algorithm>
#include <cstring>
#include <utility>

#include "detect/evidence.h"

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
// The exFAT backup boot sector, this many sectors on.
constexpr std::int64_t kExfatBackupBoot = 12;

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
      const std::uint32_t value = t.bits == 32 ? le32(sec, at) & 0x0FFFFFFF : le16(sec, at);
      if (value == 0) continue;
      ++nonzero;
      const std::uint64_t index = static_cast<std::uint64_t>(k) * (kSectorBytes / width) + at / width;
      const std::uint32_t end = t.bits == 32 ? 0x0FFFFFF8 : 0xFFF8;
      chained += value == index + 1 || value >= end;
    }
  }
  if (nonzero > 0) {
    s.check(chained * 10 >= nonzero * kChainedTenths, 2);
    s.evidence.push_back("FAT chains " + std::to_string(chained * 100 / nonzero) + " %");
  }
  if (copies > 0) s.check(sameCopy == copies, 2);
}

// The folders and files of a FAT12/16/32 volume, from its root down.
class FatTree {
 public:
  FatTree(TrialDisk& d, ByteSpan boot, const Table& t, Score& s) : d_(d), t_(t), s_(s) {
    const std::int64_t scale = le16(boot, 11) / 512;
    spc_ = u8(boot, 13) * scale;
    rootSectors_ = (le16(boot, 17) * 32 + 511) / 512 * scale;
    dataStart_ = t.start + u8(boot, 16) * t.sectors + rootSectors_;
    rootCluster_ = t.bits == 32 ? le32(boot, 44) : 0;
    for (std::size_t i = 0; i < 11; ++i) label_ += static_cast<char>(u8(boot, (t.bits == 32 ? 0x47 : 0x2B) + i));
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
  const std::uint32_t n = t_.bits == 32 ? le32(ByteSpan(entry_), within) & 0x0FFFFFFF : le16(ByteSpan(entry_), within);
  return n >= 2 && n < (t_.bits == 32 ? 0x0FFFFFF7u : 0xFFF7u) ? n : 0;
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
    if (f == 0 && !label_.empty() && label_ != "NO NAME    ") {
      bool named = false;
      for (std::size_t at = 0; at + 32 <= e.size() && !named; at += 32)
        named = u8(e, at + 11) == 0x08 && hasText(e, at, label_);
      const auto opens = [label = label_](ByteSpan x) { return u8(x, 11) == 0x08 && hasText(x, 0, label); };
      if (!named) s_.missed(sector, Score::kFatLabel, 0, opens);
    }
    for (std::size_t at = 0; at + 32 <= e.size() && dirs < kMostFolders; at += 32) {
      const auto first = u8(e, at), attr = u8(e, at + 11);
      if (first == 0) break;
      if (first == 0xE5 || first == '.' || attr == 0x0F || (attr & 0x08) != 0) continue;
      const std::uint32_t c = (bits == 32 ? static_cast<std::uint32_t>(le16(e, at + 20)) << 16 : 0) | le16(e, at + 26);
      if (c < 2) continue;
      if ((attr & 0x10) == 0) {
        if (files_.size() < kMostFiles) files_.push_back({c, le32(e, at + 28)});
        continue;
      }
      ++dirs;
      const auto names = [c, bits](ByteSpan x) {
        return hasText(x, 0, ".          ") &&
               ((bits == 32 ? static_cast<std::uint32_t>(le16(x, 20)) << 16 : 0) | le16(x, 26)) == c;
      };
      const bool ok = d_.read(clusterSector(c), 1, sub) && names(ByteSpan(sub));
      if (!ok) s_.missed(clusterSector(c), Score::kFatFolder, c, names);
      dotted += ok;
      s_.check(ok, 1);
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
    s_.check(ok, 1);
  }
  if (tails > 0) s_.evidence.push_back("FAT file ends " + std::to_string(ends) + "/" + std::to_string(tails));
}

}  // namespace

void scoreFat(TrialDisk& d, std::int64_t v, ByteSpan boot, bool exfat, Score& s) {
  Table t;
  if (exfat) {
    const int shift = u8(boot, 108);
    if (shift < 9 || shift > 12) return;
    const std::int64_t scale = std::int64_t{1} << (shift - 9);
    t.start = v + le32(boot, 80) * scale;
    t.sectors = le32(boot, 84) * scale;
    // The backup boot sector is the same as the first.
    std::vector<std::byte> backup;
    if (d.read(v + kExfatBackupBoot * scale, 1, backup)) s.check(std::memcmp(backup.data(), boot.data(), kSectorBytes) == 0, 2);
  } else {
    const std::int64_t scale = le16(boot, 11) / 512;
    const std::int64_t perFat = le16(boot, 22) != 0 ? le16(boot, 22) : le32(boot, 36);
    t.start = v + le16(boot, 14) * scale;
    t.sectors = perFat * scale;
    t.bits = le16(boot, 22) == 0 ? 32 : hasText(boot, 0x36, "FAT12") ? 12 : 16;
    if (u8(boot, 16) == 2) t.second = t.start + t.sectors;
  }
  if (t.sectors <= 0) return;
  scoreTable(d, t, s);
  if (exfat || t.bits == 12) return;
  FatTree tree(d, boot, t, s);
  tree.scoreFolders();
  tree.scoreFileEnds();
}

}  // namespace quarnel::detect
