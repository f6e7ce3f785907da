// Time stamps and attribute letters of a record, and the texts the file list shows.
#include "fs/ntfs/ntfs.h"

namespace quarnel {
namespace {

using namespace ntfs_format;

// Offset of the flags within a $FILE_NAME's content; le16 takes only their low 16 bits.
constexpr std::size_t kFileNameFlags = 0x38;

}  // namespace

Instant ntfsInstant(std::uint64_t filetime) {
  // A record without $STANDARD_INFORMATION has no time at all, not one in 1601.
  return filetime == 0 ? Instant{} : instantFromFiletime(filetime);
}

// A negative fileNameFlags yields no letters.
std::string EntryTimes::letters() const {
  return fileNameFlags < 0 ? std::string() : attributeLetters(static_cast<std::uint32_t>(fileNameFlags));
}

// Later resident attributes overwrite earlier ones, so with several $FILE_NAMEs the last one's
// flags win; non-resident ones are skipped since their content lies outside the record.
EntryTimes ntfs::timesFrom(ByteSpan record, const std::vector<AttributeHeader>& attributes) {
  EntryTimes t;
  for (const AttributeHeader& a : attributes) {
    if (a.nonResident) continue;
    if (a.type == kStandardInformation) {
      const StandardInformation si = StandardInformation::decode(a.content(record));
      t.created = si.created;
      t.modified = si.modified;
      t.accessed = si.accessed;
    } else if (a.type == kFileName) {
      // Bounded by the record's end rather than by the declared content length.
      t.fileNameFlags = le16(a.contentToRecordEnd(record), kFileNameFlags);
    }
  }
  return t;
}

EntryTimes ntfs::readTimes(std::uint64_t position) {
  std::vector<std::byte> record;
  // An unreadable record yields default times.
  if (!readRecord(position, record)) return {};
  const RecordHeader h = RecordHeader::decode(record);
  return timesFrom(record, walkAttributes(record, h.firstAttribute));
}

EntryTimes ntfs::entryTimes(std::int64_t i) {
  // ORPHAN_ENTRY is a made-up folder with no record behind it; a stored summary saves reading the
  // disk again.
  if (!validIndex(i) || i == orphanIndex) return {};
  const NtfsEntryRecord& e = entryList[i];
  return e.summary ? e.summary->times : readTimes(e.position);
}

std::array<std::string, 4> ntfs::entryTimeTexts(const NtfsEntryRecord& entry) {
  // Matched by address: the orphan folder has no record to read.
  if (validIndex(orphanIndex) && &entry == &entryList[orphanIndex]) return {};
  const EntryTimes t = entry.summary ? entry.summary->times : readTimes(entry.position);
  return {dateText(ntfsInstant(t.created)), dateText(ntfsInstant(t.accessed)), dateText(ntfsInstant(t.modified)),
          t.letters()};
}

}  // namespace quarnel
