// Partition tables: the GPT header and its entries, or the MBR's entries and the chain of
// extended boot records, each a link of the map.
#include <algorithm>

#include "detect/anchors.h"
#include "detect/evidence.h"

namespace quarnel::detect {
namespace {

// GPT entries read: the volumes of any usual disk.
constexpr std::uint32_t kMostGptEntries = 32;
// Links of an EBR chain followed.
constexpr int kMostEbrs = 16;

std::vector<std::int64_t> gptVolumes(TrialDisk& d, Score& s) {
  std::vector<std::int64_t> starts;
  std::vector<std::byte> b;
  const bool header = d.read(1, 1, b) && hasText(ByteSpan(b), 0, "EFI PART");
  s.check(header, 2);
  if (!header) return starts;
  const ByteSpan h(b);
  const auto entries = static_cast<std::int64_t>(le64(h, 0x48));
  const std::uint32_t count = std::min(le32(h, 0x50), kMostGptEntries), size = le32(h, 0x54);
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

std::vector<std::int64_t> mbrVolumes(TrialDisk& d, ByteSpan mbr, Score& s) {
  std::vector<std::int64_t> starts;
  std::vector<std::byte> b;
  for (int k = 0; k < 4; ++k) {
    const std::size_t e = 446 + 16 * static_cast<std::size_t>(k);
    const std::uint8_t type = u8(mbr, e + 4);
    if (type == 0) continue;
    const std::int64_t start = le32(mbr, e + 8);
    if (type != 0x05 && type != 0x0F && type != 0x85) {
      starts.push_back(start);
      continue;
    }
    std::int64_t ebr = start;
    for (int hop = 0; hop < kMostEbrs && ebr > 0; ++hop) {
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

}  // namespace

std::vector<std::int64_t> tableVolumes(TrialDisk& d, ByteSpan mbr, Score& s, std::string& table) {
  if (u8(mbr, 446 + 4) == 0xEE) {
    table = "GPT";
    return gptVolumes(d, s);
  }
  table = "MBR";
  return mbrVolumes(d, mbr, s);
}

}  // namespace quarnel::detect
