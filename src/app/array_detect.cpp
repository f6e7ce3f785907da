#include "app/array_detect.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_map>

#include "app/array_settings.h"
#include "platform/crc32c.h"
#include "storage/file_read_seek_raid.h"
#include "storage/file_read_seek_vhd.h"
#include "storage/member_info.h"
#include "storage/raid_geometry.h"

namespace quarnel::app {
namespace {

using Sector = std::array<std::byte, 512>;

constexpr std::int64_t kBlockSectors = 8;  // the cache's unit: a page, as most reads are scattered
constexpr std::int64_t kRunSectors = 1024;  // what a scan straight on reads at once: 512 KiB
constexpr std::int64_t kAnchorSearchSectors = 8192;  // where a member's data may begin: 4 MiB in
constexpr std::int64_t kFirstDataSearchSectors = 65536;
constexpr std::int64_t kParitySampleSectors = 8192;

// A present member, read through a cache of page-sized blocks: every trial reads the same few
// places again. A scan that will visit a stretch whole says so first, and gets it in one read.
class CachedMember {
 public:
  CachedMember(std::unique_ptr<readWriteInterface> source, std::int64_t sectors)
      : source_(std::move(source)), sectors_(sectors) {
    cache_.reserve(8192);
  }
  std::int64_t sectors() const { return sectors_; }

  // Sector s of the member (not counting any offset); zeros past its end.
  const std::byte* sector(std::int64_t s) {
    static const Sector zeros{};
    if (s < 0 || s >= sectors_) return zeros.data();
    const std::int64_t block = s / kBlockSectors;
    auto it = cache_.find(block);
    if (it == cache_.end()) {
      fill(block, 1);
      it = cache_.find(block);
    }
    return it->second + (s % kBlockSectors) * 512;
  }

  // Sectors first .. first + count - 1 handed to look in turn, read in runs through a buffer
  // the cache does not keep: a search reads far more than every trial together.
  void scan(std::int64_t first, std::int64_t count, const std::function<void(std::int64_t, ByteSpan)>& look) {
    const std::int64_t end = std::min(first + count, sectors_);
    scratch_.resize(static_cast<std::size_t>(kRunSectors * 512));
    for (std::int64_t at = std::max<std::int64_t>(first, 0); at < end; at += kRunSectors) {
      const std::int64_t n = std::min(kRunSectors, end - at);
      readUncached(at, MutableByteSpan(scratch_.data(), static_cast<std::size_t>(n * 512)));
      for (std::int64_t k = 0; k < n; ++k) look(at + k, ByteSpan(scratch_.data() + k * 512, 512));
    }
  }

  // Sectors from first on into out, past the cache; zeros before the start and past the end.
  void readUncached(std::int64_t first, MutableByteSpan out) {
    std::memset(out.data(), 0, out.size());
    const std::int64_t count = static_cast<std::int64_t>(out.size() / 512);
    const std::int64_t from = std::max<std::int64_t>(first, 0), to = std::min(first + count, sectors_);
    if (from < to)
      source_->readAt(from * 512, out.subspan(static_cast<std::size_t>((from - first) * 512),
                                              static_cast<std::size_t>((to - from) * 512)));
  }

  // Sectors first .. first + count - 1 into the cache, those not held yet in one read.
  void prefetch(std::int64_t first, std::int64_t count) {
    std::int64_t block = std::max<std::int64_t>(first, 0) / kBlockSectors;
    const std::int64_t end = (std::min(first + count, sectors_) + kBlockSectors - 1) / kBlockSectors;
    while (block < end && cache_.count(block)) ++block;
    std::int64_t last = end;
    while (last > block && cache_.count(last - 1)) --last;
    for (constexpr std::int64_t most = kRunSectors / kBlockSectors; block < last; block += most)
      fill(block, std::min(most, last - block));
  }

 private:
  // Blocks first .. first + blocks - 1 in one read, straight into a run the cache keeps; a
  // block held already keeps its first copy.
  void fill(std::int64_t first, std::int64_t blocks) {
    const std::int64_t from = first * kBlockSectors;
    const auto have = static_cast<std::size_t>(std::min(blocks * kBlockSectors, sectors_ - from) * 512);
    const auto bytes = static_cast<std::size_t>(blocks * kBlockSectors * 512);
    auto run = std::make_unique_for_overwrite<std::byte[]>(bytes);
    source_->readAt(from * 512, MutableByteSpan(run.get(), have));  // what cannot be read comes as zeros
    std::memset(run.get() + have, 0, bytes - have);
    for (std::int64_t b = 0; b < blocks; ++b)
      cache_.emplace(first + b, run.get() + b * kBlockSectors * 512);
    runs_.push_back(std::move(run));
  }

  std::unique_ptr<readWriteInterface> source_;
  std::int64_t sectors_;
  std::vector<std::unique_ptr<std::byte[]>> runs_;
  std::vector<std::byte> scratch_;
  std::unordered_map<std::int64_t, const std::byte*> cache_;
};

bool isZero(const std::byte* p, std::size_t n = 512) {
  for (std::size_t i = 0; i < n; ++i)
    if (p[i] != std::byte{0}) return false;
  return true;
}

std::uint64_t sectorHash(const std::byte* p) {
  std::uint64_t h = 14695981039346656037ull;
  for (std::size_t i = 0; i < 512; ++i) h = (h ^ static_cast<unsigned char>(p[i])) * 1099511628211ull;
  return h;
}

bool hasBootSignature(ByteSpan s) { return le16(s, 510) == 0xAA55; }

bool isNtfsBoot(ByteSpan s) { return hasText(s, 3, "NTFS    ") && hasBootSignature(s); }
bool isExfatBoot(ByteSpan s) { return hasText(s, 3, "EXFAT   ") && hasBootSignature(s); }
bool isFatBoot(ByteSpan s) {
  if (!hasBootSignature(s)) return false;
  const std::uint16_t bps = le16(s, 11);
  const std::uint8_t spc = u8(s, 13);
  return (bps == 512 || bps == 1024 || bps == 2048 || bps == 4096) && spc != 0 && (spc & (spc - 1)) == 0 &&
         le16(s, 14) != 0 && u8(s, 16) >= 1 && u8(s, 16) <= 2 && (hasText(s, 0x36, "FAT") || hasText(s, 0x52, "FAT32"));
}

// A master boot record: the signature, and entries that are empty or sane.
bool isMbr(ByteSpan s) {
  if (!hasBootSignature(s) || isNtfsBoot(s) || isExfatBoot(s) || isFatBoot(s)) return false;
  int used = 0;
  for (int k = 0; k < 4; ++k) {
    const std::size_t e = 446 + 16 * static_cast<std::size_t>(k);
    const std::uint8_t status = u8(s, e), type = u8(s, e + 4);
    if (type == 0) continue;
    if (status != 0 && status != 0x80) return false;
    if (le32(s, e + 8) == 0 || le32(s, e + 12) == 0) return false;
    ++used;
  }
  return used > 0;
}

// What may open a virtual disk or a member's data: a table, a boot sector, or (two sectors
// on) an ext superblock or an HFS+ volume header.
bool isAnchor(ByteSpan first, ByteSpan third) {
  return isMbr(first) || isNtfsBoot(first) || isExfatBoot(first) || isFatBoot(first) ||
         le16(third, 0x38) == 0xEF53 || (hasText(third, 0, "H+") && be16(third, 2) == 4) ||
         (hasText(third, 0, "HX") && be16(third, 2) == 5);
}

// One candidate's virtual disk over the cached members, read with the same address map as
// the real one; a lost member's sector is the XOR of its row.
class TrialDisk {
 public:
  TrialDisk(std::vector<CachedMember*> slots, RaidGeometry g, std::vector<std::int64_t> offsets)
      : slots_(std::move(slots)), g_(g), offsets_(std::move(offsets)) {
    std::int64_t shortest = -1;
    for (std::size_t i = 0; i < slots_.size(); ++i) {
      if (!slots_[i]) continue;
      const std::int64_t have = slots_[i]->sectors() - offsets_[i];
      if (shortest < 0 || have < shortest) shortest = have;
    }
    shortest = std::max<std::int64_t>(shortest, 0);
    size_ = shortest / g_.stripeSectors * g_.stripeSectors * dataMembers(g_);
  }
  std::int64_t size() const { return size_; }

  // False past the end.
  bool read(std::int64_t v, std::byte* out) {
    if (v < 0 || v >= size_) return false;
    const SectorLocation loc = mapSector(g_, v);
    const auto m = static_cast<std::size_t>(loc.member);
    if (slots_[m]) {
      std::memcpy(out, slots_[m]->sector(offsets_[m] + loc.memberSector), 512);
      return true;
    }
    std::memset(out, 0, 512);
    for (std::size_t i = 0; i < slots_.size(); ++i) {
      if (i == m || !slots_[i]) continue;
      const std::byte* p = slots_[i]->sector(offsets_[i] + loc.memberSector);
      for (std::size_t k = 0; k < 512; ++k) out[k] ^= p[k];
    }
    return true;
  }
  bool read(std::int64_t v, std::size_t count, std::vector<std::byte>& out) {
    out.resize(count * 512);
    for (std::size_t i = 0; i < count; ++i)
      if (!read(v + static_cast<std::int64_t>(i), out.data() + i * 512)) return false;
    return true;
  }

