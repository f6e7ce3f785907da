/*
 * Prepares and runs both kinds of save: a whole folder, or the topmost checked entries. The
 * prepare functions only count files and bytes and build the question, refusing when no output
 * folder is named. The run functions count again for the job's total, write through the save walk,
 * and report "work done" only when neither a stop nor an output failure ended them.
 * checkSaveTarget checks a save before it starts, and saveSummary sums it up after.
 */
#include "app/save_flow.h"

#include <algorithm>
#include <vector>

#include "platform/output_paths.h"
#include "platform/times.h"

namespace quarnel::app {

namespace {

std::string question(std::int64_t files) {
  return "number of files found inside this folder = " + std::to_string(files) +
         " .do u want to continue dumping these files..?";
}

// What a save of e covers: a folder's files, or the one file.
SaveTally tallyIn(const EntryView& view, EntryId e) {
  if (view.isFolderForSaving(e)) return tallyFiles(view, e);
  if (!view.isFileForSaving(e)) return {};
  // A file counts its bytes only when it will be written. An entry that is neither a file nor a
  // folder for saving adds nothing.
  return {1, view.writeWhenSaving(e) ? view.size(e) : 0};
}

}  // namespace

SaveQuestion prepareSave(const EntryView& view, EntryId folder, const std::string& outDir) {
  SaveQuestion q;
  if (outDir.empty()) {
    q.refused = true;
    q.refusal = "select output folder";
    return q;
  }
  if (folder == kNoEntry || !view.isFolderForSaving(folder)) {
    q.refused = true;
    // Refused with an empty refusal: there is nothing to save, and nothing to say.
    return q;
  }
  const SaveTally t = tallyFiles(view, folder);
  q.files = t.files;
  q.bytes = t.bytes;
  q.question = question(q.files);
  return q;
}

Status runSave(EntryView& view, EntryId folder, const std::string& outDir, Reporter& reporter,
                  JobControl& job, SaveResult& result, const SaveSettings& settings) {
  result.total = countFiles(view, folder);
  job.beginPhase(0, result.total);
  Status r = saveFolderContents(view, folder, outDir, reporter, job, result, settings);
  if (r.code != StatusCode::Stopped && !result.ended()) reporter.finished("work done");
  return r;
}

SaveQuestion prepareSaveChecked(const EntryStore& store, const std::vector<EntryId>& selection,
                                const std::string& outDir) {
  SaveQuestion q;
  if (outDir.empty()) {
    q.refused = true;
    q.refusal = "select output folder";
    return q;
  }
  for (EntryId e : selection) {
    const SaveTally t = tallyIn(store, e);
    q.files += t.files;
    q.bytes += t.bytes;
  }
  // An empty selection is not refused; it asks about 0 files.
  q.question = question(q.files);
  return q;
}

Status runSaveChecked(EntryStore& store, const std::vector<EntryId>& selection, const std::string& outDir,
                         Reporter& reporter, JobControl& job, SaveResult& result, const SaveSettings& settings) {
  result.total = 0;
  for (EntryId e : selection) result.total += tallyIn(store, e).files;
  job.beginPhase(0, result.total);
  // Folders are made below an open folder, as the save walk makes them, so the chain an entry
  // lies in may be as deep as the volume has it.
  OutputFolder out;
  std::string error;
  // A failed open is kept as writeError rather than returned, so the run still ends through the
  // status logic below.
  if (!out.open(outDir, error)) result.writeError = error;
  for (EntryId e : selection) {
    if (result.ended() || job.shouldStop()) break;
    // The folders it lies in, from the root down, made below outDir as the volume has them.
    std::vector<EntryId> chain;
    for (EntryId p = store.parent(e); p != kNoEntry && p != store.root(); p = store.parent(p)) chain.push_back(p);
    // chain holds the folders from e's parent up to just below the root, nearest first, with e in
    // front when it is a folder. For the file /a/b/c.txt it is [b, a], giving volumePath
    // "/a/b/c.txt".
    if (store.isFolderForSaving(e)) chain.insert(chain.begin(), e);
    // Its path on the volume, for the report's lines.
    SaveSettings here = settings;
    here.volumePath.clear();
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) here.volumePath += "/" + store.name(*it);
    if (!store.isFolderForSaving(e)) here.volumePath += "/" + store.name(e);
    if (here.volumePath.empty()) here.volumePath = "/";
    // A folder without a name keeps its contents in the folder above, as the save walk does.
    std::size_t entered = 0;
    bool made = true;
    // Stops at the first folder that cannot be made. entered counts the levels opened, so exactly
    // those are left again afterwards.
    for (auto it = chain.rbegin(); made && it != chain.rend(); ++it) {
      const std::string name = store.savedName(*it);
      if (name.empty()) continue;
      made = out.enter(name, error);
      if (made) ++entered;
    }
    if (!made) {
      result.failures.push_back(error);
    } else if (store.isFolderForSaving(e)) {
      saveFolderContents(store, e, out, reporter, job, result, here);
    } else if (store.isFileForSaving(e)) {
      saveFile(store, e, out, reporter, job, result, here);
      // After a single file, progress is set to the count of files handled so far.
      job.setDone(result.files);
    }
    // Leaving every level entered puts out back at outDir before the next selected entry.
    for (; entered > 0; --entered)
      if (!out.leave(error)) {
        result.writeError = error;
        break;
      }
  }
  Status r = Status::done();
  // A stop request takes precedence over an output failure, which takes precedence over per-file
  // failures. For example, 2 failures among 10 files give "2 of 10 files could not be saved in
  // full".
  if (job.stopRequested())
    r = Status::stopped();
  else if (result.ended())
    r = Status::ioError(result.writeError);
  else if (!result.failures.empty())
    r = Status::ioError(std::to_string(result.failures.size()) + " of " + std::to_string(result.files) +
                        " files could not be saved in full");
  if (r.code != StatusCode::Stopped && !result.ended()) reporter.finished("work done");
  return r;
}

