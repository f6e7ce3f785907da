/*
 * Builds the in-memory disks and members the detection tests read. stampedDisk writes each
 * sector's own number into its first 8 bytes, so once splitDisk has laid a disk out through
 * mapSector and XORed RAID-5 parity in, a test can tell where any member sector came from.
 * smallFatDisk uses FatBuilder to lay out a FAT16 volume behind a one-entry MBR. MemoryMember
 * serves bytes from a vector and counts its reads, cachedMember puts it behind
 * detect::CachedMember, and writeMembers writes members out as files.
 */
#include "detect/detect_test_support.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>

namespace quarnel::test {
namespace {

// Little-endian, the byte order FAT and MBR fields are stored in: low byte first.
void put16(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = std::byte(v & 0xFF);
  b[at + 1] = std::byte(v >> 8);
}

void put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) b[at + i] = std::byte((v >> (8 * i)) & 0xFF);
}

// Copies only the text's bytes, with no terminator; the caller must keep at + size inside b.
void putText(Bytes& b, std::size_t at, const std::string& text) {
  std::memcpy(b.data() + at, text.data(), text.size());
}

// A FAT16 volume of 1-sector clusters: the boot sector, two FATs, a 4-sector root and the
// clusters from cluster 2 on, each folder and file written in turn.
class FatBuilder {
 public:
  // 900 sectors of 512 bytes; data starts at sector 1 + 2×4 + 4 = 13.
  static constexpr std::uint16_t kSectors = 900;
  static constexpr std::uint16_t kFatSectors = 4;
  static constexpr std::uint16_t kRootSectors = 4;
  static constexpr std::size_t kDataStart = 1 + 2 * kFatSectors + kRootSectors;

  // Fills the standard boot sector fields: 512 bytes per sector (offset 11), one sector per
  // cluster (13), one reserved sector (14), two FATs (16), 64 root entries (17), 900 sectors (19),
  // media 0xF8 (21), 4 sectors per FAT (22), then the label, the type text and the 0xAA55
  // signature.
  FatBuilder() : v_(std::size_t{kSectors} * 512) {
    v_[0] = std::byte{0xEB};
    v_[1] = std::byte{0x3C};
    v_[2] = std::byte{0x90};
    putText(v_, 3, "MSWIN4.1");
    put16(v_, 11, 512);
    v_[13] = std::byte{1};
    put16(v_, 14, 1);
    v_[16] = std::byte{2};
    put16(v_, 17, kRootSectors * 16);
    put16(v_, 19, kSectors);
    v_[21] = std::byte{0xF8};
    put16(v_, 22, kFatSectors);
    putText(v_, 0x2B, "DETECTTEST ");
    putText(v_, 0x36, "FAT16   ");
    put16(v_, 510, 0xAA55);
    // FAT entries 0 and 1 are reserved and never handed out; next_ starts at 2.
    fat(0, 0xFFF8);
    fat(1, 0xFFFF);
    // The root's first slot is the volume label, attribute 0x08, with no cluster.
    entry(rootAt_, "DETECTTEST ", 0x08, 0, 0);
    rootAt_ += 32;
  }

  // A folder in the folder at dirAt (a byte offset of its next free entry slot).
  std::size_t folder(std::size_t& dirAt, const std::string& name, std::uint16_t parent) {
    // A folder gets exactly one cluster, 16 entries of 32 bytes, two of them . and ..; callers
    // keep to 14 more.
    const std::uint16_t c = next_++;
    fat(c, 0xFFFF);
    entry(dirAt, name, 0x10, c, 0);
    dirAt += 32;
    std::size_t at = clusterAt(c);
    entry(at, ".          ", 0x10, c, 0);
    entry(at + 32, "..         ", 0x10, parent, 0);
    // The returned offset is the new folder's first free slot, just past . and ..; a parent of 0
    // is how .. names the root.
    return at + 64;
  }

  void file(std::size_t& dirAt, const std::string& name, std::uint32_t size, std::uint32_t seed) {
    const std::uint16_t first = next_;
    // Rounds up to whole clusters: 700 bytes take 2, chained first → first+1 → 0xFFFF as end of
    // chain.
    const auto clusters = static_cast<std::uint16_t>((size + 511) / 512);
    for (std::uint16_t k = 0; k < clusters; ++k) fat(static_cast<std::uint16_t>(first + k), k + 1 < clusters ? first + k + 1 : 0xFFFF);
    next_ = static_cast<std::uint16_t>(next_ + clusters);
    const auto bytes = randomBytes(size, seed);
    // OR-ing in 1 makes every content byte odd, so none is zero; bytes past size in the last
    // cluster stay zero.
    for (std::uint32_t i = 0; i < size; ++i) v_[clusterAt(first) + i] = std::byte{static_cast<std::uint8_t>(bytes[i] | 1)};
    entry(dirAt, name, 0x20, first, size);
    dirAt += 32;
  }

