// A listed entry's content: the $DATA summary, attribute lists and extension records,
// writing the bytes (resident, plain, sparse, compressed), saving to a file, size texts.
#include <algorithm>
#include <limits>

#include "fs/ntfs/content_stream.h"
#include "fs/ntfs/lznt1.h"
#include "fs/ntfs/ntfs.h"
#include "platform/text.h"

namespace quarnel {
namespace {

using namespace ntfs_format;

// Used when no cluster size has been learnt, both for streaming and for the shown size.
constexpr std::uint64_t kDefaultClusterSize = 4096;
constexpr std::uint16_t kCompressedFlags = 0x0001;
constexpr std::uint16_t kEncryptedFlags = 0x4000;
constexpr std::uint16_t kSparseFlag = 0x8000;
// Compression units are 16 clusters of at most 4 KiB on every NTFS; far larger ones are
// damage, not data.
constexpr std::uint64_t kMaxUnitBytes = 4 * 1048576;

std::uint64_t mulSat(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r = 0;
  return __builtin_mul_overflow(a, b, &r) ? std::numeric_limits<std::uint64_t>::max() : r;
}

// The sparse bit says nothing about how the clusters are stored.
const char* kindTextFor(std::uint16_t flags) {
  // The sparse bit is masked off, so 0x8001 is Compressed. Any other mix, such as 0x4001, gives
  // nullptr, which compressed() treats as not compressed.
  switch (flags & ~kSparseFlag) {
    case kCompressedFlags: return "Compressed";
    case kEncryptedFlags: return "Encrypted";
    case 0: return "Normal";
    default: return nullptr;
  }
}

std::uint16_t unitClusters(std::uint16_t compressionUnit) {
  // The field is a log2: 4 gives 16 clusters and 0 gives 1. Values of 16 or more give 0, which
  // callers treat as no unit and stream plainly.
  return compressionUnit < 16 ? static_cast<std::uint16_t>(1u << compressionUnit) : 0;
}

// Blanks are space and the controls from tab through carriage return.
bool isBlank(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

std::u16string_view trimmed(std::u16string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && isBlank(s[b])) ++b;
  while (e > b && isBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

}  // namespace

DataAttributeInfo ntfs::dataInfoFrom(const std::vector<AttributeHeader>& attributes) {
  DataAttributeInfo d;
  // Each unnamed $DATA resets d, and the first non-resident one ends the scan. A resident one
  // therefore stands only when no non-resident unnamed $DATA follows it.
  for (const AttributeHeader& a : attributes) {
    if (a.type != kData || !a.unnamed()) continue;
    d = DataAttributeInfo{};
    d.present = true;
    if (a.nonResident) {
      d.dataOffset = a.runListOffset;
      // A run-list offset past the attribute's length gives a length of 0 rather than a wrapped
      // one.
      d.dataLength = a.runListOffset <= a.length ? a.length - a.runListOffset : 0;
      d.compressionUnit = a.compressionUnit;
      d.firstVcn = a.firstVcn;
      d.lastVcn = a.lastVcn;
      d.residency = 'N';
      d.kindText = kindTextFor(a.flags);
      d.allocatedSize = a.allocatedSize;
      d.realSize = a.realSize;
      d.initializedSize = a.initializedSize;
      break;
    }
    // A resident offset is counted from the record's start: the attribute's offset plus its
    // content offset.
    d.dataOffset = static_cast<std::uint32_t>(a.offset + a.contentOffset);
    d.dataLength = a.contentLength;
    d.residency = 'R';
  }
  return d;
}

bool ntfs::listMarkFrom(const std::vector<AttributeHeader>& attributes) {
  bool mark = false;
  for (const AttributeHeader& a : attributes) {
    // Attribute order matters: the mark holds only when no unnamed $DATA comes after the last
    // $ATTRIBUTE_LIST.
    if (a.type == kAttributeList) mark = true;
    if (a.type == kData && a.unnamed()) mark = false;
  }
  return mark;
}

LoadedRecord ntfs::loadAt(std::uint64_t position) {
  LoadedRecord r;
  r.position = position;
  if (!readRecord(position, r.bytes)) {
    // A failed read leaves empty bytes and no attributes, with the header left at its default.
    r.bytes.clear();
    return r;
  }
  r.header = RecordHeader::decode(r.bytes);
  r.attributes = walkAttributes(r.bytes, r.header.firstAttribute);
  r.attributeListMark = listMarkFrom(r.attributes);
  return r;
}

LoadedRecord ntfs::loadRecord(std::int64_t i) {
  if (!validIndex(i)) return {};
  return loadAt(entryList[i].position);
}

DataAttributeInfo ntfs::dataAttributeInfo(const LoadedRecord& record) const { return dataInfoFrom(record.attributes); }

ClusterStreamer ntfs::streamer() {
  // A new streamer is made on each call, sharing contentWindow_. No job is passed, so these
  // streams do not see the parse's stop request.
  ClusterStreamer s(reader_, clusterSize != 0 ? clusterSize : kDefaultClusterSize);
  s.useWindow(&contentWindow_);
  return s;
}

std::vector<MftRun> ntfs::clusterList(std::uint64_t position) {
  const LoadedRecord r = loadAt(position);
  // This takes only the first attribute's run list; no continuation lists are followed.
  return runsFrom(r.bytes, r.attributes, kData, std::nullopt, false);
}

std::size_t ntfs::decompressUnit(ByteSpan input, MutableByteSpan output) { return lznt1Decompress(input, output); }

StreamOutcome ntfs::extensionOutcome(const DataAttributeInfo& data, ByteSink& out) {
  const std::uint64_t size = data.realSize;
  if (!data.compressed())
    return streamer().writeClusters(extensionRuns, 0, size, out, data.firstVcn == 0 ? data.validSize() : UINT64_MAX);
  const std::uint16_t u = unitClusters(data.compressionUnit);
  if (u == 0) return streamer().writeClusters(extensionRuns, 0, size, out);
  // Sixteen 64 KiB clusters make 1 MiB and pass, while sixteen 512 KiB clusters make 8 MiB and
  // fail.
  if (mulSat(u, clusterSize) > kMaxUnitBytes) return StreamOutcome::Failed;
  return streamer().writeUnits(extensionRuns, 0, u, size, out);
}

bool ntfs::writeExtensionData(const DataAttributeInfo& data, ByteSink& out) {
  return extensionOutcome(data, out) == StreamOutcome::Complete;
}

StreamOutcome ntfs::writeResident(const LoadedRecord& record, const DataAttributeInfo& data, ByteSink& out) {
  // An offset past the record's bytes writes nothing and still counts as Complete.
  if (data.dataOffset >= record.bytes.size()) return StreamOutcome::Complete;
  // The length is clipped to what the record holds, so a hostile contentLength cannot read past
  // it.
  const std::size_t n = std::min<std::size_t>(data.dataLength, record.bytes.size() - data.dataOffset);
  return out.write(ByteSpan(record.bytes).subspan(data.dataOffset, n)) ? StreamOutcome::Complete : StreamOutcome::Failed;
}

StreamOutcome ntfs::writeCompressed(const LoadedRecord& record, const DataAttributeInfo& data, ByteSink& out) {
  // Unlike the plain path, this follows the next unnamed $DATA when a run list ends without its
  // terminator; the runs are padded to runSpan clusters.
  const std::vector<MftRun> runs = runsFrom(record.bytes, record.attributes, kData, std::nullopt, true);
  const std::uint64_t span = runSpan;
  const std::uint16_t u = unitClusters(data.compressionUnit);
  if (u == 0) return streamer().writeClusters(runs, span, data.realSize, out);
  if (mulSat(u, clusterSize) > kMaxUnitBytes) return StreamOutcome::Failed;
  return streamer().writeUnits(runs, span, u, data.realSize, out);
}

bool ntfs::spreadOverRecords(std::int64_t i, const LoadedRecord& record, const DataAttributeInfo& data,
                             BaseRecord& base) {
  if (!hasAttribute(record.attributes, kAttributeList)) return false;
  // Without the list mark, only a non-resident $DATA of the record's own can be the first of
  // several pieces.
  if (!record.attributeListMark && data.residency != 'N') return false;
  readAttributeList(record);
  if (extensionRecords.empty()) return false;
  base = baseOf(i, record.header);
  // With the list mark the content lies wholly elsewhere; otherwise the attribute list must name
  // pieces outside the base.
  return record.attributeListMark || piecesElsewhere(base);
}

ntfs::ContentResult ntfs::writeEntry(std::int64_t i, ByteSink& out) {
  const auto result = [](StreamOutcome o) {
    return o == StreamOutcome::Complete ? ContentResult::Written
           : o == StreamOutcome::Partial ? ContentResult::Incomplete
                                         : ContentResult::Failed;
  };
  const LoadedRecord record = loadRecord(i);
  if (!record.header.isFile()) {
    reporter_.warning(WarningKind::Notice, "not a valid entry...");
    return ContentResult::InvalidEntry;
  }
  const DataAttributeInfo data = dataInfoFrom(record.attributes);
  BaseRecord base;
  // gatherExtension fills the shared extensionRuns and describes the first piece; they are cleared
  // afterwards so a later entry does not reuse them.
  if (spreadOverRecords(i, record, data, base)) {
    LoadedRecord first;
    DataAttributeInfo firstData;
    gatherExtension(base, firstData, first);
    const StreamOutcome o = firstData.residency == 'R' ? writeResident(first, firstData, out)
                                                       : extensionOutcome(firstData, out);
    extensionRuns.clear();
    return result(o);
  }
  // A file without $DATA has empty content, which counts as written.
  if (!data.present) return ContentResult::Written;
  const NtfsEntryRecord& e = entryList[i];
  // A directory with a $DATA of its own is not written; writeContent still counts the Directory
  // result as success.
  if (e.isDirectory()) {
    const std::string name = e.name ? utf16ToUtf8(trimmed(*nameOf(e))) : std::string();
    reporter_.warning(WarningKind::Notice, "This is  " + name + " directory .Please specify file names ");
    return ContentResult::Directory;
  }
  if (data.residency != 'N') return result(writeResident(record, data, out));
  // A stream holds no byte past the clusters its runs number: a size beyond them is damage,
  // and padding it out would write without end.
  DataAttributeInfo bounded = data;
  // With lastVcn 9 and 4096-byte clusters, held is 40960; a realSize of 100000 is cut to 40960,
  // and the outcome becomes Partial.
  const std::uint64_t held = mulSat(data.lastVcn + 1, clusterSize);
  // The clip applies only to the first piece, and only when the cluster size is known.
  const bool clipped = data.firstVcn == 0 && clusterSize != 0 && data.realSize > held;
  if (clipped) {
    bounded.realSize = held;
    bounded.initializedSize = std::min(data.initializedSize, held);
    const std::string name = e.name ? utf16ToUtf8(trimmed(*nameOf(e))) : std::string();
    reporter_.warning(WarningKind::Damaged, name + ": its size of " + std::to_string(data.realSize) +
                                                " bytes is past the " + std::to_string(held) +
                                                " bytes its clusters hold; only those are read");
  }
  // A stream cut short by the clip still reports Partial even when every byte was read.
  const auto partial = [&](StreamOutcome o) { return clipped && o == StreamOutcome::Complete ? StreamOutcome::Partial : o; };
  if (!bounded.compressed()) {
    const std::vector<MftRun> runs = runsFrom(record.bytes, record.attributes, kData, std::nullopt, false);
    // Past the initialised size the clusters hold whatever was there before: zeros, as read.
    return result(partial(streamer().writeClusters(runs, 0, bounded.realSize, out,
                                                   data.firstVcn == 0 ? bounded.validSize() : UINT64_MAX)));
  }
  return result(partial(writeCompressed(record, bounded, out)));
}

bool ntfs::writeContent(std::int64_t i, ByteSink& out) {
  if (!validIndex(i)) return false;
  const ContentResult r = writeEntry(i, out);
  // Incomplete, InvalidEntry and Failed all give false.
  return r == ContentResult::Written || r == ContentResult::Directory;
}

ntfs::ContentSize ntfs::contentSize(std::int64_t i) {
  ContentSize s;
  // Out-of-range indexes and the ORPHAN_ENTRY item both have size 0.
  if (!validIndex(i) || i == orphanIndex) return s;
  const NtfsEntryRecord& e = entryList[i];
  std::optional<LoadedRecord> record;
  DataAttributeInfo data;
  bool listMark = false;
  // A cached summary saves a read; the record is loaded only when one is needed.
  if (e.summary) {
    data = e.summary->data;
    listMark = e.summary->attributeListMark;
  } else {
    record = loadRecord(i);
    data = dataInfoFrom(record->attributes);
    listMark = record->attributeListMark;
  }
  // A non-resident $DATA gives its real size, a resident one its content length, and no $DATA
  // gives 0.
  s.real = s.shown = data.residency == 'N' ? data.realSize : data.residency == 'R' ? data.dataLength : 0;
  // With a $DATA of its own the base's first piece carries the sizes.
  if (!listMark) return s;
  if (!record) record = loadRecord(i);
  BaseRecord base;
  if (!spreadOverRecords(i, *record, data, base)) return s;
  LoadedRecord first;
  DataAttributeInfo firstData;
  gatherExtension(base, firstData, first);
  // The shown size counts the clusters allocated across the pieces: 3 clusters of 4096 show as
  // 12288. The real size comes from the first piece.
  s.shown = mulSat(totalClusters(extensionRuns), clusterSize != 0 ? clusterSize : kDefaultClusterSize);
  s.real = firstData.residency == 'N' ? firstData.realSize : firstData.residency == 'R' ? firstData.dataLength : 0;
  // extensionRuns is member state, so it is emptied before the next entry is measured.
  extensionRuns.clear();
  return s;
}

std::string ntfs::sizeText(std::int64_t i) {
  if (!validIndex(i)) return {};
  // The shown size is used here; realSize returns the real one.
  return ::quarnel::sizeText(contentSize(i).shown);
}

std::uint64_t ntfs::realSize(std::int64_t i) { return contentSize(i).real; }

}  // namespace quarnel
