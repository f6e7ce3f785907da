// Binding to the volume, the boot sector, and the walk over the MFT's runs.
#include <algorithm>
#include <cstdio>
#include <limits>

#include "fs/ntfs/ntfs.h"
#include "fs/ntfs/ntfs_boot_record.h"
#include "fs/record_volume.h"

namespace quarnel {
namespace {

using namespace ntfs_format;

constexpr std::size_t kBootSectorSize = 512;

constexpr std::uint64_t kDefaultClusterSize = 4096;
constexpr std::uint64_t kMiB = 1048576;
// The MFT is read along its runs in blocks of this size.
constexpr std::uint64_t kMftReadBlock = 4 * kMiB;

std::uint64_t saturatingMul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r = 0;
  return __builtin_mul_overflow(a, b, &r) ? std::numeric_limits<std::uint64_t>::max() : r;
}

}  // namespace

ntfs::ntfs(readWriteInterface& disk, VolumeRecord volume, Reporter& reporter)
    : volume_(std::move(volume)), reader_(volumeReaderFor(disk, volume_)), reporter_(reporter) {}

bool ntfs::readBytes(std::uint64_t position, MutableByteSpan out) const { return reader_.read(position, out).complete(); }

bool ntfs::readRecord(std::uint64_t position, std::vector<std::byte>& fixedUp) {
  if (!reachable(position)) return false;
  fixedUp.resize(recordSize_);
  // The records of one folder's files mostly lie side by side in the MFT.
  if (crossesRun(position) || !readThroughWindow(reader_.bytes(), recordWindow_, position, fixedUp, kRecordWindow))
    readRecordBytes(position, fixedUp);
  ntfs_format::applyFixup(fixedUp);
  return true;
}

std::optional<std::size_t> ntfs::stretchAt(std::uint64_t position) const {
  auto it = std::upper_bound(stretchesByStart_.begin(), stretchesByStart_.end(), position,
                             [&](std::uint64_t p, std::size_t k) { return p < mftStretches_[k].start; });
  if (it == stretchesByStart_.begin()) return std::nullopt;
  const std::size_t k = *std::prev(it);
  if (position - mftStretches_[k].start >= mftStretches_[k].length) return std::nullopt;
  return k;
}

bool ntfs::crossesRun(std::uint64_t position) const {
  const std::optional<std::size_t> k = stretchAt(position);
  return k && *k + 1 < mftStretches_.size() &&
         position - mftStretches_[*k].start + recordSize_ > mftStretches_[*k].length;
}

bool ntfs::readRecordBytes(std::uint64_t position, MutableByteSpan out) const {
  std::optional<std::size_t> k = stretchAt(position);
  if (!k) return readBytes(position, out);
  bool complete = true;
  std::size_t done = 0;
  std::uint64_t at = position;
  while (done < out.size()) {
    const MftStretch& s = mftStretches_[*k];
    const bool last = *k + 1 >= mftStretches_.size();
    const std::uint64_t room = s.start + s.length - at;
    const std::size_t n = last ? out.size() - done : static_cast<std::size_t>(std::min<std::uint64_t>(room, out.size() - done));
    complete = readBytes(at, out.subspan(done, n)) && complete;
    done += n;
    if (last) break;
    k = *k + 1;
    at = mftStretches_[*k].start;
  }
  return complete;
}

void ntfs::applyFixup(ByteSpan record, std::vector<std::byte>& destination) {
  destination.assign(record.begin(), record.end());
  ntfs_format::applyFixup(destination);
}

std::uint64_t ntfs::bootClusterSize() const { return NtfsBootRecord::decode(bootBuffer_).clusterBytes(); }

NtfsEntryRecord ntfs::newEntry(std::uint64_t position, ByteSpan firstBytes) const {
  NtfsEntryRecord e;
  for (std::size_t i = 0; i < e.signature.size(); ++i) e.signature[i] = static_cast<char>(u8(firstBytes, i));
  e.position = position;
  return e;
}

bool ntfs::readBootSector() {
  bootBuffer_.assign(kBootSectorSize, std::byte{0});
  readBytes(0, bootBuffer_);
  const NtfsBootRecord boot = NtfsBootRecord::decode(bootBuffer_);
  if (boot.ntfsName()) {
    // The count is of the volume's own sectors, which are not always 512 bytes.
    const std::uint16_t bps = boot.bytesPerSector;
    const bool usual = bps == 512 || bps == 1024 || bps == 2048 || bps == 4096;
    volumeSize = saturatingMul(boot.totalSectors, usual ? bps : kSectorSize);
  } else {
    volumeSize = saturatingMul(static_cast<std::uint64_t>(std::max<std::int64_t>(volumeSizeMiB(volume_), 0)), kMiB);
  }

  // Volumes formatted with 4096-byte records say so here; anything else keeps 1024.
  const std::uint64_t size = boot.recordBytes();
  recordSizeKnown_ = size == kSmallRecord || size == kLargeRecord;
  recordSize_ = recordSizeKnown_ ? size : kSmallRecord;
  return volumeSize != 0;
}

