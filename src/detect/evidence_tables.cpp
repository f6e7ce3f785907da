// Partition tables: the GPT header and its entries, or the MBR's entries and the chain of
// extended boot records, each a link of the map.
#include <algorithm>

#include "detect/anchors.h"
#include "detect/evidence.h"
#include "volumes/table_entries.h"

namespace quarnel::detect {
namespace {

// GPT entries read: the volumes of any usual disk.
constexpr std::uint32_t kMostGptEntries = 32;
// Links of an EBR chain followed.
constexpr int kMostEbrs = 16;
// GPT entries are 128 bytes, or larger powers of two; past 4 KiB the header is damaged.
constexpr std::uint32_t kMinGptEntry = 128, kMaxGptEntry = 4096;
// Linux's extended partition type, chained as the others are.
constexpr std::uint8_t kLinuxExtended = 0x85;

std::vector<std::int64_t> gptVolumes(TrialDisk& d, Score& s) {
  std::vector<std::int64_t> starts;
  std::vector<std::byte> b;
  const bool read = d.read(1, 1, b);
  const GptHeader h = GptHeader::decode(b);
  s.check(read && h.signature, kStructureWeight);
  if (!read || !h.signature) return starts;
  const std::uint32_t count = std::min(h.entryCount, kMostGptEntries), size = h.entrySize;
  if (size < kMinGptEntry || size > kMaxGptEntry) return starts;
  std::vector<std::byte> e;
  if (!d.read(static_cast<std::int64_t>(h.entryLba), (count * size + 511) / 512, e)) return starts;
  for (std::uint32_t k = 0; k < count; ++k) {
    const GptEntry entry = GptEntry::decode(ByteSpan(e).subspan(static_cast<std::size_t>(k) * size, size));
    if (!entry.unused) starts.push_back(static_cast<std::int64_t>(entry.firstLba));
  }
  return starts;
}

// An extended partition's entry: the chain of EBRs behind it.
bool chainsOn(const MbrEntry& e) { return e.isExtended() || e.type == kLinuxExtended; }

std::vector<std::int64_t> mbrVolumes(TrialDisk& d, ByteSpan mbr, Score& s) {
  std::vector<std::int64_t> starts;
  std::vector<std::byte> b;
  for (std::size_t k = 0; k < kMbrEntries; ++k) {
    const MbrEntry entry = MbrEntry::decode(mbr, k);
    if (entry.type == 0) continue;
    const std::int64_t start = entry.lba;
    if (!chainsOn(entry)) {
      starts.push_back(start);
      continue;
    }
    // Each EBR names its volume, relative to itself, and the next EBR, relative to the chain's start.
    std::int64_t ebr = start;
    for (int hop = 0; hop < kMostEbrs && ebr > 0; ++hop) {
      const bool ok = d.read(ebr, 1, b) && hasBootSignature(ByteSpan(b));
      s.check(ok, kItemWeight);
      if (!ok) break;
      const MbrEntry volume = MbrEntry::decode(b, 0), link = MbrEntry::decode(b, 1);
      if (volume.type != 0) starts.push_back(ebr + volume.lba);
      ebr = link.type != 0 && link.lba != 0 ? start + link.lba : 0;
    }
  }
  return starts;
}

}  // namespace

std::vector<std::int64_t> tableVolumes(TrialDisk& d, ByteSpan mbr, Score& s, std::string& table) {
  if (MbrEntry::decode(mbr, 0).type == kGptProtectiveType) {
    table = "GPT";
    return gptVolumes(d, s);
  }
  table = "MBR";
  return mbrVolumes(d, mbr, s);
}

}  // namespace quarnel::detect
