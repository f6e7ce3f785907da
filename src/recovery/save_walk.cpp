/*
 * Saves files and folders of an entry view under an output folder and counts them beforehand.
 * CopySink sits between a view's writeContent and the output file, hashing, collecting unreadable
 * ranges and ending on a stop. dump writes one file with it, and saveFile picks skip, existing or
 * write and logs the record. The folder walk uses its own stack, entering an output folder per
 * saved folder and calling saveFile for each file. Every call adds to one SaveResult, and a
 * non-empty writeError ends the walk.
 */
#include "recovery/save_walk.h"

#include <cstdio>
#include <optional>
#include <set>

#include "platform/output_paths.h"
#include "platform/sha256.h"

namespace quarnel {
namespace {

// "/a" and "b" give "/a/b"; "/" and "b" give "/b"; "" and "b" give "/b".
std::string childPath(const std::string& folder, const std::string& name) {
  return (folder.empty() || folder.back() != '/' ? folder + "/" : folder) + name;
}

// Passes content to the file: notes what could not be read, hashes what is written, and
// ends the copy when the job is stopped.
class CopySink : public ByteSink {
 public:
  CopySink(ByteSink& out, JobControl& job, bool hash) : out_(out), job_(job) {
    if (hash) hash_.emplace();
  }
  bool write(ByteSpan data) override {
    // A stop is noted before any write, so dump can tell a stopped copy from a failed write;
    // returning false asks the writer to end.
    if (job_.stopRequested()) {
      stopped_ = true;
      return false;
    }
    if (hash_) hash_->update(data);
    return out_.write(data);
  }
  bool writeHole(std::uint64_t length) override {
    if (job_.stopRequested()) {
      stopped_ = true;
      return false;
    }
    // Holes are hashed as zeros, so the digest covers the same bytes a full write would.
    if (hash_) hash_->updateZeros(length);
    return out_.writeHole(length);
  }
  void unreadable(std::uint64_t offset, std::uint64_t length) override {
    // first_ keeps only where the first unreadable range began; bytes_ sums all of them: 512 bytes
    // at 4096 then 1024 at 8192 give "1536 bytes from byte 4096 on".
    if (bytes_ == 0) first_ = offset;
    bytes_ += length;
  }
  std::string text() const {
    return std::to_string(bytes_) + " bytes from byte " + std::to_string(first_) +
           " on could not be read and were saved as zeros";
  }
  std::uint64_t bytes() const { return bytes_; }
  bool stopped() const { return stopped_; }
  std::string digest() { return hash_ ? hash_->hex() : std::string(); }