bool ntfs::locateMft() {
  clusterSize = bootClusterSize();
  const NtfsBootRecord boot = NtfsBootRecord::decode(bootBuffer_);
  if (!boot.ntfsName()) {
    clusterSize = kDefaultClusterSize;
    return searchMftRecord();
  }
  mftFound = true;
  mftPosition = saturatingMul(boot.mftCluster, clusterSize);
  if (!reachable(mftPosition)) return true;
  reporter_.status("boot sector is fine.Getting run of mft entry...");
  mftRuns = attributeRuns(mftPosition, kData);
  reporter_.status("Got run...");
  return true;
}

std::vector<MftRun> ntfs::runsFrom(ByteSpan fixedUp, const std::vector<AttributeHeader>& attributes,
                                   std::uint32_t type, std::optional<std::uint64_t> startVcn,
                                   bool continueLists) {
  std::vector<MftRun> out;
  for (const AttributeHeader& a : attributes) {
    if (a.type != type || !a.nonResident) continue;
    // A file's content is its unnamed stream; named ones never stand in for it.
    if (type == kData && !a.unnamed()) continue;
    if (startVcn && a.firstVcn != *startVcn) continue;
    runSpan = a.runSpan();
    RunListDecode d = decodeRunList(a.runList(fixedUp), runSpan);
    out.insert(out.end(), d.runs.begin(), d.runs.end());
    if (d.terminated || !continueLists) break;
  }
  return out;
}

std::vector<MftRun> ntfs::attributeRuns(std::uint64_t position, std::uint32_t type) {
  std::vector<std::byte> record;
  if (!readRecord(position, record)) return {};
  const RecordHeader h = RecordHeader::decode(record);
  return runsFrom(record, walkAttributes(record, h.firstAttribute), type, std::nullopt, true);
}

void ntfs::collectMftRecords() {
  if (!mftFound || stopRequest()) return;
  if (clusterSize == 0) clusterSize = kDefaultClusterSize;
  entryList.clear();

  const std::uint64_t cs = clusterSize;
  const std::uint64_t rs = recordSize_;
  recordsPerCluster = cs >= rs ? static_cast<std::uint32_t>(std::min<std::uint64_t>(cs / rs, UINT32_MAX)) : 1;
  // Runs pointing past the volume are skipped like failed seeks; the MFT cannot hold more
  // records than the volume has room for.
  const std::uint64_t limit = std::min(volumeSize != 0 ? volumeSize : readLimit(), readLimit());
  const std::uint64_t maxEntries = limit / rs + 1;
  const std::uint64_t limitClusters = limit / cs + (limit % cs != 0);

  // The MFT is one stream of records over its runs: a run that ends inside a record (odd
  // runs of clusters smaller than records) leaves its rest to the next run.
  mftStretches_.clear();
  std::uint64_t streamBytes = 0;
  for (const MftRun& run : mftRuns) {
    const auto first = static_cast<std::uint64_t>(run.startCluster);
    if (first >= limitClusters) continue;
    const std::uint64_t clusters = std::min(run.clusterCount, limitClusters - first);
    mftStretches_.push_back({first * cs, clusters * cs});
    streamBytes += clusters * cs;
    if (streamBytes / rs >= maxEntries) break;
  }
  stretchesByStart_.resize(mftStretches_.size());
  for (std::size_t k = 0; k < stretchesByStart_.size(); ++k) stretchesByStart_[k] = k;
  std::sort(stretchesByStart_.begin(), stretchesByStart_.end(),
            [&](std::size_t a, std::size_t b) { return mftStretches_[a].start < mftStretches_[b].start; });

  const std::uint64_t slots = (streamBytes + rs - 1) / rs;
  // A damaged run list may claim the whole volume: past a few million the list grows as
  // records are read, as it always did.
  constexpr std::uint64_t kMostReserved = std::uint64_t{1} << 22;
  entryList.reserve(static_cast<std::size_t>(std::min({slots, maxEntries, kMostReserved})) + 1);  // and ORPHAN_ENTRY

  std::vector<std::byte> block;
  std::uint64_t streamAt = 0;  // where the stretch begins in the MFT's bytes
  for (const MftStretch& stretch : mftStretches_) {
    char text[96];
    std::snprintf(text, sizeof text, "parsing %lld cluster of MFT run.",
                  static_cast<long long>(stretch.start / cs));
    reporter_.status(text);
    if (stopRequest()) break;
    // The first record that starts in this stretch.
    std::uint64_t offset = (streamAt + rs - 1) / rs * rs - streamAt;
    for (std::uint64_t b = offset; b < stretch.length && entryList.size() < maxEntries; b += kMftReadBlock) {
      const std::uint64_t count = std::min(kMftReadBlock, stretch.length - b);
      block.assign(count, std::byte{0});
      readBytes(stretch.start + b, block);
      for (std::uint64_t at = 0; at < count && entryList.size() < maxEntries; at += rs)
        entryList.push_back(newEntry(stretch.start + b + at, ByteSpan(block).subspan(at, std::min<std::uint64_t>(4, count - at))));
    }
    streamAt += stretch.length;
  }
}

}  // namespace quarnel
