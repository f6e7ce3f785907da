// Finding the MFT when the boot sector cannot be trusted: the first record named "$MF..."
// (standard mode), or every place where $MFT is followed seven records later by $Boot
// (advanced mode, for the user to choose from).
#include <cstdio>

#include "fs/ntfs/ntfs.h"

namespace quarnel {
namespace {

// Returns false when the name is absent; a name shorter than the prefix also fails, because substr
// then yields the whole shorter name, which cannot equal the prefix.
bool startsWith(std::optional<std::u16string_view> name, std::u16string_view prefix) {
  return name && name->substr(0, prefix.size()) == prefix;
}

}  // namespace

// Expects mftRuns to hold at least one run, since front() is read unchecked; both callers here
// call it only after checking that the list is not empty.
void ntfs::learnClusterSize(std::uint64_t position) {
  // The MFT's own record opens its first run, so where it lies tells the cluster size the
  // boot sector no longer does.
  const MftRun& first = mftRuns.front();
  if (first.sparse || first.startCluster <= 0) return;
  const auto lcn = static_cast<std::uint64_t>(first.startCluster);
  // The record's byte position should equal its cluster number times the cluster size; if the
  // position is not an exact multiple, the guess is dropped and clusterSize stays as it was.
  if (position % lcn != 0) return;
  const std::uint64_t size = position / lcn;
  // Accepts only powers of two from 512 to 2 MiB. For example, position 3221225472 with
  // startCluster 786432 gives 4096, which is kept.
  if (size >= 512 && size <= 2097152 && (size & (size - 1)) == 0) clusterSize = size;
}

// Walks the whole volume chunk by chunk. Every slot that opens with "FILE" is appended to
// entryList and parsed, so that nameOf can read its name. The first record named "$MF..." that
// yields data runs becomes the MFT.
bool ntfs::searchMftRecord() {
  reporter_.status("boot sector corrupt.Scanning for first mft entry...");
  mftFound = false;
  mftPosition = 0;
  reporter_.progressRange(0, static_cast<std::int64_t>(volumeSize / kScanChunk));
  std::vector<std::byte> scratch;
  bool found = false;
  scanChunks(
      volumeSize,
      [&](std::int64_t n) {
        if (stopRequest()) return false;
        // Moves the progress bar only on every hundredth chunk; the range set above counts chunks
        // of kScanChunk bytes.
        if (n % 100 == 0) reporter_.progressPosition(n);
        return true;
      },
      [&](std::uint64_t position, ByteSpan slot) {
        if (!hasText(slot, 0, "FILE")) return SlotAction::Next;
        // The record size is learned only from headers that pass searchable().
        if (const auto h = ntfs_format::RecordHeader::decode(slot); h.searchable()) learnRecordSize(h);
        entryList.push_back(newEntry(position, slot));
        const auto i = static_cast<std::int64_t>(entryList.size() - 1);
        parseRecordFrom(i, recordFromSlot(position, slot, scratch));
        if (startsWith(nameOf(entryList[i]), u"$MF")) {
          reporter_.status("found mft entry.getting its run ...");
          mftRuns = attributeRuns(position, ntfs_format::kData);
          reporter_.status("got run ...");
          // A "$MF" record without unnamed non-resident data runs is passed over, and the scan
          // goes on.
          if (!mftRuns.empty()) {
            learnClusterSize(position);
            mftFound = true;
            mftPosition = position;
            // The records gathered while scanning were only needed for their names, so they are
            // dropped and the list is rebuilt from the found MFT's runs.
            entryList.clear();
            found = true;
            return SlotAction::Stop;
          }
        }
        return SlotAction::SkipRecord;
      });
  return found;
}

// Keeps every FILE record it meets in entryList. Where a "$Boot" record sits seven entries after a
// "$MFT" one, that earlier entry becomes a candidate. The volume size comes from the partition
// record, not the boot sector. The limit is checked only between chunks, so one chunk can push the
// count past maximum.
std::int64_t ntfs::findMftCandidates(std::int64_t maximum) {
  clusterSize = bootClusterSize();
  if (clusterSize == 0) clusterSize = 4096;
  mftFound = false;
  mftCandidates.clear();
  volumeSize = static_cast<std::uint64_t>(std::max<std::int64_t>(volumeSizeMiB(volume_), 0)) * 1048576;
  if (volumeSize == 0) return 0;
  const auto chunks = static_cast<std::int64_t>(volumeSize / kScanChunk);
  reporter_.progressRange(0, chunks);
  std::vector<std::byte> scratch;
  std::string candidateText;
  scanChunks(
      volumeSize > 1024 ? volumeSize - 1024 : 0,
      [&](std::int64_t n) {
        // The limit applies only once a candidate exists, so a maximum of 0 does not stop the scan
        // before the first find.
        if (!mftCandidates.empty() && static_cast<std::int64_t>(mftCandidates.size()) >= maximum) return false;
        if (stopRequest()) return false;
        reporter_.progressPosition(n);
        return true;
      },
      [&](std::uint64_t position, ByteSpan slot) {
        if (stopRequest()) return SlotAction::Stop;
        const ntfs_format::RecordHeader h = ntfs_format::RecordHeader::decode(slot);
        if (!h.isFile() || !h.searchable()) return SlotAction::Next;
        learnRecordSize(h);
        entryList.push_back(newEntry(position, slot));
        const std::size_t count = entryList.size();
        parseRecordFrom(static_cast<std::int64_t>(count - 1), recordFromSlot(position, slot, scratch));
        // Repeats the message from the latest candidate on every record; before the first
        // candidate it is empty.
        reporter_.status(candidateText);
        // Record 7 ($Boot) follows record 0 ($MFT, not $MFTMirr) by seven records.
        if (count >= 8 && startsWith(nameOf(entryList[count - 1]), u"$Boot")) {
          const std::optional<std::u16string_view> mft = nameOf(entryList[count - 8]);
          // A length of exactly 4, or a fifth character other than 'M', keeps "$MFTMirr" out. A
          // missing name fails startsWith before it is dereferenced.
          if (startsWith(mft, u"$MFT") && (mft->size() == 4 || (*mft)[4] != u'M')) {
            mftCandidates.push_back(entryList[count - 8]);
            char text[64];
            // The number shown is count, the $Boot entry's 1-based place in entryList, not the
            // candidate's own index.
            std::snprintf(text, sizeof text, "MFT ENTRY %zu Found.Parsing it ...", count);
            candidateText = text;
          }
        }
        return SlotAction::SkipRecord;
      });
  // Fills the progress bar even when the scan ended early at the limit or on a stop request.
  reporter_.progressPosition(chunks);
  return static_cast<std::int64_t>(mftCandidates.size());
}

// An index out of range, or a candidate whose record gives no data runs, returns false with
// mftFound cleared. mftPosition is left untouched.
bool ntfs::chooseMftCandidate(std::int64_t k) {
  mftFound = false;
  mftRuns.clear();
  if (k >= 0 && k < static_cast<std::int64_t>(mftCandidates.size()))
    mftRuns = attributeRuns(mftCandidates[k].position, ntfs_format::kData);
  if (mftRuns.empty()) return false;
  mftFound = true;
  return true;
}

}  // namespace quarnel