  std::size_t& root() { return rootAt_; }

  Bytes finish() {
    // The second FAT is the first's copy.
    std::memcpy(v_.data() + (1 + kFatSectors) * 512, v_.data() + 512, kFatSectors * 512);
    return v_;
  }

 private:
  // Cluster 2 is the first of the data area: cluster 2 → sector 13 → byte 6656.
  std::size_t clusterAt(std::uint16_t c) const { return (kDataStart + c - 2) * 512; }
  // A FAT16 entry is 2 bytes at 512 + 2c in the first FAT; value is cut to 16 bits.
  void fat(std::uint16_t c, std::uint32_t value) { put16(v_, 512 + 2 * std::size_t{c}, static_cast<std::uint16_t>(value)); }
  // Writes the 11-byte short name, the attribute at byte 11, the first cluster at 26 and the size
  // at 28 of a 32-byte entry.
  void entry(std::size_t at, const std::string& name, std::uint8_t attr, std::uint16_t cluster, std::uint32_t size) {
    putText(v_, at, name);
    v_[at + 11] = std::byte{attr};
    put16(v_, at + 26, cluster);
    put32(v_, at + 28, size);
  }

  Bytes v_;
  // The root directory follows the boot sector and both FATs, at sector 9 (byte 4608).
  std::size_t rootAt_ = (1 + 2 * kFatSectors) * 512;
  std::uint16_t next_ = 2;
};

}  // namespace

// Zero-fills out first so anything past the end reads as zeros: on a 64-sector member, 1024 bytes
// at offset 32512 give one sector of data, one of zeros, and false. True only when the whole range
// lies inside; every call is counted, failures too.
bool MemoryMember::readAt(std::int64_t offset, MutableByteSpan out) {
  ++reads;
  std::fill(out.begin(), out.end(), std::byte{0});
  if (offset < 0) return false;
  const auto at = static_cast<std::size_t>(offset);
  if (at < bytes_.size()) std::memcpy(out.data(), bytes_.data() + at, std::min(out.size(), bytes_.size() - at));
  return at + out.size() <= bytes_.size();
}

std::unique_ptr<detect::CachedMember> cachedMember(Bytes bytes, int** reads) {
  auto source = std::make_unique<MemoryMember>(std::move(bytes));
  // The counter pointer aims into the MemoryMember moved into the cache.
  if (reads) *reads = &source->reads;
  const std::int64_t sectors = source->sizeSectors();
  return std::make_unique<detect::CachedMember>(std::move(source), sectors);
}

std::vector<std::unique_ptr<detect::CachedMember>> cachedMembers(const std::vector<Bytes>& members) {
  std::vector<std::unique_ptr<detect::CachedMember>> out;
  // Each Bytes is copied, as cachedMember takes its bytes by value.
  for (const auto& m : members) out.push_back(cachedMember(m));
  return out;
}

// The pointers do not own; they stay valid while members holds its cached members.
std::vector<detect::CachedMember*> pointers(const std::vector<std::unique_ptr<detect::CachedMember>>& members) {
  std::vector<detect::CachedMember*> out;
  for (const auto& m : members) out.push_back(m.get());
  return out;
}

Bytes stampedDisk(std::int64_t sectors, std::uint32_t seed) {
  const auto noise = randomBytes(static_cast<std::size_t>(sectors) * 512, seed);
  Bytes disk(noise.size());
  for (std::size_t i = 0; i < noise.size(); ++i) disk[i] = std::byte{noise[i]};
  // The stamp overwrites each sector's first 8 bytes with its number in host byte order; stampOf
  // reads it back the same way.
  for (std::int64_t s = 0; s < sectors; ++s) std::memcpy(disk.data() + s * 512, &s, 8);
  return disk;
}

std::int64_t stampOf(const std::byte* sector) {
  std::int64_t s;
  std::memcpy(&s, sector, 8);
  return s;
}

