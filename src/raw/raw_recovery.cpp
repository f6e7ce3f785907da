/*
 * Loads signature definitions into a carver, carves one volume and copies each find to an output
 * folder. recoverRaw loads the default file and then the named files, sizes a reader to the
 * volume, runs the carve and, when an output folder is given, hands every find index to
 * saveFoundFiles. That function gives each category one folder, made the first time a find of that
 * category comes up. It streams each find through copyFind with one reused 1 MiB buffer. The job
 * is polled between files and between blocks, so a stop ends the save within one block.
 */
#include "raw/raw_recovery.h"

#include <algorithm>
#include <map>

#include "platform/output_paths.h"
#include "fs/record_volume.h"
#include "raw/signature_file.h"

namespace quarnel {
namespace {

// The block size bounds both the reused buffer and each read; a 2.5 MiB find takes three reads of
// 1, 1 and 0.5 MiB.
constexpr std::int64_t kCopyBlock = 1048576;
constexpr std::uint64_t kMiB = 1048576;

// Copies length bytes at start of the volume into out; false when some could not be read,
// the output failed or the job was stopped.
bool copyFind(const VolumeReader& volume, std::int64_t start, std::int64_t length, OutputFile& out,
              std::vector<std::byte>& buffer, JobControl& job, std::string& error) {
  // Only the first failed read sets error and clears complete; the copy goes on, so later blocks
  // still land at their own offsets in the output.
  bool complete = true;
  for (std::int64_t done = 0; done < length;) {
    // A stop replaces any read message with exactly "stopped", which saveFoundFiles compares
    // against.
    if (job.shouldStop()) {
      error = "stopped";
      return false;
    }
    const std::int64_t n = std::min(kCopyBlock, length - done);
    MutableByteSpan chunk(buffer.data(), static_cast<std::size_t>(n));
    const VolumeRead r = volume.read(static_cast<std::uint64_t>(start + done), chunk);
    if (!r && complete) {
      error = r.pastEnd() ? "some of it lies past the volume's end and was written as zeros"
                          : "some of it could not be read and was written as zeros: " + volume.lastError();
      complete = false;
    }
    if (!out.write(chunk)) {
      error = "cannot write " + out.error();
      return false;
    }
    done += n;
  }
  return complete;
}

}  // namespace

SaveFindsResult saveFoundFiles(const VolumeReader& volume, const myJpg& carver,
                               const std::vector<std::size_t>& which, const std::string& outDir,
                               Reporter& reporter, JobControl& job) {
  SaveFindsResult result;
  // A failed folder is cached as an empty path and not retried: the first find of that category
  // gets makeUniqueFolder's error, later ones the generic message below.
  std::map<std::string, std::string> folders;  // category -> folder made for it
  std::vector<std::byte> buffer(static_cast<std::size_t>(kCopyBlock));
  reporter.progressRange(0, static_cast<std::int64_t>(which.size()));
  // The loop ends at a stop or at the first output failure, and the remaining finds get no entry
  // in files.
  for (std::size_t k = 0; k < which.size() && !job.shouldStop() && result.writeError.empty(); ++k) {
    reporter.progressPosition(static_cast<std::int64_t>(k));
    SavedFind saved;
    saved.find = which[k];
    // An index beyond the finds is skipped without an entry in files, so files may be shorter than
    // which.
    if (saved.find >= carver.foundFiles.size()) continue;
    const FoundFile& f = carver.foundFiles[saved.find];
    const FileTypeDefinition& def = carver.definitions[f.definition];
    auto folder = folders.find(def.category);
    if (folder == folders.end()) {
      std::string error;
      folder = folders.emplace(def.category, makeUniqueFolder(outDir, def.category, error)).first;
      if (folder->second.empty()) saved.error = error;
    }
    if (!folder->second.empty()) {
      const std::string& name = f.name;
      OutputFile out;
      saved.path = createUniqueFile(folder->second, name, out);
      if (saved.path.empty()) {
        saved.error = "cannot create a file for " + name + " in " + folder->second + ": " + out.error();
        // Only a failure of the output itself ends the whole save; other creation failures just
        // mark this find.
        if (out.writeFailed()) result.writeError = saved.error;
      } else {
        reporter.status("saving File  " + saved.path);
        const bool complete = copyFind(volume, f.start, f.length, out, buffer, job, saved.error);
        // copyFind reports a stop only through this exact text.
        const bool stopped = !complete && saved.error == "stopped";
        // The file is closed only when its content went out, and a failed close is reported like a
        // failed write.
        if (!stopped && !out.writeFailed() && !out.close()) saved.error = "cannot write " + out.error();
        if (stopped || out.writeFailed()) {
          // A file cut short never stays under its final name.
          out.discard();
          saved.path.clear();
          // A stop leaves writeError empty, so the caller can tell an interrupted save from a
          // failing output.
          if (!stopped) result.writeError = saved.error;
        } else if (complete) {
          // A find with unreadable bytes stays on disk with its error but is not counted in
          // written.
          ++result.written;
        }
      }
    } else if (saved.error.empty()) {
      saved.error = "cannot make a folder for " + def.category + " in " + outDir;
    }
    result.files.push_back(std::move(saved));
  }
  reporter.progressPosition(static_cast<std::int64_t>(which.size()));
  return result;
}

RawRecoveryResult recoverRaw(myJpg& carver, readWriteInterface& disk, const VolumeRecord& volume,
                             const RawRecoveryRequest& request, Reporter& reporter,
                             CarveTreeSink& tree, JobControl& job) {
  RawRecoveryResult result;
  // The default file is optional: only an Invalid load is reported, any other status is passed
  // over silently, and the run goes on either way.
  if (!request.defaultFile.empty()) {
    SignatureFileLoad load = loadSignatureFile(request.defaultFile, SignatureFileVariant::Default);
    if (load.status == LoadStatus::Loaded) carver.addRecords(load.records);
    if (load.status == LoadStatus::Invalid) result.problems.push_back({request.defaultFile, load.message});
  }
  for (const std::string& path : request.signatureFiles) {
    SignatureFileLoad load = loadSignatureFile(path, SignatureFileVariant::Chosen);
    // Any problem with a named file ends the run before carving, with carved still false.
    if (load.status != LoadStatus::Loaded) {
      result.problems.push_back({path, load.message});
      return result;
    }
    carver.addRecords(load.records);
  }

  // The listed size is in whole MiB, so the reader is cut only when that is smaller; with a 10.5
  // MiB reader, size / kMiB is 10, so a listed 10 MiB carves all 10.5 MiB while a listed 8 MiB
  // carves the first 8,388,608 bytes.
  const auto mib = static_cast<std::uint64_t>(volumeSizeMiB(volume));
  if (mib == 0) {
    reporter.warning(WarningKind::Notice, "zero size volume..");
    return result;
  }
  // The volume's own reader: the disk may be shared with open volumes and other jobs.
  const VolumeReader reader = volumeReaderFor(disk, volume);
  // The carve covers the size the list gives; a volume that ends in the disk's last MiB, to its end.
  const VolumeReader carved = mib >= reader.size() / kMiB ? reader : reader.first(mib * kMiB);

  reporter.status("Processing.....");
  // A failed or stopped carve returns with carved false and saves nothing.
  if (!carver.carveVolume(carved, reporter, tree, job)) return result;
  reporter.status("Processing done");
  result.carved = true;
  // Without an output folder the run ends after the carve, leaving the finds in the carver.
  if (request.outFolder.empty()) return result;
  // Every find in the carver's order, read back through the same cut reader the carve used, so the
  // find offsets match.
  std::vector<std::size_t> all(carver.foundFiles.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  result.saved = saveFoundFiles(carved, carver, all, request.outFolder, reporter, job);
  return result;
}

}  // namespace quarnel