 private:
  ByteSink& out_;
  JobControl& job_;
  std::optional<Sha256> hash_;
  std::uint64_t bytes_ = 0, first_ = 0;
  bool stopped_ = false;
};

// Writes one file into dir under its own name made unique, filling in the record.
void dump(EntryView& view, EntryId file, const OutputFolder& dir, JobControl& job, const SaveSettings& settings,
          SavedFileRecord& record, bool& writeFailed) {
  using Status = SavedFileRecord::Status;
  OutputFile out;
  std::string path = dir.createUniqueFile(view.savedName(file), out);
  // An empty path means no file could be made under any unique name.
  if (path.empty()) {
    record.status = Status::Failed;
    record.reason = "cannot create a file for " + view.name(file) + " in " + dir.path() + ": " + out.error();
    writeFailed = out.writeFailed();
    return;
  }
  CopySink copy(out, job, settings.hashes);
  const bool read = view.writeContent(file, copy);
  // Checked before close, so a stopped or failed copy is discarded rather than closed under its
  // final name.
  if (copy.stopped() || out.writeFailed()) {
    // A half file under the final name would pass for a saved one.
    record.status = copy.stopped() ? Status::Stopped : Status::Failed;
    record.reason = copy.stopped() ? "stopped" : "cannot write " + out.error();
    writeFailed = out.writeFailed();
    out.discard();
    return;
  }
  // close also sets the times; a failure here is an output failure like a failed write.
  if (!out.close(view.accessedTime(file), view.modifiedTime(file))) {
    record.status = Status::Failed;
    record.reason = "cannot write " + out.error();
    writeFailed = true;
    out.discard();
    return;
  }
  record.savedPath = path;
  record.sha256 = copy.digest();
  // Unreadable ranges give the more exact reason; a false return without any such range gets the
  // general one, and Status stays Ok otherwise.
  if (copy.bytes() != 0) {
    record.status = Status::Partial;
    record.reason = path + ": " + copy.text();
  } else if (!read) {
    record.status = Status::Partial;
    record.reason = path + ": some of the content could not be read";
  }
}

}  // namespace

const char* savedStatusName(SavedFileRecord::Status s) {
  switch (s) {
    case SavedFileRecord::Status::Ok: return "ok";
    case SavedFileRecord::Status::Partial: return "partial";
    case SavedFileRecord::Status::Failed: return "failed";
    case SavedFileRecord::Status::Existing: return "existing";
    case SavedFileRecord::Status::Skipped: return "skipped";
    case SavedFileRecord::Status::Stopped: return "stopped";
  }
  return "?";
}

SaveTally tallyFiles(const EntryView& view, EntryId folder) {
  // The starting folder is marked seen, so a link back to it is not walked again.
  std::set<EntryId> seen{folder};
  std::vector<std::vector<EntryId>> stack{view.children(folder)};
  SaveTally t;
  while (!stack.empty()) {
    std::vector<EntryId> children = std::move(stack.back());
    stack.pop_back();
    for (EntryId child : children) {
      if (view.isFolderForSaving(child)) {
        // Folders that are not descended add nothing; files are counted at each place they appear,
        // and unwritten ones add no bytes.
        if (view.descendWhenSaving(child) && seen.insert(child).second) stack.push_back(view.children(child));
      } else if (view.isFileForSaving(child)) {
        ++t.files;
        if (view.writeWhenSaving(child)) t.bytes += view.size(child);
      }
    }
  }
  return t;
}

Status saveFolderContents(EntryView& view, EntryId folder, const std::string& outDir,
                             Reporter& reporter, JobControl& job, SaveResult& result,
                             const SaveSettings& settings) {
  OutputFolder out;
  std::string error;
  if (!out.open(outDir, error)) {
    result.writeError = error;
  } else {
    saveFolderContents(view, folder, out, reporter, job, result, settings);
  }
  job.setDone(result.files);
  // A stop wins over an output error, which wins over per-file failures: 2 failures of 10 files
  // give "2 of 10 files could not be saved in full".
  if (job.stopRequested()) return Status::stopped();
  if (result.ended()) return Status::ioError(result.writeError);
  if (!result.failures.empty())
    return Status::ioError(std::to_string(result.failures.size()) + " of " + std::to_string(result.files) +
                              " files could not be saved in full");
  return Status::done();
}

void saveFolderContents(EntryView& view, EntryId folder, OutputFolder& out, Reporter& reporter, JobControl& job,
                        SaveResult& result, const SaveSettings& settings) {
  // Depth first in link order with a stack of our own: a tree read from disk may nest deeper
  // than any call stack.
  struct Frame {
    std::vector<EntryId> children;
    std::size_t next = 0;
    std::size_t volumePathLength = 0;
    bool entered = false;  // a folder of its own was entered for it
  };
  std::set<EntryId> seen{folder};  // a folder linked twice is saved once
  std::string volumePath = settings.volumePath;
  std::vector<Frame> stack;
  stack.push_back({view.children(folder), 0, volumePath.size(), false});
  std::string error;
  while (!stack.empty()) {
    // This frame's children are done: pop it and leave its output folder if one was entered for
    // it.
    if (stack.back().next == stack.back().children.size()) {
      const bool entered = stack.back().entered;
      stack.pop_back();
      if (entered && !out.leave(error)) {
        result.writeError = error;
        return;
      }
      continue;
    }
    // Checked before each child; breaking leaves the open frames to the unwind at the end.
    if (job.shouldStop() || result.ended()) break;
    Frame& frame = stack.back();
    const EntryId child = frame.children[frame.next++];
    job.setDone(result.files);
    reporter.progressPosition(result.files);
    // Cut back to this frame's folder before appending, so siblings do not pile up: "/a/x" becomes
    // "/a" and then "/a/y".
    volumePath.resize(frame.volumePathLength);
    volumePath = childPath(volumePath, view.name(child));
    if (view.isFolderForSaving(child)) {
      if (!view.descendWhenSaving(child)) continue;
      const std::string name = view.savedName(child);
      bool entered = false;
      // An empty saved name puts the folder's children into the current output folder, with
      // nothing to leave afterwards.
      if (!name.empty()) {
        if (!out.enter(name, error)) {
          result.failures.push_back("cannot make the folder for " + volumePath + ": " + error);
          // A folder that cannot be made is logged as a failure and its whole subtree is skipped.
          continue;
        }
        entered = true;
      }
      // Entered and left at once when already saved, so the folder is made as for any link.
      stack.push_back({seen.insert(child).second ? view.children(child) : std::vector<EntryId>{}, 0,
                       volumePath.size(), entered});
    } else if (view.isFileForSaving(child)) {
      // Each file gets a copy of the settings carrying its own volume path for the log.
      SaveSettings one = settings;
      one.volumePath = volumePath;
      saveFile(view, child, out, reporter, job, result, one);
    }
  }
  // Ended early: back to where the caller was.
  for (; !stack.empty(); stack.pop_back())
    if (stack.back().entered && !out.leave(error)) return;
}

std::string saveFile(EntryView& view, EntryId file, const std::string& dir, Reporter& reporter, JobControl& job,
                     SaveResult& result, const SaveSettings& settings) {
  OutputFolder out;
  std::string error;
  // A folder that cannot be opened counts the file as handled and failed, and sets writeError so a
  // walk would end.
  if (out.open(dir, error)) return saveFile(view, file, out, reporter, job, result, settings);
  ++result.files;
  result.failures.push_back(error);
  result.writeError = error;
  return {};
}

std::string saveFile(EntryView& view, EntryId file, const OutputFolder& dir, Reporter& reporter, JobControl& job,
                     SaveResult& result, const SaveSettings& settings) {
  using Status = SavedFileRecord::Status;
  ++result.files;
  reporter.status("saving File  " + dir.path() + "/" + safeComponent(view.savedName(file)));
  char label[64];
  // Whole KiB rounded down: 1535 bytes show as "0 kb"... 2047 as "1 kb".
  std::snprintf(label, sizeof label, "File size: %lld kb", static_cast<long long>(view.size(file) / 1024));
  reporter.detail(label);
  SavedFileRecord record;
  record.volumePath = settings.volumePath;
  record.size = view.size(file);
  record.deleted = view.deleted(file);
  // Files never written by design are skipped before the existing check, so they are never
  // reported as existing.
  if (!view.writeWhenSaving(file)) {
    ++result.skipped;
    record.status = Status::Skipped;
  } else if (settings.skipExisting &&
             dir.holdsSavedFile(view.savedName(file), view.size(file), view.modifiedTime(file))) {
    ++result.existing;
    record.status = Status::Existing;
    record.savedPath = dir.path() + "/" + safeComponent(view.savedName(file));
  } else {
    bool writeFailed = false;
    dump(view, file, dir, job, settings, record, writeFailed);
    // A stopped file counts neither as written nor as a failure.
    if (record.status == Status::Ok) ++result.written;
    if (record.status == Status::Partial || record.status == Status::Failed) result.failures.push_back(record.reason);
    // Only output failures set writeError; unreadable content alone does not end the save.
    if (writeFailed) result.writeError = record.reason;
  }
  reporter.detail("");
  // Every file is logged, whatever its status.
  if (settings.log) settings.log->saved(record);
  return record.savedPath;
}

}  // namespace quarnel
