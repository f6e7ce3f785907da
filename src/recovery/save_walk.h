// Saving recovered folders and files under an output folder: the count, the confirmation,
// the depth-first walk in link order, and the one-file quick dump.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/job.h"
#include "platform/output_paths.h"
#include "platform/reporter.h"
#include "recovery/entry_view.h"

namespace quarnel {

// Files under folder, by the folder and file tests for saving (every folder counted once),
// and the bytes of those the save writes (NTFS's "$BadClus" is counted, never written).
struct SaveTally {
  std::int64_t files = 0;
  std::uint64_t bytes = 0;
};
SaveTally tallyFiles(const EntryView& view, EntryId folder);
inline std::int64_t countFiles(const EntryView& view, EntryId folder) { return tallyFiles(view, folder).files; }

struct SaveResult {
  std::int64_t total = 0;    // files the save covers, counted before it starts (0: not counted)
  std::int64_t files = 0;    // counted and handled, as the walk's counter
  std::int64_t written = 0;  // files whose content was written in full
  std::int64_t skipped = 0;  // counted but never written by design (NTFS "$BadClus")
  std::int64_t existing = 0;  // left alone: an earlier save wrote them (skipExisting)
  std::vector<std::string> failures;  // one line per file or folder that could not be saved
  // The first failure of the output itself (a full disk, a file-size limit); the save stops
  // at it, as every further file would fail the same way.
  std::string writeError;
  bool ended() const { return !writeError.empty(); }
};

// One file of a save as its record lists it.
struct SavedFileRecord {
  enum class Status { Ok, Partial, Failed, Existing, Skipped, Stopped };
  std::string volumePath;  // "/a/b" on the volume
  std::string savedPath;   // where it was written; empty when nowhere
  std::uint64_t size = 0;
  std::string sha256;      // of the bytes written, when asked for and written
  bool deleted = false;
  Status status = Status::Ok;
  std::string reason;      // for Partial and Failed
};

const char* savedStatusName(SavedFileRecord::Status s);

class SaveLog {
 public:
  virtual ~SaveLog() = default;
  virtual void saved(const SavedFileRecord& record) = 0;
};

struct SaveSettings {
  // A file already there under its own name with its size and time is left alone instead of
  // being written again as "name (2)": an interrupted save goes on where it ended.
  bool skipExisting = false;
  // Told of every file, with the SHA-256 of what was written when hashes is set.
  SaveLog* log = nullptr;
  bool hashes = false;
  // The volume path of the folder or file saved, for the log.
  std::string volumePath = "/";
};

// Writes the contents of folder (not the folder itself) into outDir, depth first in link
// order, until the job is stopped. Names are made safe and nothing is overwritten. Progress
// is the count of files handled (of the total the caller set from countFiles). The caller
// counts and asks before it calls: nothing in here waits for a person.
Status saveFolderContents(EntryView& view, EntryId folder, const std::string& outDir,
                             Reporter& reporter, JobControl& job, SaveResult& result,
                             const SaveSettings& settings = {});
// The same into an open output folder, which it leaves as it found it; how it ended is in
// result and job.
void saveFolderContents(EntryView& view, EntryId folder, OutputFolder& out, Reporter& reporter, JobControl& job,
                        SaveResult& result, const SaveSettings& settings = {});

// One file of a save into dir (as its own name, made unique), counted in result: written,
// skipped by design (NTFS "$BadClus") or failed with why; the status line and the size label
// say which file. A write error ends the save (result.writeError) and a stop the file; either
// removes what was written of it. The path written, or empty.
// A stop ends the file too: its partial copy is removed.
std::string saveFile(EntryView& view, EntryId file, const std::string& dir, Reporter& reporter, JobControl& job,
                     SaveResult& result, const SaveSettings& settings = {});
std::string saveFile(EntryView& view, EntryId file, const OutputFolder& dir, Reporter& reporter, JobControl& job,
                     SaveResult& result, const SaveSettings& settings = {});

}  // namespace quarnel
