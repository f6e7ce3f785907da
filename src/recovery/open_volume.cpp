#include "recovery/open_volume.h"

#include <malloc.h>

#include "recovery/ext_view.h"
#include "recovery/fat_views.h"
#include "recovery/hfs_view.h"
#include "recovery/ntfs_volume.h"
#include "recovery/entry_store.h"
#include "storage/volume_source.h"

namespace quarnel {
namespace {

// A parsed volume with the reader it owns and the store every consumer reads; they end in
// the reverse order: store, parse, reader.
class SourcedVolume : public ParsedVolume {
 public:
  explicit SourcedVolume(readWriteInterface& disk) : source(disk) {}
  EntryView& view() override { return *store; }
  void releaseJob() override { inner->releaseJob(); }

  VolumeSource source;
  std::unique_ptr<ParsedVolume> inner;
  std::unique_ptr<EntryStore> store;
};

std::unique_ptr<ParsedVolume> parseOn(readWriteInterface& source, const VolumeRecord& record,
                                      const ParseOptions& options, Reporter& reporter,
                                      JobControl& job, std::string& error) {
  switch (record.kind) {
    case FsKind::Ntfs: return parseNtfsVolume(source, record, options, reporter, job, error);
    case FsKind::Ext: return parseExtVolume(source, record, options, reporter, job, error);
    case FsKind::HfsPlus: return parseHfsVolume(source, record, options, reporter, job, error);
    case FsKind::Fat16:
    case FsKind::Fat32:
    case FsKind::Exfat: return parseFatVolume(source, record, options, reporter, job, error);
    case FsKind::Raw:
    case FsKind::Unknown: break;
  }
  error = "no parser reads volumes of type " + record.fileSystem + " (carve them instead)";
  return nullptr;
}

}  // namespace

std::unique_ptr<ParsedVolume> parseVolume(readWriteInterface& disk, const VolumeRecord& record,
                                          const ParseOptions& options, Reporter& reporter, JobControl& job,
                                          std::string& error) {
  // Each volume reads through its own source, so volumes of one disk never aim each other.
  auto volume = std::make_unique<SourcedVolume>(disk);
  volume->inner = parseOn(volume->source, record, options, reporter, job, error);
  if (!volume->inner) return nullptr;
  volume->inner->releaseJob();
  // The parse's scratch is free now: hand it back before the store takes its room, or a
  // listing of millions keeps both resident.
  malloc_trim(0);
  volume->store = EntryStore::build(volume->inner->view(), job);
  return volume;
}

bool listCandidates(readWriteInterface& disk, const VolumeRecord& record, int maximum, Reporter& reporter,
                    CandidateList& out, std::string& error, JobControl& job) {
  VolumeSource source(disk);
  if (record.kind == FsKind::Ntfs) return listNtfsCandidates(source, record, maximum, reporter, out, error, job);
  if (isFatKind(record.kind)) return listFatCandidates(source, record, maximum, reporter, out, error, job);
  error = "volumes of type " + record.fileSystem + " have no candidate search";
  return false;
}

}  // namespace quarnel