std::string saveSummary(const SaveResult& result, StatusCode how) {
  // Uses the larger of the counted total and the files handled, so the total shown is never below
  // the number of files handled.
  const std::int64_t total = std::max(result.total, result.files);
  std::string s = std::string(how == StatusCode::Stopped ? "stopped: saved " : "saved ") + std::to_string(result.written) +
                  " of " + std::to_string(total) + " files";
  if (result.skipped > 0) s += " (" + std::to_string(result.skipped) + " never written, as $BadClus)";
  if (result.existing > 0) s += ", " + std::to_string(result.existing) + " already there";
  if (!result.failures.empty())
    s += ", " + std::to_string(result.failures.size()) + (result.failures.size() == 1 ? " failure" : " failures");
  if (result.ended()) s += "; the output failed: " + result.writeError;
  return s;
}

SaveTargetCheck checkSaveTarget(const std::string& outDir, const std::vector<std::string>& members,
                                std::uint64_t bytes) {
  SaveTargetCheck c;
  if (outDir.empty()) {
    c.refusal = "select output folder";
    return c;
  }
  const OutputFolderFacts facts = outputFolderFacts(outDir);
  if (!facts.problem.empty()) {
    c.refusal = facts.problem;
    return c;
  }
  // Members with an empty name or named "missing" are skipped. Each other member drive that holds
  // outDir adds its own warning.
  for (const std::string& m : members)
    if (!m.empty() && m != "missing" && onTheDiskOf(outDir, m))
      c.warnings.push_back(outDir + " lies on the member drive " + m +
                           ": writing there may overwrite what is still to be read");
  if (bytes > facts.freeBytes)
    c.warnings.push_back(outDir + " has " + sizeText(facts.freeBytes) + " free; the files to save take " + sizeText(bytes));
  return c;
}

}  // namespace quarnel::app