std::vector<Bytes> splitDisk(const Bytes& disk, const RaidGeometry& g, const std::vector<std::int64_t>& offsets,
                             std::byte filler) {
  const auto n = static_cast<std::size_t>(g.members);
  const std::int64_t sectors = static_cast<std::int64_t>(disk.size() / 512);
  // perRow counts the data sectors in one row; memberSectors rounds the disk up to whole rows,
  // e.g. 3000 sectors at 16 per row make 188 rows, 1504 sectors per member with a stripe of 8.
  const std::int64_t perRow = g.stripeSectors * dataMembers(g);
  const std::int64_t memberSectors = (sectors + perRow - 1) / perRow * g.stripeSectors;
  std::vector<Bytes> m(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Members past the end of offsets get no lead; each lead is filled with filler, the rest
    // starts zeroed.
    const std::int64_t lead = i < offsets.size() ? offsets[i] : 0;
    m[i].assign(static_cast<std::size_t>(lead + memberSectors) * 512, std::byte{0});
    std::fill(m[i].begin(), m[i].begin() + lead * 512, filler);
  }
  const auto at = [&](std::size_t i, std::int64_t k) {
    return m[i].data() + ((i < offsets.size() ? offsets[i] : 0) + k) * 512;
  };
  // parityOf[k] keeps the parity member mapSector gave for member sector k, -1 where no disk
  // sector landed.
  std::vector<std::int32_t> parityOf(static_cast<std::size_t>(memberSectors), -1);
  for (std::int64_t v = 0; v < sectors; ++v) {
    const SectorLocation l = mapSector(g, v);
    std::memcpy(at(static_cast<std::size_t>(l.member), l.memberSector), disk.data() + v * 512, 512);
    parityOf[static_cast<std::size_t>(l.memberSector)] = l.parityMember;
  }
  // Each parity sector starts zeroed and becomes the XOR of the other members' sectors at the same
  // k, so every row XORs to zero across all members.
  if (g.level == 5)
    for (std::int64_t k = 0; k < memberSectors; ++k) {
      const std::int32_t p = parityOf[static_cast<std::size_t>(k)];
      if (p < 0) continue;
      std::byte* dst = at(static_cast<std::size_t>(p), k);
      for (std::size_t i = 0; i < n; ++i) {
        if (static_cast<std::int32_t>(i) == p) continue;
        for (std::size_t b = 0; b < 512; ++b) dst[b] ^= at(i, k)[b];
      }
    }
  return m;
}

Bytes smallFatDisk() {
  constexpr std::size_t kVolumeStart = 64;
  // Pads the base to 8 characters with spaces and appends the 3-character extension, giving the
  // 11-byte name entry() writes.
  const auto shortName = [](std::string base, const std::string& ext) { return base.append(8 - base.size(), ' ') + ext; };
  FatBuilder b;
  std::uint32_t seed = 100;
  for (std::uint32_t f = 0; f < 10; ++f) {
    // Folders DIR0 to DIR9, three files each; sizes 700 + 300·(k + f) run from 700 bytes (2
    // clusters) to 4000 (8 clusters), seeds from 101 on.
    std::size_t inFolder = b.folder(b.root(), shortName("DIR" + std::to_string(f), "   "), 0);
    for (std::uint32_t k = 0; k < 3; ++k)
      b.file(inFolder, shortName("F" + std::to_string(f) + std::to_string(k), "TXT"), 700 + 300 * (k + f), ++seed);
  }
  // Six root files of 1500 to 2000 bytes; with the label and ten folders, 17 of the 64 root slots.
  for (std::uint32_t k = 0; k < 6; ++k) b.file(b.root(), shortName("ROOT" + std::to_string(k), "BIN"), 1500 + 100 * k, ++seed);
  const Bytes volume = b.finish();
  Bytes disk(kVolumeStart * 512 + volume.size(), std::byte{0});
  // The MBR: one FAT16 entry, bootable.
  const std::size_t e = 446;
  // Boot flag at +0, type at +4, start sector at +8, sector count at +12 of the first entry.
  disk[e] = std::byte{0x80};
  disk[e + 4] = std::byte{0x06};
  put32(disk, e + 8, kVolumeStart);
  put32(disk, e + 12, static_cast<std::uint32_t>(volume.size() / 512));
  put16(disk, 510, 0xAA55);
  std::memcpy(disk.data() + kVolumeStart * 512, volume.data(), volume.size());
  return disk;
}

std::vector<std::string> writeMembers(const ScratchDir& dir, const std::vector<Bytes>& members) {
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < members.size(); ++i) {
    paths.push_back(dir.file("m" + std::to_string(i) + ".img"));
    // Each stream closes at the end of its iteration, so every file is complete on return.
    std::ofstream out(paths.back(), std::ios::binary);
    out.write(reinterpret_cast<const char*>(members[i].data()), static_cast<std::streamsize>(members[i].size()));
  }
  return paths;
}

}  // namespace quarnel::test
