#include "app/save_flow.h"

namespace quarnel::app {

namespace {

std::string question(std::int64_t files) {
  return "number of files found inside this folder = " + std::to_string(files) +
         " .do u want to continue dumping these files..?";
}

std::int64_t filesIn(const EntryView& view, EntryId e) {
  return view.isFolderForSaving(e) ? countFiles(view, e) : view.isFileForSaving(e) ? 1 : 0;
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
    return q;
  }
  q.files = countFiles(view, folder);
  q.question = question(q.files);
  return q;
}

Status runSave(EntryView& view, EntryId folder, const std::string& outDir, Reporter& reporter,
                  JobControl& job, SaveResult& result) {
  job.beginPhase(0, countFiles(view, folder));
  Status r = saveFolderContents(view, folder, outDir, reporter, job, result);
  reporter.finished("work done");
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
  for (EntryId e : selection) q.files += filesIn(store, e);
  q.question = question(q.files);
  return q;
}

Status runSaveChecked(EntryStore& store, const std::vector<EntryId>& selection, const std::string& outDir,
                         Reporter& reporter, JobControl& job, SaveResult& result) {
  std::int64_t total = 0;
  for (EntryId e : selection) total += filesIn(store, e);
  job.beginPhase(0, total);
  Status r = Status::done();
  for (EntryId e : selection) {
    if (job.shouldStop()) {
      r = Status::stopped();
      break;
    }
    // The folders it lies in, from the root down, made below outDir as the volume has them.
    std::vector<EntryId> chain;
    for (EntryId p = store.parent(e); p != kNoEntry && p != store.root(); p = store.parent(p)) chain.push_back(p);
    // A folder without a name keeps its contents in the folder above, as the save walk does.
    std::string dir = outDir, error;
    const auto enter = [&](EntryId folder) {
      const std::string name = store.savedName(folder);
      if (!dir.empty() && !name.empty()) dir = makeFolder(dir, name, error);
    };
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) enter(*it);
    if (store.isFolderForSaving(e)) enter(e);
    if (dir.empty()) {
      result.failures.push_back(error);
      continue;
    }
    if (store.isFolderForSaving(e)) {
      r = saveFolderContents(store, e, dir, reporter, job, result);
      if (r.code == StatusCode::Stopped || result.ended()) break;
      continue;
    }
    if (!store.isFileForSaving(e)) continue;
    saveFile(store, e, dir, reporter, job, result);
    job.setDone(result.files);
    if (result.ended()) break;
  }
  if (job.stopRequested()) r = Status::stopped();
  if (r.code != StatusCode::Stopped && result.ended())
    r = Status::ioError(result.writeError);
  else if (r.code != StatusCode::Stopped && !result.failures.empty())
    r = Status::ioError(std::to_string(result.failures.size()) + " of " + std::to_string(result.files) +
                           " files could not be saved in full");
  else if (r.code != StatusCode::Stopped)
    r = Status::done();
  reporter.finished("work done");
  return r;
}

std::string saveSummary(const SaveResult& result) {
  std::string s = "saved " + std::to_string(result.written) + " of " + std::to_string(result.files) + " files";
  if (result.skipped > 0) s += " (" + std::to_string(result.skipped) + " never written, as $BadClus)";
  for (const auto& f : result.failures) s += "\n" + f;
  return s;
}

}  // namespace quarnel::app
