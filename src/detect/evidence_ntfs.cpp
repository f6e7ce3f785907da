// NTFS: MFT records numbered where they lie, and folders' index blocks where their runs say.
#include <algorithm>
#include <optional>

#include "detect/evidence.h"
#include "fs/ntfs/data_runs.h"
#include "fs/ntfs/ntfs_boot_record.h"
#include "fs/ntfs/ntfs_records.h"

namespace quarnel::detect {
namespace {

using namespace ntfs_format;

// Records read in order from the MFT's start: the system files, written together.
constexpr std::int64_t kLeadingRecords = 32;
// Records read spread over the rest of the MFT, to reach its far stripe units.
constexpr std::int64_t kSpreadRecords = 96;
// A bound on the MFT's record count, against a damaged $DATA size.
constexpr std::int64_t kMostRecords = std::int64_t{1} << 20;
// NTFS records are 1 to 4 KiB; up to 64 KiB is taken.
constexpr std::int64_t kMinRecordBytes = 512, kMaxRecordBytes = 65536;
// A record found in its place counts half an item: the MFT has many; its first counts as
// a structure.
constexpr double kRecordWeight = kItemWeight / 2, kMftWeight = kStructureWeight;

// Past these powers of two a size is no volume's, and its products would overflow.
constexpr int kLargestShift = 30;

// Above 0x80 the count is 2^(256 - n) sectors.
std::int64_t sectorsPerCluster(std::uint8_t raw) {
  if (raw <= 0x80) return raw;
  const int shift = 256 - raw;
  return shift <= kLargestShift ? std::int64_t{1} << shift : 0;
}

// A negative count n means records of 2^-n bytes.
std::int64_t recordBytesOf(std::int8_t perRecord, std::int64_t clusterBytes) {
  if (perRecord >= 0) return perRecord * clusterBytes;
  return -perRecord <= kLargestShift ? std::int64_t{1} << -perRecord : 0;
}

bool isFile(ByteSpan r) { return RecordHeader::decode(r).isFile(); }

bool numberedRecord(ByteSpan r, std::int64_t i) {
  const RecordHeader h = RecordHeader::decode(r);
  return h.isFile() && h.recordNumber == static_cast<std::uint32_t>(i);
}

// The record's first non-resident attribute of the type, if any.
std::optional<AttributeHeader> nonResident(ByteSpan r, std::uint32_t type) {
  for (const AttributeHeader& a : walkAttributes(r, RecordHeader::decode(r).firstAttribute))
    if (a.type == type && a.nonResident) return a;
  return std::nullopt;
}

// How many records the MFT holds, from its own $DATA attribute: past them lie other files,
// whose bytes may hold copies of records ($MFTMirr, $LogFile).
std::int64_t mftRecords(ByteSpan r, std::int64_t recordBytes) {
  if (!isFile(r)) return 0;
  const auto data = nonResident(r, kData);
  return data ? static_cast<std::int64_t>(data->realSize) / recordBytes : 0;
}

// The cluster a folder record's index allocation begins at, by the first run of its list;
// none where it has no index allocation or that run is a hole or cannot be read.
std::optional<std::int64_t> firstIndexCluster(ByteSpan r) {
  const auto index = nonResident(r, kIndexAllocation);
  if (!index) return std::nullopt;
  const RunListDecode runs = decodeRunList(index->runList(r), index->runSpan());
  if (runs.runs.empty() || runs.runs.front().sparse) return std::nullopt;
  return runs.runs.front().startCluster;
}

}  // namespace

void scoreNtfs(TrialDisk& d, std::int64_t v, ByteSpan bootSector, Score& s) {
  const NtfsBootRecord boot = NtfsBootRecord::decode(bootSector);
  const std::int64_t bps = boot.bytesPerSector;
  const std::int64_t spc = sectorsPerCluster(boot.sectorsPerCluster);
  if (bps < 512 || spc <= 0) return;
  const std::int64_t clusterBytes = spc * bps;
  const std::int64_t recordBytes = recordBytesOf(boot.clustersPerRecord, clusterBytes);
  if (recordBytes < kMinRecordBytes || recordBytes > kMaxRecordBytes) return;
  const std::int64_t mft = v + static_cast<std::int64_t>(boot.mftCluster) * clusterBytes / 512;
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
    if (!isFile(r)) continue;
    ++files;
    matched += ok;
    s.check(ok, kRecordWeight);
    // A folder's index blocks lie where its run list says, each naming its own VCN: the
    // first of each checks the map far from the MFT.
    if (!ok || (RecordHeader::decode(r).flags & kRecordIsDirectory) == 0 || indexes >= kMostFolders) continue;
    const std::optional<std::int64_t> lcn = firstIndexCluster(r);
    if (!lcn) continue;
    std::vector<std::byte> block;
    const bool found = *lcn > 0 && d.read(v + *lcn * clusterBytes / 512, 1, block) && [&] {
      const IndexBlockHeader h = IndexBlockHeader::decode(block);
      return h.isIndex() && h.vcn == 0;
    }();
    ++indexes;
    indexed += found;
    s.check(found, kItemWeight);
  }
  if (indexes > 0) s.evidence.push_back("index blocks " + std::to_string(indexed) + "/" + std::to_string(indexes));
  // Where the MFT's own first record is not a numbered FILE record, the map is wrong there.
  s.check(files > 0, kMftWeight);
  if (files > 0) s.evidence.push_back("MFT records " + std::to_string(matched) + "/" + std::to_string(files));
}

}  // namespace quarnel::detect
