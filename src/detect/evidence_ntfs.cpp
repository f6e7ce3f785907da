// NTFS: MFT records numbered where they lie, and folders' index blocks where their runs say.
#include <algorithm>
#include <optional>

#include "detect/evidence.h"

namespace quarnel::detect {
namespace {

// Records read in order from the MFT's start: the system files, written together.
constexpr std::int64_t kLeadingRecords = 32;
// Records read spread over the rest of the MFT, to reach its far stripe units.
constexpr std::int64_t kSpreadRecords = 96;
// A bound on the MFT's record count, against a damaged $DATA size.
constexpr std::int64_t kMostRecords = std::int64_t{1} << 20;
// NTFS records are 1 to 4 KiB; up to 64 KiB is taken.
constexpr std::int64_t kMinRecordBytes = 512, kMaxRecordBytes = 65536;
// A record found in its place counts little alone; the MFT opening with one counts more.
constexpr double kRecordWeight = 0.5, kMftWeight = 2;

bool numberedRecord(ByteSpan r, std::int64_t i) {
  return hasText(r, 0, "FILE") && le32(r, 0x2C) == static_cast<std::uint32_t>(i);
}

// How many records the MFT holds, from its own $DATA attribute: past them lie other files,
// whose bytes may hold copies of records ($MFTMirr, $LogFile).
std::int64_t mftRecords(ByteSpan r, std::int64_t recordBytes) {
  if (!hasText(r, 0, "FILE")) return 0;
  for (std::size_t at = le16(r, 0x14); at + 0x40 <= r.size();) {
    const std::uint32_t type = le32(r, at), length = le32(r, at + 4);
    if (type == 0xFFFFFFFF || length < 16) break;
    if (type == 0x80 && u8(r, at + 8) == 1) return static_cast<std::int64_t>(le64(r, at + 0x30)) / recordBytes;
    at += length;
  }
  return 0;
}

// The cluster a folder record's index allocation begins at, by the first run of its list;
// none where it has no index allocation or that run cannot be read.
std::optional<std::int64_t> firstIndexCluster(ByteSpan r) {
  for (std::size_t at = le16(r, 0x14); at + 0x48 <= r.size();) {
    const std::uint32_t type = le32(r, at), length = le32(r, at + 4);
    if (type == 0xFFFFFFFF || length < 16 || at + length > r.size()) break;
    if (type == 0xA0 && u8(r, at + 8) == 1) {
      const std::size_t run = at + le16(r, at + 0x20);
      const int lengthBytes = u8(r, run) & 15, offsetBytes = u8(r, run) >> 4;
      if (run + 1 + static_cast<std::size_t>(lengthBytes + offsetBytes) > r.size() || offsetBytes == 0 || offsetBytes > 8)
        return std::nullopt;
      std::int64_t lcn = 0;
      for (int k = offsetBytes - 1; k >= 0; --k)
        lcn = (lcn << 8) | static_cast<std::uint8_t>(r[run + 1 + static_cast<std::size_t>(lengthBytes + k)]);
      if (static_cast<std::uint8_t>(r[run + static_cast<std::size_t>(lengthBytes + offsetBytes)]) & 0x80)
        lcn -= std::int64_t{1} << (8 * offsetBytes);
      return lcn;
    }
    at += length;
  }
  return std::nullopt;
}

}  // namespace

void scoreNtfs(TrialDisk& d, std::int64_t v, ByteSpan boot, Score& s) {
  const std::uint16_t bps = le16(boot, 11);
  std::uint8_t spcRaw = u8(boot, 13);
  const std::int64_t spc = spcRaw > 0x80 ? (std::int64_t{1} << (256 - spcRaw)) : spcRaw;
  const auto clustersPerRecord = static_cast<std::int8_t>(u8(boot, 0x40));
  if (bps < 512 || spc <= 0) return;
  const std::int64_t clusterBytes = spc * bps;
  const std::int64_t recordBytes = clustersPerRecord < 0 ? (std::int64_t{1} << -clustersPerRecord)
                                                         : clustersPerRecord * clusterBytes;
  if (recordBytes < kMinRecordBytes || recordBytes > kMaxRecordBytes) return;
  const std::int64_t mft = v + static_cast<std::int64_t>(le64(boot, 0x30)) * clusterBytes / 512;
  const std::int64_t recordSectors = recordBytes / 512;
  std::vector<std::byte> rec;
  std::int64_t records = 0;
  if (d.read(mft, static_cast<std::size_t>(recordSectors), rec)) records = mftRecords(ByteSpan(rec), recordBytes);
  // Records numbered where they lie: the first ones, then a spread over the rest.
  std::vector<std::int64_t> probe;
  const std::int64_t limit = std::clamp<std::int64_t>(records, 1, kMostRecords);
  for (std::int64_t i = 0; i < std::min(limit, kLeadingRecords); ++i) probe.push_back(i);
  const std::int64_t step = std::max<std::int64_t>(1, (limit - kLeadingRecords) / kSpreadRecords);
  for (std::int64_t i = kLeadingRecords; i < limit; i += step) probe.push_back(i);
  int matched = 0, files = 0, indexes = 0, indexed = 0;
  for (std::int64_t i : probe) {
    if (!d.read(mft + i * recordSectors, static_cast<std::size_t>(recordSectors), rec)) break;
    const ByteSpan r(rec);
    const bool ok = numberedRecord(r, i);
    if (!ok) s.missed(mft + i * recordSectors, Score::kMftRecord, static_cast<std::uint64_t>(i),
                      [i](ByteSpan x) { return numberedRecord(x, i); });
    if (!hasText(r, 0, "FILE")) continue;
    ++files;
    matched += ok;
    s.check(ok, kRecordWeight);
    // A folder's index blocks lie where its run list says, each naming its own VCN: the
    // first of each checks the map far from the MFT.
    if (!ok || (le16(r, 0x16) & 2) == 0 || indexes >= kMostFolders) continue;
    const std::optional<std::int64_t> lcn = firstIndexCluster(r);
    if (!lcn) continue;
    std::vector<std::byte> block;
    const bool found = *lcn > 0 && d.read(v + *lcn * clusterBytes / 512, 1, block) &&
                       hasText(ByteSpan(block), 0, "INDX") && le64(ByteSpan(block), 0x10) == 0;
    ++indexes;
    indexed += found;
    s.check(found, 1);
  }
  if (indexes > 0) s.evidence.push_back("index blocks " + std::to_string(indexed) + "/" + std::to_string(indexes));
  // Where the MFT's own first record is not a numbered FILE record, the map is wrong there.
  s.check(files > 0, kMftWeight);
  if (files > 0) s.evidence.push_back("MFT records " + std::to_string(matched) + "/" + std::to_string(files));
}

}  // namespace quarnel::detect