 private:
  std::vector<CachedMember*> slots_;
  RaidGeometry g_;
  std::vector<std::int64_t> offsets_;
  std::int64_t size_ = 0;
};

// What a trial's disk showed: points for each structure found where it should be, of the
// checks it made.
struct Score {
  // A sector a check looked for in vain whose content says where it belongs: found elsewhere
  // on its member, it shows that member's offset.
  struct Lost {
    std::int64_t at = 0;   // on the virtual disk
    std::uint64_t id = 0;  // what is looked for: its kind and its number
    std::function<bool(ByteSpan)> is;
  };
  enum LostKind : std::uint64_t { kMftRecord = 1, kFatFolder, kFatLabel, kFatCopy, kExtBackup, kExtFolder, kExtInode };
  double points = 0, possible = 0;
  std::vector<std::string> evidence;
  std::vector<Lost> lost;
  void check(bool ok, double weight = 1) {
    possible += weight;
    if (ok) points += weight;
  }
  void missed(std::int64_t at, LostKind kind, std::uint64_t number, std::function<bool(ByteSpan)> is) {
    if (at >= 0 && lost.size() < 16) lost.push_back({at, (std::uint64_t{kind} << 56) ^ number, std::move(is)});
  }
};

struct Volume {
  std::int64_t start = 0;
  std::string kind;  // "NTFS", "FAT", "exFAT", "ext", "HFS+", "EBR", "?"
};

void scoreNtfs(TrialDisk& d, std::int64_t v, ByteSpan boot, Score& s) {
  const std::uint16_t bps = le16(boot, 11);
  std::uint8_t spcRaw = u8(boot, 13);
  const std::int64_t spc = spcRaw > 0x80 ? (std::int64_t{1} << (256 - spcRaw)) : spcRaw;
  const auto clustersPerRecord = static_cast<std::int8_t>(u8(boot, 0x40));
  if (bps < 512 || spc <= 0) return;
  const std::int64_t clusterBytes = spc * bps;
  const std::int64_t recordBytes = clustersPerRecord < 0 ? (std::int64_t{1} << -clustersPerRecord)
                                                         : clustersPerRecord * clusterBytes;
  if (recordBytes < 512 || recordBytes > 65536) return;
  const std::int64_t mft = v + static_cast<std::int64_t>(le64(boot, 0x30)) * clusterBytes / 512;
  const std::int64_t recordSectors = recordBytes / 512;
  // How many records the MFT holds, from its own $DATA attribute: past them lie other
  // files, whose bytes may hold copies of records ($MFTMirr, $LogFile).
  std::vector<std::byte> rec;
  std::int64_t records = 0;
  if (d.read(mft, static_cast<std::size_t>(recordSectors), rec) && hasText(ByteSpan(rec), 0, "FILE")) {
    const ByteSpan r(rec);
    for (std::size_t at = le16(r, 0x14); at + 0x40 <= r.size();) {
      const std::uint32_t type = le32(r, at), length = le32(r, at + 4);
      if (type == 0xFFFFFFFF || length < 16) break;
      if (type == 0x80 && u8(r, at + 8) == 1) {
        records = static_cast<std::int64_t>(le64(r, at + 0x30)) / recordBytes;
        break;
      }
      at += length;
    }
  }
  // Records numbered where they lie: the first ones, then a spread over the rest.
  std::vector<std::int64_t> probe;
  const std::int64_t limit = std::clamp<std::int64_t>(records, 1, 1 << 20);
  for (std::int64_t i = 0; i < std::min<std::int64_t>(limit, 32); ++i) probe.push_back(i);
  const std::int64_t step = std::max<std::int64_t>(1, (limit - 32) / 96);
  for (std::int64_t i = 32; i < limit; i += step) probe.push_back(i);
  int matched = 0, files = 0, indexes = 0, indexed = 0;
  for (std::int64_t i : probe) {
    if (!d.read(mft + i * recordSectors, static_cast<std::size_t>(recordSectors), rec)) break;
    const ByteSpan r(rec);
    const bool ok = hasText(r, 0, "FILE") && le32(r, 0x2C) == static_cast<std::uint32_t>(i);
    if (!ok)
      s.missed(mft + i * recordSectors, Score::kMftRecord, static_cast<std::uint64_t>(i), [i](ByteSpan x) { return hasText(x, 0, "FILE") && le32(x, 0x2C) == static_cast<std::uint32_t>(i); });
    if (!hasText(r, 0, "FILE")) continue;
    ++files;
    matched += ok;
    s.check(ok, 0.5);
    // A folder's index blocks lie where its run list says, each naming its own VCN: the
    // first of each checks the map far from the MFT.
    if (!ok || (le16(r, 0x16) & 2) == 0 || indexes >= 48) continue;
    for (std::size_t at = le16(r, 0x14); at + 0x48 <= r.size();) {
      const std::uint32_t type = le32(r, at), length = le32(r, at + 4);
      if (type == 0xFFFFFFFF || length < 16 || at + length > r.size()) break;
      if (type == 0xA0 && u8(r, at + 8) == 1) {
        const std::size_t run = at + le16(r, at + 0x20);
        const int lengthBytes = u8(r, run) & 15, offsetBytes = u8(r, run) >> 4;
        if (run + 1 + static_cast<std::size_t>(lengthBytes + offsetBytes) > r.size() || offsetBytes == 0 || offsetBytes > 8) break;
        std::int64_t lcn = 0;
        for (int k = offsetBytes - 1; k >= 0; --k)
          lcn = (lcn << 8) | static_cast<std::uint8_t>(r[run + 1 + static_cast<std::size_t>(lengthBytes + k)]);
        if (static_cast<std::uint8_t>(r[run + static_cast<std::size_t>(lengthBytes + offsetBytes)]) & 0x80)
          lcn -= std::int64_t{1} << (8 * offsetBytes);
        std::vector<std::byte> block;
        const bool found = lcn > 0 && d.read(v + lcn * clusterBytes / 512, 1, block) &&
                           hasText(ByteSpan(block), 0, "INDX") && le64(ByteSpan(block), 0x10) == 0;
        ++indexes;
        indexed += found;
        s.check(found, 1);
        break;
      }
      at += length;
    }
  }
  if (indexes > 0) s.evidence.push_back("index blocks " + std::to_string(indexed) + "/" + std::to_string(indexes));
  // Where the MFT's own first record is not a numbered FILE record, the map is wrong there.
  s.check(files > 0, 2);
  if (files > 0) s.evidence.push_back("MFT records " + std::to_string(matched) + "/" + std::to_string(files));
}

void scoreFat(TrialDisk& d, std::int64_t v, ByteSpan boot, bool exfat, Score& s) {
  std::int64_t fatStart = 0, fatSectors = 0, second = 0;
  int bits = 32;
  if (exfat) {
    const int shift = u8(boot, 108);
    if (shift < 9 || shift > 12) return;
    const std::int64_t scale = std::int64_t{1} << (shift - 9);
    fatStart = v + le32(boot, 80) * scale;
    fatSectors = le32(boot, 84) * scale;
    // The backup boot sector, twelve sectors on, is the same as the first.
    std::vector<std::byte> backup;
    if (d.read(v + 12 * scale, 1, backup)) s.check(std::memcmp(backup.data(), boot.data(), 512) == 0, 2);
  } else {
    const std::int64_t scale = le16(boot, 11) / 512;
    const std::int64_t perFat = le16(boot, 22) != 0 ? le16(boot, 22) : le32(boot, 36);
    fatStart = v + le16(boot, 14) * scale;
    fatSectors = perFat * scale;
    bits = le16(boot, 22) == 0 ? 32 : hasText(boot, 0x36, "FAT12") ? 12 : 16;
    if (u8(boot, 16) == 2) second = fatStart + fatSectors;
  }
  if (fatSectors <= 0) return;
  // Chains: most entries of a volume written file after file point at the next cluster or
  // end their chain; data read from elsewhere rarely does.
  int nonzero = 0, chained = 0, sameCopy = 0, copies = 0;
  std::vector<std::byte> a, b;
  const std::int64_t span = std::min<std::int64_t>(fatSectors, 96);
  for (std::int64_t k = 0; k < span; k += (k < 16 ? 1 : 7)) {
    if (!d.read(fatStart + k, 1, a)) break;
    if (second > 0 && d.read(second + k, 1, b) && !isZero(a.data())) {
      ++copies;
      const bool same = std::memcmp(a.data(), b.data(), 512) == 0;
      sameCopy += same;
      if (!same) {
        // The second FAT's sector is the first's: found elsewhere, it places its member.
        const std::uint64_t want = sectorHash(a.data()), head = le64(ByteSpan(a), 0);
        s.missed(second + k, Score::kFatCopy, want,
                 [want, head](ByteSpan x) { return le64(x, 0) == head && sectorHash(x.data()) == want; });
      }
    }
    if (bits == 12) continue;
    const ByteSpan sec(a);
    const std::size_t width = bits / 8;
    for (std::size_t at = 0; at < 512; at += width) {
      const std::uint32_t value = bits == 32 ? le32(sec, at) & 0x0FFFFFFF : le16(sec, at);
      if (value == 0) continue;
      ++nonzero;
      const std::uint64_t index = static_cast<std::uint64_t>(k) * (512 / width) + at / width;
      const std::uint32_t end = bits == 32 ? 0x0FFFFFF8 : 0xFFF8;
      chained += value == index + 1 || value >= end;
    }
  }
  if (nonzero > 0) {
    s.check(chained * 10 >= nonzero * 9, 2);
    s.evidence.push_back("FAT chains " + std::to_string(chained * 100 / nonzero) + " %");
  }
  if (copies > 0) s.check(sameCopy == copies, 2);
  if (exfat || bits == 12) return;
  // Each folder's first cluster opens with "." naming that cluster and ".." its parent's.
  const std::int64_t scale = le16(boot, 11) / 512;
  const std::int64_t spc = u8(boot, 13) * scale;
  const std::int64_t rootSectors = (le16(boot, 17) * 32 + 511) / 512 * scale;
  const std::int64_t dataStart = fatStart + u8(boot, 16) * fatSectors + rootSectors;
  const std::uint32_t rootCluster = bits == 32 ? le32(boot, 44) : 0;
  const auto clusterSector = [&](std::uint32_t c) { return dataStart + (static_cast<std::int64_t>(c) - 2) * spc; };
  // The cluster after c in its chain; 0 at the chain's end or where the FAT cannot say.
  const std::size_t width = bits / 8;
  std::vector<std::byte> entry;
  const auto next = [&](std::uint32_t c) -> std::uint32_t {
    const std::int64_t byte = static_cast<std::int64_t>(c) * static_cast<std::int64_t>(width);
    if (byte / 512 >= fatSectors || !d.read(fatStart + byte / 512, 1, entry)) return 0;
    const std::uint32_t n = bits == 32 ? le32(ByteSpan(entry), static_cast<std::size_t>(byte % 512)) & 0x0FFFFFFF
                                       : le16(ByteSpan(entry), static_cast<std::size_t>(byte % 512));
    return n >= 2 && n < (bits == 32 ? 0x0FFFFFF7u : 0xFFF7u) ? n : 0;
  };
  std::vector<std::pair<std::uint32_t, std::int64_t>> folders{{rootCluster, bits == 32 ? clusterSector(rootCluster) : dataStart - rootSectors}};
  std::vector<std::pair<std::uint32_t, std::uint32_t>> files;  // first cluster, size
  std::string label;
  for (std::size_t i = 0; i < 11; ++i) label += static_cast<char>(u8(boot, (bits == 32 ? 0x47 : 0x2B) + i));
  int dirs = 0, dotted = 0;
  std::vector<std::byte> dir, sub, part;
  for (std::size_t f = 0; f < folders.size() && dirs < 48; ++f) {
    // A folder's first 8 sectors, along its chain where clusters are smaller.
    const auto [cluster, sector] = folders[f];
    const bool fixedRoot = cluster == 0;
    if (!d.read(sector, static_cast<std::size_t>(std::min<std::int64_t>(fixedRoot ? rootSectors : spc, 8)), dir)) continue;
    for (std::uint32_t c = cluster; !fixedRoot && spc > 0 && dir.size() < 8 * 512;) {
      c = next(c);
      if (c == 0 || !d.read(clusterSector(c), static_cast<std::size_t>(std::min<std::int64_t>(spc, 8 - static_cast<std::int64_t>(dir.size() / 512))), part)) break;
      dir.insert(dir.end(), part.begin(), part.end());
    }
    const ByteSpan e(dir);
    // The root names the volume as its boot sector does, mostly in its first entry: where the
    // root read holds no such entry, that entry is looked for elsewhere.
    if (f == 0 && !label.empty() && label != "NO NAME    ") {
      bool named = false;
      for (std::size_t at = 0; at + 32 <= e.size() && !named; at += 32)
        named = u8(e, at + 11) == 0x08 && hasText(e, at, label);
      const auto opens = [label](ByteSpan x) { return u8(x, 11) == 0x08 && hasText(x, 0, label); };
      if (!named) s.missed(sector, Score::kFatLabel, 0, opens);
    }
    for (std::size_t at = 0; at + 32 <= e.size() && dirs < 48; at += 32) {
      const auto first = u8(e, at), attr = u8(e, at + 11);
      if (first == 0) break;
      if (first == 0xE5 || first == '.' || attr == 0x0F || (attr & 0x08) != 0) continue;
      const std::uint32_t c = (bits == 32 ? static_cast<std::uint32_t>(le16(e, at + 20)) << 16 : 0) | le16(e, at + 26);
      if (c < 2) continue;
      if ((attr & 0x10) == 0) {
        if (files.size() < 48) files.push_back({c, le32(e, at + 28)});
        continue;
      }
      ++dirs;
      const auto names = [c, bits](ByteSpan x) {
        return hasText(x, 0, ".          ") &&
               ((bits == 32 ? static_cast<std::uint32_t>(le16(x, 20)) << 16 : 0) | le16(x, 26)) == c;
      };
      const bool ok = d.read(clusterSector(c), 1, sub) && names(ByteSpan(sub));
      if (!ok) s.missed(clusterSector(c), Score::kFatFolder, c, names);
      dotted += ok;
      s.check(ok, 1);
      if (ok) folders.push_back({c, clusterSector(c)});
    }
  }
  if (dirs > 0) s.evidence.push_back("FAT folders " + std::to_string(dotted) + "/" + std::to_string(dirs));

  // A file's last sector holds nothing past its end: data read from another place does. Its
  // last cluster is found along the chain, for files of a few clusters.
  const std::int64_t clusterBytes = spc * 512;
  int ends = 0, tails = 0;
  std::vector<std::byte> last;
  for (const auto& [c, size] : files) {
    if (size == 0 || size % 512 == 0 || clusterBytes <= 0) continue;
    const std::int64_t steps = (static_cast<std::int64_t>(size) - 1) / clusterBytes;
    if (steps >= 16) continue;
    std::uint32_t at = c;
    for (std::int64_t k = 0; k < steps && at != 0; ++k) at = next(at);
    if (at == 0 || !d.read(clusterSector(at) + ((size - 1) % clusterBytes) / 512, 1, last)) continue;
    const std::size_t used = (size - 1) % 512 + 1;
    const bool ok = !isZero(last.data(), used) && isZero(last.data() + used, 512 - used);
    ++tails;
    ends += ok;
    s.check(ok, 1);
  }
  if (tails > 0) s.evidence.push_back("FAT file ends " + std::to_string(ends) + "/" + std::to_string(tails));
}

// Whether an ext4 inode's checksum holds: CRC-32C from the volume's seed over its number, its
// generation and its bytes with the checksum's own fields as zeros.
bool extInodeSumHolds(ByteSpan node, std::uint32_t seed, std::int64_t inode) {
  if (node.size() < 128 || isZero(node.data(), node.size())) return false;
  std::array<std::byte, 4> number;
  for (std::size_t i = 0; i < 4; ++i) number[i] = static_cast<std::byte>((static_cast<std::uint32_t>(inode) >> (8 * i)) & 0xFF);
  std::vector<std::byte> copy(node.begin(), node.end());
  const bool wide = node.size() >= 0x84 && le16(node, 0x80) >= 4;
  copy[0x7C] = copy[0x7D] = std::byte{0};
  if (wide) copy[0x82] = copy[0x83] = std::byte{0};
  std::uint32_t crc = crc32cUpdate(seed, ByteSpan(number));
  crc = crc32cUpdate(crc, node.subspan(0x64, 4));
  crc = crc32cUpdate(crc, ByteSpan(copy));
  const std::uint32_t stored = le16(node, 0x7C) | (wide ? static_cast<std::uint32_t>(le16(node, 0x82)) << 16 : 0);
  return (wide ? crc : crc & 0xFFFF) == stored;
}

void scoreExt(TrialDisk& d, std::int64_t v, ByteSpan super, Score& s) {
  const std::uint32_t logBlock = le32(super, 0x18);
  if (logBlock > 6) return;
  const std::int64_t blockBytes = std::int64_t{1024} << logBlock;
  const std::int64_t perGroup = le32(super, 0x20);
  const std::int64_t blocks = le32(super, 0x04);
  const std::int64_t firstData = le32(super, 0x14);
  if (perGroup <= 0 || blocks <= 0) return;
  const std::int64_t groups = (blocks - firstData + perGroup - 1) / perGroup;
  if (groups <= 0) return;
  // Backup superblocks name their group.
  int found = 0, tried = 0;
  std::vector<std::byte> b;
  for (std::int64_t g : {1, 3, 5, 7, 9, 25, 27}) {
    if (g >= groups) break;
    // A backup opens its block (only the first copy sits 1 KiB in, past the boot area).
    const std::int64_t at = v + (g * perGroup + firstData) * blockBytes / 512;
    if (!d.read(at, 2, b)) break;
    ++tried;
    const auto names = [g](ByteSpan x) { return le16(x, 0x38) == 0xEF53 && le16(x, 0x5A) == g; };
    const bool ok = names(ByteSpan(b));
    if (!ok) s.missed(at, Score::kExtBackup, static_cast<std::uint64_t>(g), names);
    found += ok;
    s.check(ok, 2);
  }
  // The group descriptors: each group's block bitmap inside the volume, in increasing order.
  const std::int64_t table = v + (firstData + 1) * blockBytes / 512;
  const bool wide = (le32(super, 0x60) & 0x80) != 0;  // 64bit
  const std::size_t size = wide && le16(super, 0xFE) >= 64 ? le16(super, 0xFE) : 32;
  std::vector<std::byte> desc;
  const std::int64_t count = std::min<std::int64_t>(groups, 64);
  const auto sectors = static_cast<std::size_t>((count * static_cast<std::int64_t>(size) + 511) / 512);
  if (d.read(table, sectors, desc)) {
    std::uint64_t last = 0;
    int ordered = 0;
    for (std::int64_t g = 0; g < count; ++g) {
      const std::uint64_t bitmap = le32(ByteSpan(desc), static_cast<std::size_t>(g) * size);
      ordered += bitmap > last && bitmap < static_cast<std::uint64_t>(blocks);
      last = bitmap;
    }
    s.check(ordered == count, 2);
    s.evidence.push_back("ext group descriptors " + std::to_string(ordered) + "/" + std::to_string(count));
  }
  if (tried > 0) s.evidence.push_back("ext backups " + std::to_string(found) + "/" + std::to_string(tried));
  if (desc.empty()) return;

  // Each folder's first block opens with "." naming its own inode.
  const std::int64_t perGroupInodes = le32(super, 0x28);
  const std::int64_t inodeSize = le32(super, 0x4C) >= 1 ? le16(super, 0x58) : 128;
  if (perGroupInodes <= 0 || inodeSize < 128 || inodeSize > 4096 || (inodeSize & (inodeSize - 1)) != 0) return;
  const auto inodeTable = [&](std::int64_t g) -> std::int64_t {
    if (g >= count) return -1;
    std::uint64_t t = le32(ByteSpan(desc), static_cast<std::size_t>(g) * size + 8);
    if (size >= 64) t |= static_cast<std::uint64_t>(le32(ByteSpan(desc), static_cast<std::size_t>(g) * size + 0x28)) << 32;
    return static_cast<std::int64_t>(t);
  };
  // Where the volume keeps inode checksums, every inode read that is not empty is checked:
  // inodes are small, and a unit of another row lands in the table unseen by the rest.
  const bool summed = (le32(super, 0x64) & 0x400) != 0;
  std::uint32_t seed = 0;
  if (summed) seed = (le32(super, 0x60) & 0x2000) != 0 ? le32(super, 0x270) : crc32cUpdate(~0u, super.subspan(0x68, 16));
  std::set<std::int64_t> summedInodes;
  int sumsHeld = 0;
  // The inode's bytes as far as its sector holds them; empty when it cannot be read. Its
  // checksum, where the volume keeps them, names the inode: missed, it is looked for elsewhere.
  const auto readInode = [&](std::int64_t inode, std::vector<std::byte>& in) -> ByteSpan {
    const std::int64_t g = (inode - 1) / perGroupInodes, k = (inode - 1) % perGroupInodes;
    const std::int64_t table = inodeTable(g);
    if (table <= 0 || table >= blocks) return {};
    const std::int64_t byte = table * blockBytes + k * inodeSize;
    if (!d.read(v + byte / 512, 1, in)) return {};
    const auto within = static_cast<std::size_t>(byte % 512);
    const ByteSpan node(in.data() + within, static_cast<std::size_t>(std::min<std::int64_t>(inodeSize, 512 - byte % 512)));
    if (summed && node.size() == static_cast<std::size_t>(inodeSize) && summedInodes.insert(inode).second &&
        (!isZero(node.data(), node.size()) || inode == 2)) {
      const bool ok = extInodeSumHolds(node, seed, inode);
      sumsHeld += ok;
      s.check(ok, 1);
      if (!ok)
        s.missed(v + byte / 512, Score::kExtInode, static_cast<std::uint64_t>(inode), [=, size = node.size()](ByteSpan x) {
          return extInodeSumHolds(x.subspan(within, size), seed, inode);
        });
    }
    return node;
  };
  // The reserved inodes, up to lost+found: always written, where later slots may never be.
  for (std::int64_t inode = 1; inode <= std::min<std::int64_t>(perGroupInodes, 11); ++inode) {
    std::vector<std::byte> in;
    readInode(inode, in);
  }
  // The block holding logical block l of an inode, from its extents (when the tree is one
  // level) or its direct blocks; -1 when that takes more reading.
  const auto blockOf = [&](ByteSpan node, std::int64_t l) -> std::int64_t {
    if (le16(node, 0x28) == 0xF30A) {
      if (le16(node, 0x28 + 6) != 0) return -1;
      for (std::size_t e = 0; e < std::min<std::size_t>(le16(node, 0x28 + 2), 4); ++e) {
        const std::size_t at = 0x28 + 12 + 12 * e;
        const std::int64_t first = le32(node, at), length = le16(node, at + 4);
        if (length > 32768) return -1;  // not written yet: reads as zeros
        if (l >= first && l < first + length)
          return static_cast<std::int64_t>((static_cast<std::uint64_t>(le16(node, at + 6)) << 32) | le32(node, at + 8)) + (l - first);
      }
      return -1;
    }
    return l < 12 ? le32(node, 0x28 + 4 * static_cast<std::size_t>(l)) : -1;
  };
  std::vector<std::int64_t> folders{2}, files;
  int dirs = 0, dotted = 0;
  std::vector<std::byte> block;
  for (std::size_t f = 0; f < folders.size() && dirs < 48; ++f) {
    std::vector<std::byte> in;
    const ByteSpan node = readInode(folders[f], in);
    if (node.size() < 0x64 || (le16(node, 0) & 0xF000) != 0x4000) continue;
    // A hashed folder's names are in the blocks after its first: a few are read for files.
    const std::int64_t span = std::clamp<std::int64_t>(le32(node, 4) / blockBytes, 1, 4);
    for (std::int64_t l = 0; l < span; ++l) {
      const std::int64_t b = blockOf(node, l);
      if (b <= 0 || b >= blocks) break;
      if (!d.read(v + b * blockBytes / 512, static_cast<std::size_t>(std::min<std::int64_t>(blockBytes / 512, 8)), block)) break;
      const ByteSpan e(block);
      if (l == 0) {
        const auto names = [inode = static_cast<std::uint32_t>(folders[f])](ByteSpan x) {
          return le32(x, 0) == inode && u8(x, 6) == 1 && hasText(x, 8, ".");
        };
        const bool ok = names(e);
        if (!ok) s.missed(v + b * blockBytes / 512, Score::kExtFolder, static_cast<std::uint64_t>(folders[f]), names);
        ++dirs;
        dotted += ok;
        s.check(ok, 1);
        if (!ok) break;
      }
      for (std::size_t at = 0; at + 8 <= e.size();) {
        const std::uint32_t inode = le32(e, at);
        const std::uint16_t rec = le16(e, at + 4);
        const std::uint8_t nameLength = u8(e, at + 6), type = u8(e, at + 7);
        if (rec < 8 || at + rec > e.size()) break;
        const bool dots = (nameLength == 1 && hasText(e, at + 8, ".")) || (nameLength == 2 && hasText(e, at + 8, ".."));
        if (inode != 0 && type == 2 && !dots) folders.push_back(inode);
        if (inode != 0 && type == 1 && files.size() < 48) files.push_back(inode);
        at += rec;
      }
    }
  }
  if (dirs > 0) s.evidence.push_back("ext folders " + std::to_string(dotted) + "/" + std::to_string(dirs));

  // A file's last sector holds nothing past its end: data read from another place does.
  int ends = 0, tails = 0;
  for (const std::int64_t inode : files) {
    std::vector<std::byte> in, last;
    const ByteSpan node = readInode(inode, in);
    if (node.size() < 0x70 || (le16(node, 0) & 0xF000) != 0x8000 || (le32(node, 0x20) & 0x10000000) != 0) continue;
    const std::int64_t size = static_cast<std::int64_t>((static_cast<std::uint64_t>(le32(node, 0x6C)) << 32) | le32(node, 4));
    if (size <= 0 || size % 512 == 0) continue;
    const std::int64_t b = blockOf(node, (size - 1) / blockBytes);
    if (b <= 0 || b >= blocks || !d.read(v + (b * blockBytes + (size - 1) % blockBytes) / 512, 1, last)) continue;
    const std::size_t used = static_cast<std::size_t>((size - 1) % 512 + 1);
    // Empty space read in its place passes for a tail too: the file's own bytes must be there.
    const bool ok = !isZero(last.data(), used) && isZero(last.data() + used, 512 - used);
    ++tails;
    ends += ok;
    s.check(ok, 1);
  }
  if (tails > 0) s.evidence.push_back("ext file ends " + std::to_string(ends) + "/" + std::to_string(tails));
  if (!summedInodes.empty())
    s.evidence.push_back("ext inode checksums " + std::to_string(sumsHeld) + "/" + std::to_string(summedInodes.size()));

  // The resize inode's doubly indirect block lists the reserved descriptor blocks.
  if ((le32(super, 0x5C) & 0x10) != 0) {
    std::vector<std::byte> in, list;
    const ByteSpan node = readInode(7, in);
    const std::int64_t dind = node.size() >= 0x64 ? le32(node, 0x28 + 13 * 4) : 0;
    if (dind > 0 && dind < blocks &&
        d.read(v + dind * blockBytes / 512, static_cast<std::size_t>(std::min<std::int64_t>(blockBytes / 512, 8)), list)) {
      bool any = false, inside = true;
      for (std::size_t at = 0; at + 4 <= list.size(); at += 4) {
        const std::uint32_t e = le32(ByteSpan(list), at);
        any = any || e != 0;
        inside = inside && e < static_cast<std::uint64_t>(blocks);
      }
      s.check(any && inside, 2);
    }
  }
}

// Reads the volume at v and scores what it holds.
std::string scoreVolume(TrialDisk& d, std::int64_t v, Score& s, bool deep) {
  std::vector<std::byte> head;
  if (!d.read(v, 4, head)) {
    s.check(false, 2);
    return "?";
  }
  const ByteSpan boot(head.data(), 512), third(head.data() + 1024, 512);
  std::string kind = "?";
  if (isNtfsBoot(boot)) kind = "NTFS";
  else if (isExfatBoot(boot)) kind = "exFAT";
  else if (isFatBoot(boot)) kind = "FAT";
  else if (le16(third, 0x38) == 0xEF53) kind = "ext";
  else if (hasText(third, 0, "H+") || hasText(third, 0, "HX")) kind = "HFS+";
  s.check(kind != "?", 2);
  if (!deep) return kind;
  if (kind == "NTFS") scoreNtfs(d, v, boot, s);
  else if (kind == "FAT" || kind == "exFAT") scoreFat(d, v, boot, kind == "exFAT", s);
  else if (kind == "ext") scoreExt(d, v, ByteSpan(head.data() + 1024, 1024), s);
  return kind;
}

// The volumes a table at sector 0 names (GPT, or MBR with its chain of EBRs), each EBR
// checked on the way.
std::vector<std::int64_t> tableVolumes(TrialDisk& d, ByteSpan mbr, Score& s, std::string& table) {
  std::vector<std::int64_t> starts;
  std::vector<std::byte> b;
  if (u8(mbr, 446 + 4) == 0xEE) {
    table = "GPT";
    const bool header = d.read(1, 1, b) && hasText(ByteSpan(b), 0, "EFI PART");
    s.check(header, 2);
    if (!header) return starts;
    const ByteSpan h(b);
    const std::int64_t entries = static_cast<std::int64_t>(le64(h, 0x48));
    const std::uint32_t count = std::min<std::uint32_t>(le32(h, 0x50), 32), size = le32(h, 0x54);
    if (size < 128 || size > 4096) return starts;
    std::vector<std::byte> e;
    if (!d.read(entries, (count * size + 511) / 512, e)) return starts;
    for (std::uint32_t k = 0; k < count; ++k) {
      const ByteSpan entry(e.data() + static_cast<std::size_t>(k) * size, size);
      if (isZero(entry.data(), 16)) continue;
      starts.push_back(static_cast<std::int64_t>(le64(entry, 0x20)));
    }
    return starts;
  }
  table = "MBR";
  for (int k = 0; k < 4; ++k) {
    const std::size_t e = 446 + 16 * static_cast<std::size_t>(k);
    const std::uint8_t type = u8(mbr, e + 4);
    if (type == 0) continue;
    const std::int64_t start = le32(mbr, e + 8);
    if (type != 0x05 && type != 0x0F && type != 0x85) {
      starts.push_back(start);
      continue;
    }
    // The chain of extended boot records, each a link of the map.
    std::int64_t ebr = start;
    for (int hop = 0; hop < 16 && ebr > 0; ++hop) {
      const bool ok = d.read(ebr, 1, b) && hasBootSignature(ByteSpan(b));
      s.check(ok, 1);
      if (!ok) break;
      const ByteSpan r(b);
      if (u8(r, 446 + 4) != 0) starts.push_back(ebr + le32(r, 446 + 8));
      const std::int64_t next = le32(r, 462 + 8);
      ebr = u8(r, 462 + 4) != 0 && next != 0 ? start + next : 0;
    }
  }
  return starts;
}

// The whole trial: sector 0, the volumes it leads to, and their structures.
Score scoreTrial(TrialDisk& d) {
  Score s;
  std::vector<std::byte> head;
  if (!d.read(0, 4, head)) {
    s.check(false, 4);
    return s;
  }
  const ByteSpan first(head.data(), 512);
  std::vector<std::int64_t> starts;
  std::string table;
  if (isMbr(first)) {
    s.check(true, 4);
    starts = tableVolumes(d, first, s, table);
  } else {
    starts.push_back(0);
    s.possible += 2;  // the volume's own check says whether sector 0 holds something
  }
  std::map<std::string, int> kinds;
  int deep = 0;
  for (std::int64_t start : starts) {
    const std::string kind = scoreVolume(d, start, s, deep < 8);
    ++deep;
    ++kinds[kind];
  }
  std::string line;
  if (!table.empty()) line = table + " with " + std::to_string(starts.size()) + " volumes";
  std::string found;
  for (const auto& [kind, count] : kinds) {
    if (kind == "?") continue;
    found += (found.empty() ? "" : ", ") + (count > 1 ? std::to_string(count) + " " : std::string()) + kind;
  }
  if (!found.empty()) line += (line.empty() ? "" : " (") + found + (table.empty() ? " at sector 0" : ")");
  if (!line.empty()) s.evidence.insert(s.evidence.begin(), line);
  return s;
}

// A sector's kind: empty, sparse (mostly one byte value), text, or dense.
int sectorClass(const std::byte* p) {
  if (isZero(p)) return 0;
  std::array<int, 256> counts{};
  int text = 0;
  for (std::size_t i = 0; i < 512; ++i) {
    const auto b = static_cast<unsigned char>(p[i]);
    ++counts[b];
    text += (b >= 0x20 && b < 0x7F) || b == '\n' || b == '\r' || b == '\t';
  }
  const int top = *std::max_element(counts.begin(), counts.end());
  if (top >= 384) return 1;
  if (text >= 480) return 2;
  int distinct = 0;
  for (int c : counts) distinct += c > 0;
  return distinct >= 160 ? 4 : 3;
}

// How content runs on across the stripe-unit boundaries where there is data, from the sectors
// on either side: content runs on across the boundaries of the right order and breaks at
// those of a wrong one.
struct Continuity {
  double kinds = -1;      // how often both sectors are of one kind
  double closeness = -1;  // the share of byte places where both hold the same byte
};

Continuity continuity(TrialDisk& d, std::int64_t stripe) {
  Sector before, after;
  int same = 0, seen = 0;
  std::int64_t equal = 0;
  const std::int64_t end = std::min<std::int64_t>(d.size(), 1 << 17);
  const std::int64_t step = std::max<std::int64_t>(stripe, end / 1024 / stripe * stripe);
  for (std::int64_t b = stripe; b < end; b += step) {
    if (!d.read(b - 1, before.data()) || !d.read(b, after.data())) break;
    const int x = sectorClass(before.data()), y = sectorClass(after.data());
    if (x == 0 && y == 0) continue;
    ++seen;
    same += x == y;
    for (std::size_t i = 0; i < 512; ++i) equal += before[i] == after[i];
  }
  if (seen == 0) return {0, 0};
  return {static_cast<double>(same) / seen, static_cast<double>(equal) / (512.0 * seen)};
}

// Row k across the members, each read at its offset, XORed into x; how many hold data there.
int xorRow(const std::vector<CachedMember*>& members, const std::vector<std::int64_t>& offsets, std::int64_t k, Sector& x) {
  x.fill(std::byte{0});
  int holding = 0;
  for (std::size_t i = 0; i < members.size(); ++i) {
    const std::byte* p = members[i]->sector(offsets[i] + k);
    holding += !isZero(p);
    for (std::size_t b = 0; b < 512; ++b) x[b] ^= p[b];
  }
  return holding;
}

// Whether parity holds from the members' first rows on, judged from the first rows that hold
// data: a quick test for many sets, most of which fail within a few rows. Rows where only two
// members hold data that agrees are no proof: on a sparse disk they are the rows with one data
// unit, whose parity copies it whatever the other members' offsets, and even with a member
// left out. Some rows with three or more must hold too.
bool parityHoldsAtStart(const std::vector<CachedMember*>& members, const std::vector<std::int64_t>& offsets) {
  constexpr int kEnough = 64;
  std::int64_t rowsThere = 16384;  // where the first data of a disk lies, mostly
  for (std::size_t i = 0; i < members.size(); ++i) rowsThere = std::min(rowsThere, members[i]->sectors() - offsets[i]);
  int rows = 0, failed = 0, wide = 0;
  Sector x;
  for (std::int64_t k = 0; k < rowsThere && rows < kEnough; ++k) {
    if (k % kRunSectors == 0)
      for (std::size_t i = 0; i < members.size(); ++i) members[i]->prefetch(offsets[i] + k, kRunSectors);
    const int holding = xorRow(members, offsets, k, x);
    if (holding == 0) continue;
    ++rows;
    if (!isZero(x.data())) {
      if (++failed * 20 > kEnough) return false;
    } else {
      wide += holding >= 3;
    }
  }
  return rows >= 16 && failed * 20 <= rows && wide >= 8;
}

// The share of sampled rows, of those not all zero, whose XOR across the members is zero:
// near 1 only for a healthy RAID-5 whose members are aligned by these offsets.
double parityShare(const std::vector<CachedMember*>& members, const std::vector<std::int64_t>& offsets,
                   std::int64_t& rows, int windows = 64) {
  rows = 0;
  std::int64_t zero = 0;
  std::int64_t shortest = -1;
  for (std::size_t i = 0; i < members.size(); ++i) {
    const std::int64_t have = members[i]->sectors() - offsets[i];
    if (shortest < 0 || have < shortest) shortest = have;
  }
  // Windows spread over the members: much of a disk is empty, and not always its end. They
  // are visited halving the gaps (0, 1/2, 1/4, 3/4, ...) until enough rows hold data.
  constexpr std::int64_t kWindow = kParitySampleSectors / 64;
  constexpr std::int64_t kEnoughRows = 1024;
  int bits = 0;
  while ((1 << bits) < windows) ++bits;
  Sector x;
  for (int visit = 0; visit < (1 << bits) && rows < kEnoughRows; ++visit) {
    int w = 0;
    for (int b = 0; b < bits; ++b) w |= ((visit >> b) & 1) << (bits - 1 - b);
    const std::int64_t start = shortest / (1 << bits) * w;
    for (std::size_t i = 0; i < members.size(); ++i)
      members[i]->prefetch(offsets[i] + start, std::min(kWindow, shortest - start));
    for (std::int64_t k = start; k < std::min(start + kWindow, shortest); ++k) {
      if (xorRow(members, offsets, k, x) == 0) continue;
      ++rows;
      zero += isZero(x.data());
    }
  }
  return rows > 0 ? static_cast<double>(zero) / static_cast<double>(rows) : 0;
}

// The sectors that the XOR of some members, each read at its own offset, holds once, by hash,
// with where they lie: a healthy RAID-5's members XOR to zero row by row, so the XOR of some
// of them equals the XOR of the rest; of one member alone, the sectors it holds once. Read in
// runs past the cache, as it reads 32 MiB of each.
std::unordered_map<std::uint64_t, std::int64_t> xorSectorsHeldOnce(const std::vector<CachedMember*>& members,
                                                                   const std::vector<std::int64_t>& offsets,
                                                                   JobControl& control) {
  constexpr std::int64_t kSpan = 65536;
  std::unordered_map<std::uint64_t, std::int64_t> at;
  std::unordered_map<std::uint64_t, int> seen;
  std::vector<std::byte> run(static_cast<std::size_t>(kRunSectors * 512)), x(run.size());
  for (std::int64_t first = 0; first < kSpan && !control.shouldStop(); first += kRunSectors) {
    std::fill(x.begin(), x.end(), std::byte{0});
    for (std::size_t m = 0; m < members.size(); ++m) {
      members[m]->readUncached(offsets[m] + first, run);
      for (std::size_t b = 0; b < x.size(); ++b) x[b] ^= run[b];
    }
    for (std::int64_t k = 0; k < kRunSectors; ++k) {
      const std::byte* p = x.data() + k * 512;
      if (isZero(p)) continue;
      const std::uint64_t h = sectorHash(p);
      if (++seen[h] == 1) at[h] = first + k;
    }
  }
  std::erase_if(at, [&](const auto& e) { return seen[e.first] != 1; });  // repeated patterns say nothing
  return at;
}

// A shift between the sectors of two members, and how many shared sectors show it.
struct Shift {
  std::int64_t by = 0;
  int votes = 0;
};

// In a RAID-5 a row with one data unit empty holds that unit's bytes twice: in the other data
// unit and in the parity unit, on two members and shifted by the difference of their offsets.
// The volumes' own copies (a second FAT, a mirror of the MFT) are shared too, shifted by
// whole rows more. For each pair of members, the shifts seen often enough, most seen first.
std::vector<std::vector<std::vector<Shift>>> copyShifts(const std::vector<CachedMember*>& members, JobControl& control) {
  const std::size_t n = members.size();
  // Per member: the sectors whose content it holds once, by hash.
  std::vector<std::unordered_map<std::uint64_t, std::int64_t>> once(n);
  for (std::size_t m = 0; m < n; ++m) once[m] = xorSectorsHeldOnce({members[m]}, {0}, control);
  constexpr int kFewest = 4;
  constexpr std::size_t kMost = 4;
  std::vector<std::vector<std::vector<Shift>>> shifts(n, std::vector<std::vector<Shift>>(n));
  for (std::size_t a = 0; a < n; ++a)
    for (std::size_t b = a + 1; b < n; ++b) {
      std::unordered_map<std::int64_t, int> votes;
      for (const auto& [h, k] : once[a]) {
        auto it = once[b].find(h);
        if (it != once[b].end()) ++votes[it->second - k];
      }
      std::vector<Shift> seen;
      for (const auto& [by, v] : votes)
        if (v >= kFewest) seen.push_back({by, v});
      std::sort(seen.begin(), seen.end(), [](const Shift& x, const Shift& y) {
        return x.votes != y.votes ? x.votes > y.votes : x.by < y.by;
      });
      if (seen.size() > kMost) seen.resize(kMost);
      for (const Shift& t : seen) {
        shifts[a][b].push_back(t);
        shifts[b][a].push_back({-t.by, t.votes});
      }
    }
  return shifts;
}


std::string percent(double share) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f %%", share * 100);
  return buf;
}

const char* layoutWord(int layout) {
  switch (layout) {
    case kRightAsymmetric: return "right-asymmetric";
    case kLeftAsymmetric: return "left-asymmetric";
    case kLeftSymmetric: return "left-symmetric";
    case kRightSymmetric: return "right-symmetric";
    default: return "?";
  }
}

// Preference among candidates that score alike: the common layout and stripe first.
int layoutRank(int layout) {
  switch (layout) {
    case kLeftSymmetric: return 0;
    case kLeftAsymmetric: return 1;
    case kRightAsymmetric: return 2;
    default: return 3;
  }
}

struct Trial {
  DetectCandidate candidate;
  double points = 0, ratio = 0;
  std::size_t lost = 0;  // sectors looked for in vain (Score::lost)
  Continuity continuity;  // of the candidates tied at the top; -1 when not measured
};

bool better(const Trial& a, const Trial& b) {
  if (a.points != b.points) return a.points > b.points;
  if (a.continuity.kinds != b.continuity.kinds) return a.continuity.kinds > b.continuity.kinds;
  if (a.continuity.closeness != b.continuity.closeness) return a.continuity.closeness > b.continuity.closeness;
  if (a.ratio != b.ratio) return a.ratio > b.ratio;
  if (a.candidate.level != b.candidate.level) return a.candidate.level < b.candidate.level;
  if (layoutRank(a.candidate.layout) != layoutRank(b.candidate.layout))
    return layoutRank(a.candidate.layout) < layoutRank(b.candidate.layout);
  return std::llabs(a.candidate.stripe - 128) < std::llabs(b.candidate.stripe - 128);
}

// The candidates the members' own metadata describes: one per array they name (a DDF
// container may hold several).
std::vector<DetectCandidate> metadataCandidates(const std::vector<DetectedMember>& members,
                                                std::vector<std::string>& notes) {
  struct Entry {
    const DetectedMember* member;
    const MemberMetadata* md;
  };
  std::map<std::string, std::vector<Entry>> arrays;
  std::vector<std::string> orderSeen;
  for (const auto& m : members) {
    if (!m.metadata.found()) continue;
    std::vector<const MemberMetadata*> all{&m.metadata};
    for (const auto& more : m.metadata.more) all.push_back(&more);
    for (const MemberMetadata* md : all) {
      if (!arrays.count(md->arrayId)) orderSeen.push_back(md->arrayId);
      arrays[md->arrayId].push_back({&m, md});
    }
  }
  std::vector<DetectCandidate> out;
  for (const auto& id : orderSeen) {
    const auto& entries = arrays[id];
    const MemberMetadata& ref = *entries.front().md;
    if (ref.level < 0) {
      notes.push_back("the " + ref.kind + " describes level " + std::to_string(ref.rawLevel) +
                      ", which is neither RAID-0 nor RAID-5");
      continue;
    }
    if (ref.raidDisks < 1 || ref.raidDisks > 64) continue;
    std::uint64_t newest = 0;
    for (const auto& e : entries) newest = std::max(newest, e.md->events);
    DetectCandidate c;
    c.fromMetadata = true;
    c.level = ref.level;
    c.layout = ref.level == 5 && ref.layout ? ref.layout : kLeftSymmetric;
    c.stripe = ref.chunkSectors > 0 ? ref.chunkSectors : 128;
    c.arraySectors = ref.arraySectors;
    c.members.assign(static_cast<std::size_t>(ref.raidDisks), "missing");
    c.offsets.assign(static_cast<std::size_t>(ref.raidDisks), 0);
    for (const auto& e : entries) {
      const MemberMetadata& md = *e.md;
      const std::string& name = e.member->name;
      if (md.role < 0 || md.role >= ref.raidDisks) {
        notes.push_back(name + " is " + (md.faulty ? "marked failed" : "a spare") + " in its " + md.kind);
        continue;
      }
      if (md.events < newest) {
        notes.push_back(name + " is stale: its " + md.kind + " counts " + std::to_string(md.events) +
                        " events, the others " + std::to_string(newest) + "; it is left out as missing");
        continue;
      }
      const auto role = static_cast<std::size_t>(md.role);
      c.members[role] = name;
      c.offsets[role] = md.dataOffset;
    }
    const auto lost = std::count(c.members.begin(), c.members.end(), "missing");
    if (lost > (c.level == 5 ? 1 : 0)) {
      notes.push_back(std::to_string(lost) + " of the " + std::to_string(ref.raidDisks) + " members its " + ref.kind +
                      " names are not here: that array cannot be read whole");
      continue;
    }
    c.evidence = ref.kind;
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace

std::string DetectCandidate::arrayOptions() const {
  std::string s;
  for (const auto& m : members) s += (s.empty() ? "" : " ") + std::string("-m ") + m;
  s += " -l " + std::to_string(level);
  if (level == 5) s += " -p " + std::to_string(layout);
  s += " -s " + std::to_string(stripe) + " -o ";
  for (std::size_t i = 0; i < offsets.size(); ++i) s += (i ? "," : "") + std::to_string(offsets[i]);
  return s;
}

std::string DetectCandidate::shapeText() const {
  std::string s = "RAID-" + std::to_string(level);
  if (level == 5) s += std::string(" ") + layoutWord(layout);
  return s + ", " + std::to_string(members.size()) + " members, stripe " + std::to_string(stripe) + " sectors";
}

std::vector<DetectedMember> describeMembers(const std::vector<std::string>& names, bool vhd) {
  std::vector<DetectedMember> out;
  for (const auto& name : names) {
    DetectedMember m;
    m.name = name;
    if (!namesMissingMember(name)) {
      auto source = openMemberSource(name, vhd || hasVhdExtension(name), m.error);
      if (source) {
        m.sectors = source->sizeSectors();
        m.metadata = readMemberMetadata(*source);
      }
    }
    out.push_back(std::move(m));
  }
  return out;
}

DetectResult detectArray(const DetectRequest& request, JobControl* job) {
  DetectResult result;
  UnstoppableJob ownJob;
  JobControl& control = job ? *job : ownJob;
  // Each present member opened once: its metadata, then its samples through a cache.
  std::vector<std::unique_ptr<CachedMember>> cached;
  std::vector<std::string> present;
  int givenMissing = 0;
  for (const auto& name : request.members) {
    DetectedMember m;
    m.name = name;
    if (namesMissingMember(name)) {
      ++givenMissing;
      result.members.push_back(std::move(m));
      continue;
    }
    auto source = openMemberSource(name, request.vhd || hasVhdExtension(name), m.error);
    if (!source) {
      result.error = name + ": " + m.error;
      return result;
    }
    m.sectors = source->sizeSectors();
    m.metadata = readMemberMetadata(*source);
    cached.push_back(std::make_unique<CachedMember>(std::move(source), m.sectors));
    present.push_back(name);
    result.members.push_back(std::move(m));
  }
  const std::vector<DetectCandidate> fromMetadata = metadataCandidates(result.members, result.notes);
  if (cached.empty()) {
    result.error = "no member to read";
    return result;
  }
  if (givenMissing > 1) {
    result.error = "at most one member of a RAID-5 can be missing";
    return result;
  }
  std::map<std::string, CachedMember*> byName;
  for (std::size_t i = 0; i < present.size(); ++i) byName[present[i]] = cached[i].get();

  std::vector<Trial> trials;
  const auto scoreCandidate = [&](DetectCandidate c, const std::string& extra) {
    std::vector<CachedMember*> slots;
    for (const auto& m : c.members) slots.push_back(namesMissingMember(m) ? nullptr : byName[m]);
    RaidGeometry g;
    g.level = c.level;
    g.members = static_cast<std::int32_t>(c.members.size());
    g.layout = c.layout;
    g.stripeSectors = c.stripe;
    TrialDisk disk(slots, g, c.offsets);
    Score s = scoreTrial(disk);
    Trial t;
    t.points = s.points;
    t.lost = s.lost.size();
    t.ratio = s.possible > 0 ? s.points / s.possible : 0;
    std::string evidence = c.evidence;
    for (const auto& e : s.evidence) evidence += (evidence.empty() ? "" : "; ") + e;
    if (!extra.empty()) evidence += (evidence.empty() ? "" : "; ") + extra;
    c.evidence = evidence;
    c.score = t.ratio;
    t.candidate = std::move(c);
    return t;
  };

  for (std::size_t i = 0; i < fromMetadata.size(); ++i) {
    Trial t = scoreCandidate(fromMetadata[i], "");
    // The metadata is the array's own word; the content check only says how much it shows.
    t.candidate.score = std::max(t.candidate.score, 0.99);
    t.points = 1e9 - static_cast<double>(i);
    trials.push_back(std::move(t));
  }

  // Offsets to try: none, a dynamic-disk private header's, and where a member's data
  // visibly begins (a table or boot sector, or the end of a run of zeros in front).
  std::vector<std::vector<std::int64_t>> offsetSets;
  const std::size_t count = cached.size();
  offsetSets.push_back(std::vector<std::int64_t>(count, 0));
  {
    FileReadSeekRaid probe;
    probe.stripeSectors = 1;
    std::vector<std::int64_t> priv(count, 0);
    bool any = false;
    for (std::size_t i = 0; i < count; ++i) {
      priv[i] = probe.probeMemberOffset(present[i]);
      any = any || priv[i] != 0;
    }
    if (any) offsetSets.push_back(priv);
  }
  std::vector<std::int64_t> anchorAt(count, -1), firstData(count, 0);
  for (std::size_t i = 0; i < count; ++i) {
    for (std::int64_t k = 0; k <= std::min(kAnchorSearchSectors, cached[i]->sectors() - 3); ++k) {
      if (k % kRunSectors == kBlockSectors) cached[i]->prefetch(k, kRunSectors + 2);
      if (anchorAt[i] < 0 && isAnchor(ByteSpan(cached[i]->sector(k), 512), ByteSpan(cached[i]->sector(k + 2), 512)))
        anchorAt[i] = k;
      if (anchorAt[i] >= 0) break;
    }
    // Where data begins after a run of zeros in front: the offset is there or whole units
    // before it.
    if (isZero(cached[i]->sector(0)))
      for (std::int64_t k = 1; k < std::min(kFirstDataSearchSectors, cached[i]->sectors()); ++k) {
        if (k % kRunSectors == kBlockSectors) cached[i]->prefetch(k, kRunSectors);
        if (!isZero(cached[i]->sector(k))) {
          firstData[i] = k;
          break;
        }
      }
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (anchorAt[i] <= 0) continue;
    offsetSets.push_back(std::vector<std::int64_t>(count, anchorAt[i]));
    std::vector<std::int64_t> own(firstData);
    own[i] = anchorAt[i];
    offsetSets.push_back(own);
  }
  std::sort(offsetSets.begin(), offsetSets.end());
  offsetSets.erase(std::unique(offsetSets.begin(), offsetSets.end()), offsetSets.end());

  // RAID-5 health: parity across all present members, for each offset set.
  // Parity holds for any shift shared by all members, so every offset set it holds for stays.
  double bestShare = 0;
  std::vector<std::vector<std::int64_t>> parityOffsets;
  if (count >= 3 && givenMissing == 0) {
    std::vector<CachedMember*> all;
    for (auto& c : cached) all.push_back(c.get());
    for (const auto& offsets : offsetSets) {
      std::int64_t rows = 0;
      const double share = parityShare(all, offsets, rows);
      if (rows < 16 || share < 0.95) continue;
      bestShare = std::max(bestShare, share);
      parityOffsets.push_back(offsets);
    }
  }
  // Members whose offsets differ: the sectors they share, relative to one that opens with a
  // table or a boot sector, give the sets to try parity with. Only when no simpler set lines
  // the members up, as it reads and hashes each member's first 32 MiB.
  if (parityOffsets.empty() && count >= 3 && givenMissing == 0) {
    std::vector<CachedMember*> all;
    for (auto& c : cached) all.push_back(c.get());
    const auto shifts = copyShifts(all, control);
    // How far the shared sectors agree with a set: the pairs whose shift they show, then by
    // how many sectors.
    const auto votesFor = [&](const std::vector<std::int64_t>& set) {
      int pairs = 0, votes = 0;
      for (std::size_t i = 0; i < count; ++i)
        for (std::size_t j = i + 1; j < count; ++j)
          for (const Shift& t : shifts[i][j])
            if (t.by == set[j] - set[i]) {
              ++pairs;
              votes += t.votes;
            }
      return std::pair(pairs, votes);
    };
    for (std::size_t a = 0; a < count; ++a) {
      if (anchorAt[a] < 0) continue;
      // The offsets each member may have, reached from the anchored member along the shifts,
      // through other members where needed.
      constexpr std::size_t kPerMember = 6;
      std::vector<std::vector<std::int64_t>> may(count);
      may[a] = {anchorAt[a]};
      for (std::size_t round = 0; round < count; ++round)
        for (std::size_t i = 0; i < count; ++i)
          for (std::size_t j = 0; j < count; ++j) {
            if (j == a || j == i) continue;
            for (std::size_t x = 0; x < may[i].size(); ++x)
              for (const Shift& t : shifts[i][j]) {
                const std::int64_t o = may[i][x] + t.by;
                if (o >= 0 && may[j].size() < kPerMember && std::find(may[j].begin(), may[j].end(), o) == may[j].end())
                  may[j].push_back(o);
              }
          }
      // Members the shared sectors do not reach (a sparse disk has few rows with one data
      // unit): where they hang together, their XOR equals that of the members reached, row
      // by row, and places them as one.
      std::vector<std::size_t> reached, rest;
      for (std::size_t j = 0; j < count; ++j) (may[j].empty() ? rest : reached).push_back(j);
      if (!rest.empty()) {
        std::vector<std::optional<std::int64_t>> rel(count);
        rel[rest.front()] = 0;
        for (bool grew = true; grew;) {
          grew = false;
          for (const std::size_t i : rest)
            for (const std::size_t j : rest)
              if (rel[i] && !rel[j] && !shifts[i][j].empty()) {
                rel[j] = *rel[i] + shifts[i][j].front().by;
                grew = true;
              }
        }
        if (std::any_of(rest.begin(), rest.end(), [&](std::size_t j) { return !rel[j]; })) continue;
        std::vector<CachedMember*> knownMembers, restMembers;
        std::vector<std::int64_t> knownAt, restAt;
        for (const std::size_t j : reached) {
          knownMembers.push_back(all[j]);
          knownAt.push_back(may[j].front());
        }
        for (const std::size_t j : rest) {
          restMembers.push_back(all[j]);
          restAt.push_back(*rel[j]);
        }
        const auto held = xorSectorsHeldOnce(knownMembers, knownAt, control);
        const auto other = xorSectorsHeldOnce(restMembers, restAt, control);
        std::map<std::int64_t, int> votes;
        for (const auto& [h, k] : held) {
          auto it = other.find(h);
          if (it != other.end()) ++votes[it->second - k];
        }
        const auto best = std::max_element(votes.begin(), votes.end(),
                                           [](const auto& x, const auto& y) { return x.second < y.second; });
        // One sector held once by both is already telling; parity checks the set below.
        if (best == votes.end()) continue;
        for (const std::size_t j : rest)
          if (best->first + *rel[j] >= 0) may[j] = {best->first + *rel[j]};
      }
      if (std::any_of(may.begin(), may.end(), [](const auto& m) { return m.empty(); })) continue;
      // Every set they make, those most shared sectors agree with first; parity decides.
      std::vector<std::pair<std::pair<int, int>, std::vector<std::int64_t>>> sets;
      std::vector<std::size_t> pick(count, 0);
      for (bool more = true; more && sets.size() < 4096;) {
        std::vector<std::int64_t> set(count);
        for (std::size_t i = 0; i < count; ++i) set[i] = may[i][pick[i]];
        sets.emplace_back(votesFor(set), std::move(set));
        more = false;
        for (std::size_t i = 0; i < count && !more; ++i) {
          if (++pick[i] < may[i].size()) more = true;
          else pick[i] = 0;
        }
      }
      std::stable_sort(sets.begin(), sets.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
      for (std::size_t k = 0; k < sets.size() && k < 16; ++k) {
        const auto& set = sets[k].second;
        if (std::find(parityOffsets.begin(), parityOffsets.end(), set) != parityOffsets.end()) break;
        std::int64_t rows = 0;
        // A few windows first: most sets fail at once.
        if (parityShare(all, set, rows, 8) < 0.95 && rows >= 16) continue;
        const double share = parityShare(all, set, rows);
        if (rows < 16 || share < 0.95) continue;
        bestShare = std::max(bestShare, share);
        parityOffsets.push_back(set);
        break;
      }
    }
  }
  // Nor shared sectors (a sparse disk whose rows hold data in several units): each member at
  // none, or where its own or another's data visibly begins, in every combination.
  if (parityOffsets.empty() && count >= 3 && givenMissing == 0) {
    std::vector<CachedMember*> all;
    for (auto& c : cached) all.push_back(c.get());
    std::vector<std::int64_t> values{0};
    for (std::size_t i = 0; i < count; ++i) {
      values.push_back(firstData[i]);
      if (anchorAt[i] >= 0) values.push_back(anchorAt[i]);
    }
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    std::vector<std::size_t> pick(count, 0);
    std::vector<std::int64_t> set(count);
    for (int tried = 0; tried < 8192 && !control.shouldStop(); ++tried) {
      for (std::size_t i = 0; i < count; ++i) set[i] = values[pick[i]];
      if (parityHoldsAtStart(all, set)) {
        std::int64_t rows = 0;
        const double share = parityShare(all, set, rows);
        if (rows >= 16 && share >= 0.95) {
          bestShare = std::max(bestShare, share);
          parityOffsets.push_back(set);
          break;
        }
      }
      std::size_t i = 0;
      for (; i < count && ++pick[i] == values.size(); ++i) pick[i] = 0;
      if (i == count) break;
    }
  }
  const bool healthyRaid5 = !parityOffsets.empty();
  if (healthyRaid5) offsetSets = parityOffsets;

  // The shapes to try.
  struct Shape {
    int level;
    int slots;  // members in the array, the lost one counted
  };
  std::vector<Shape> shapes;
  const int n = static_cast<int>(count);
  const auto allow = [&](int level) { return request.level < 0 || request.level == level; };
  if (givenMissing == 1) {
    if (allow(5)) shapes.push_back({5, n + 1});
  } else if (healthyRaid5) {
    if (allow(5)) shapes.push_back({5, n});
  } else {
    // Parity may not show in the sample (empty rows, a stale member): every shape is tried.
    if (allow(0)) shapes.push_back({0, n});
    if (allow(5) && n >= 3) shapes.push_back({5, n});
    if (allow(5) && n >= 2) shapes.push_back({5, n + 1});  // one member lost and not named
  }
  const std::vector<std::int64_t> stripes = {8, 16, 32, 64, 128, 256, 512, 1024};

  std::int64_t planned = 0;
  for (const auto& shape : shapes) {
    std::int64_t perms = 1;
    for (int k = 2; k <= shape.slots; ++k) perms *= k;
    planned += perms * static_cast<std::int64_t>(stripes.size()) * (shape.level == 5 ? 4 : 1) *
               static_cast<std::int64_t>(offsetSets.size());
  }
  control.beginPhase(1, planned);
  std::int64_t done = 0;
  for (const auto& shape : shapes) {
    if (shape.slots > 8) {
      result.notes.push_back("more than 8 members: only the metadata is read");
      continue;
    }
    // Slots hold member indexes; -1 is the lost member.
    std::vector<int> order;
    for (int i = 0; i < shape.slots - (shape.slots > n ? 1 : 0); ++i) order.push_back(i);
    if (shape.slots > n) order.push_back(-1);
    std::sort(order.begin(), order.end());
    const std::vector<int> layouts = shape.level == 5 ? std::vector<int>{3, 2, 1, 4} : std::vector<int>{3};
    do {
      for (const auto& offsets : offsetSets) {
        for (int layout : layouts) {
          for (std::int64_t stripe : stripes) {
            if (control.shouldStop()) break;
            control.setDone(++done);
            DetectCandidate c;
            c.level = shape.level;
            c.layout = layout;
            c.stripe = stripe;
            for (int slot : order) {
              c.members.push_back(slot < 0 ? "missing" : present[static_cast<std::size_t>(slot)]);
              c.offsets.push_back(slot < 0 ? 0 : offsets[static_cast<std::size_t>(slot)]);
            }
            // Sector 0 first: the member that would hold it must open with a table or a
            // boot sector, or the rest is not worth reading.
            RaidGeometry g{shape.level, shape.slots, layout, stripe};
            const int first = order[static_cast<std::size_t>(mapSector(g, 0).member)];
            if (first >= 0 && anchorAt[static_cast<std::size_t>(first)] >= 0 &&
                anchorAt[static_cast<std::size_t>(first)] != offsets[static_cast<std::size_t>(first)])
              continue;
            std::string extra;
            if (healthyRaid5) extra = "XOR parity " + percent(bestShare);
            Trial t = scoreCandidate(std::move(c), extra);
            if (t.points <= 0) continue;
            trials.push_back(std::move(t));
          }
        }
      }
    } while (std::next_permutation(order.begin(), order.end()) && !control.shouldStop());
  }

  std::sort(trials.begin(), trials.end(), better);
  // Offsets that differ between members: a member whose data opens with empty units shows
  // only where its first data lies, and its offset may be that less some whole units. Each
  // unanchored member's is tried in turn for the best candidates.
  std::map<std::pair<int, std::size_t>, int> refined;  // per shape: level, members
  // Parity that holds has aligned the members already.
  std::vector<Trial> refinedTrials;  // kept beside the trials they came from
  for (std::size_t i = 0; i < trials.size() && !healthyRaid5; ++i) {
    if (trials[i].candidate.fromMetadata) continue;
    if (++refined[{trials[i].candidate.level, trials[i].candidate.members.size()}] > 48) continue;
    Trial best = trials[i];
    for (std::size_t slot = 0; slot < best.candidate.members.size(); ++slot) {
      const std::string name = best.candidate.members[slot];
      if (namesMissingMember(name)) continue;
      const auto m = static_cast<std::size_t>(std::find(present.begin(), present.end(), name) - present.begin());
      if (m >= count || firstData[m] <= 0) continue;
      if (anchorAt[m] >= 0 && anchorAt[m] == best.candidate.offsets[slot]) continue;
      const std::int64_t stripe = best.candidate.stripe;
      // Or, as often, none at all, or where another member's data begins.
      std::vector<std::int64_t> tries{0};
      for (const std::int64_t o : best.candidate.offsets) tries.push_back(o);
      for (std::int64_t k = 0; k <= 64 && firstData[m] - k * stripe >= 0; ++k) tries.push_back(firstData[m] - k * stripe);
      std::sort(tries.begin(), tries.end());
      tries.erase(std::unique(tries.begin(), tries.end()), tries.end());
      for (const std::int64_t o : tries) {
        if (o == best.candidate.offsets[slot]) continue;
        DetectCandidate c = best.candidate;
        c.offsets[slot] = o;
        c.evidence.clear();
        Trial t = scoreCandidate(std::move(c), "");
        if (t.points > best.points) best = std::move(t);
      }
    }
    if (best.points > trials[i].points) refinedTrials.push_back(std::move(best));
  }
  for (auto& t : refinedTrials) trials.push_back(std::move(t));
  std::sort(trials.begin(), trials.end(), better);
  // Sectors the best candidates looked for in vain and that say where they belong (a folder
  // naming itself, a numbered MFT record, a superblock backup naming its group), found
  // elsewhere on their member, give that member's offset: also where its first data lies
  // inside a unit.
  // Per member, thing looked for, where on the disk and where on the member the candidate
  // looked: the offsets it was found at.
  std::map<std::tuple<std::string, std::uint64_t, std::int64_t, std::int64_t>, std::vector<std::int64_t>> lostFound;
  // The best few, and of those tied with the best, those that missed most: a candidate that
  // reaches further into the volume misses more where an offset is wrong, and its share of
  // checks passed is lower for it.
  std::vector<std::size_t> seekers;
  for (std::size_t i = 0; i < trials.size() && !healthyRaid5; ++i)
    if (i < 48 || (trials[i].points == trials.front().points && trials[i].lost > 0)) seekers.push_back(i);
  std::stable_sort(seekers.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(seekers.size(), 48)), seekers.end(),
                   [&](std::size_t a, std::size_t b) { return trials[a].lost > trials[b].lost; });
  if (seekers.size() > 96) seekers.resize(96);
  // What a candidate looked for in vain: trials keep only how many, so it is scored again.
  const auto lostOf = [&](const DetectCandidate& c) {
    std::vector<CachedMember*> slots;
    for (const auto& m : c.members) slots.push_back(namesMissingMember(m) ? nullptr : byName[m]);
    TrialDisk disk(slots, RaidGeometry{c.level, static_cast<std::int32_t>(c.members.size()), c.layout, c.stripe}, c.offsets);
    return scoreTrial(disk).lost;
  };
  std::vector<Trial> placed;  // variants that score better, beside the trials they came from
  for (const std::size_t i : seekers) {
    if (trials[i].candidate.fromMetadata || trials[i].lost == 0) continue;
    Trial best = trials[i];
    // Each member placed may let the checks reach the next: a few rounds.
    for (int round = 0; round < 4 && best.lost > 0 && !control.shouldStop(); ++round) {
      const DetectCandidate base = best.candidate;
      const std::vector<Score::Lost> lost = lostOf(base);
      const RaidGeometry g{base.level, static_cast<std::int32_t>(base.members.size()), base.layout, base.stripe};
      std::map<std::size_t, std::vector<std::pair<const Score::Lost*, std::int64_t>>> bySlot;
      for (const auto& l : lost) {
        const SectorLocation loc = mapSector(g, l.at);
        const auto slot = static_cast<std::size_t>(loc.member);
        if (slot >= base.members.size() || namesMissingMember(base.members[slot])) continue;
        // A member that opens with a table or a boot sector where its offset says is aligned.
        const auto m = static_cast<std::size_t>(std::find(present.begin(), present.end(), base.members[slot]) - present.begin());
        if (m < count && anchorAt[m] >= 0 && anchorAt[m] == base.offsets[slot]) continue;
        bySlot[slot].push_back({&l, loc.memberSector});
      }
      bool improved = false;
      for (const auto& [slot, wanted] : bySlot) {
        CachedMember* member = byName[base.members[slot]];
        std::map<std::int64_t, int> votes;
        for (std::size_t w = 0; w < wanted.size() && w < 4; ++w) {
          const auto [l, at] = wanted[w];
          const auto entry = lostFound.try_emplace({base.members[slot], l->id, l->at, at});
          std::vector<std::int64_t>& foundAt = entry.first->second;
          // The offsets a member's data may begin at: 0 to 32 MiB.
          if (entry.second)
            member->scan(at, kFirstDataSearchSectors, [&foundAt, l = l, at = at](std::int64_t k, ByteSpan x) {
              if (l->is(x)) foundAt.push_back(k - at);
            });
          for (const std::int64_t o : foundAt) ++votes[o];
        }
        std::vector<std::pair<int, std::int64_t>> ranked;
        for (const auto& [o, n] : votes)
          if (o != base.offsets[slot]) ranked.emplace_back(n, o);
        std::sort(ranked.rbegin(), ranked.rend());
        for (std::size_t r = 0; r < ranked.size() && r < 4; ++r) {
          DetectCandidate c = base;
          c.offsets[slot] = ranked[r].second;
          c.evidence.clear();
          Trial t = scoreCandidate(std::move(c), "");
          if (t.points > best.points) {
            best = std::move(t);
            improved = true;
          }
        }
      }
      if (!improved) break;
    }
    if (best.points > trials[i].points) placed.push_back(std::move(best));
  }
  for (auto& t : placed) trials.push_back(std::move(t));
  std::sort(trials.begin(), trials.end(), better);
  // Where the structures cannot tell the best apart, how content runs on across the stripe
  // boundaries decides.
  for (std::size_t i = 0; i < trials.size() && i < 400 && trials[i].points == trials.front().points; ++i) {
    const DetectCandidate& c = trials[i].candidate;
    if (c.fromMetadata) continue;
    std::vector<CachedMember*> slots;
    for (const auto& m : c.members) slots.push_back(namesMissingMember(m) ? nullptr : byName[m]);
    RaidGeometry g{c.level, static_cast<std::int32_t>(c.members.size()), c.layout, c.stripe};
    TrialDisk disk(slots, g, c.offsets);
    trials[i].continuity = continuity(disk, c.stripe);
  }
  std::sort(trials.begin(), trials.end(), better);
  for (auto& t : trials) {
    if (static_cast<int>(result.candidates.size()) >= request.maxResults) break;
    // A metadata candidate found again by trying is the same proposal.
    const auto same = [&](const DetectCandidate& c) {
      return c.members == t.candidate.members && c.level == t.candidate.level && c.stripe == t.candidate.stripe &&
             c.offsets == t.candidate.offsets && (c.level == 0 || c.layout == t.candidate.layout);
    };
    if (std::any_of(result.candidates.begin(), result.candidates.end(), same)) continue;
    result.candidates.push_back(std::move(t.candidate));
  }
  return result;
}

}  // namespace quarnel::app
