// The Save button in two steps the page drives: first the count and the question, then, on
// Yes, the save as a job. The engine's walk never waits for a person.
#pragma once

#include <cstdint>
#include <string>

#include "platform/job.h"
#include "recovery/entry_store.h"
#include "recovery/entry_view.h"
#include "recovery/save_walk.h"

namespace quarnel::app {

struct SaveQuestion {
  bool refused = false;  // nothing to ask: the refusal says why (may be empty: nothing to save)
  std::string refusal;   // "select output folder"
  std::int64_t files = 0;
  std::uint64_t bytes = 0;  // of the files it will write
  std::string question;  // "number of files found inside this folder = N .do u want ..."
};

SaveQuestion prepareSave(const EntryView& view, EntryId folder, const std::string& outDir);

// Saves the folder's contents into outDir; says "work done" through reporter when the walk
// ran to its end (not after a stop, nor when the output itself failed).
Status runSave(EntryView& view, EntryId folder, const std::string& outDir, Reporter& reporter,
                  JobControl& job, SaveResult& result, const SaveSettings& settings = {});

// Save when entries are checked: the topmost checked entries (CheckTree::selection), each
// written where it lies on the volume below outDir (its folders made as needed), a checked
// folder with all it holds. The question counts every file that will be written.
SaveQuestion prepareSaveChecked(const EntryStore& store, const std::vector<EntryId>& selection,
                                const std::string& outDir);
Status runSaveChecked(EntryStore& store, const std::vector<EntryId>& selection, const std::string& outDir,
                         Reporter& reporter, JobControl& job, SaveResult& result, const SaveSettings& settings = {});

// What a careful save checks of its output folder before it writes: that it is a folder it can
// write into (else refusal says why), and, as warnings to confirm, that it does not lie on a
// member drive (or a partition of one) and that it has room for bytes.
struct SaveTargetCheck {
  std::string refusal;
  std::vector<std::string> warnings;
};
SaveTargetCheck checkSaveTarget(const std::string& outDir, const std::vector<std::string>& members, std::uint64_t bytes);

// The line a save ends with, over the total counted before it began: "saved 12 of 14 files",
// "stopped: saved 3 of 14 files", and how many failed (the failures are listed apart).
std::string saveSummary(const SaveResult& result, StatusCode how = StatusCode::Ok);

}  // namespace quarnel::app
