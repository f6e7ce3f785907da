/*
 * Builds the quarnel command line and runs the one subcommand given. run binds a single
 * ArrayOptions to members, volumes and export, adds detect and drives, registers the browse and
 * carve commands, and parses. Each callback stores its exit code in status. Array commands
 * configure a FileReadSeekRaid, open it and print its warnings before working. Results go to
 * standard output as text, tsv or json lines, and errors and warnings go to standard error. Exit
 * codes are 0 for success, 1 when a command cannot finish or finds damage, 2 for refused options,
 * and kStoppedStatus when an interrupt stopped the shared job.
 */
#include "cli/commands.h"

#include <cstdio>
#include <memory>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "app/assembly_check.h"
#include "cli/array_options.h"
#include "cli/terminal_reporter.h"
#include "cli/volume_options.h"
#include "detect/detect.h"
#include "platform/block_devices.h"
#include "platform/interrupt.h"
#include "platform/output_file.h"
#include "platform/raw_file.h"
#include "storage/disk_export.h"
#include "storage/file_read_seek_vhd.h"
#include "storage/member_info.h"
#include "volumes/partition.h"

namespace quarnel::cli {
namespace {

// Same meanings as in the carve commands: 1 cannot, 2 usage.
constexpr int kCannot = 1;
constexpr int kUsage = 2;

// 2048 sectors of 512 bytes make one MiB. The division truncates, so 3000 sectors show "1 MiB".
std::string mib(std::int64_t sectors) { return std::to_string(sectors / 2048) + " MiB"; }

// dump(-1) writes compact JSON, so each object is one output line.
void printJson(const nlohmann::ordered_json& j) {
  // A damaged name may not be UTF-8; its bad bytes become U+FFFD rather than end the listing.
  std::printf("%s\n", j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
}

// Configures and opens the virtual disk the ARRAY options name; prints why not.
bool openArray(const ArrayOptions& o, FileReadSeekRaid& raid, Reporter& reporter, int& status) {
  std::string error;
  raid.setReporter(&reporter);
  if (!configureArray(o, raid, error)) {
    printError(error);
    status = kUsage;
    return false;
  }
  if (!raid.open("raid Hard disk..")) {
    printError("cannot open the array: " + raid.lastError());
    status = kCannot;
    return false;
  }
  for (const auto& w : raid.warnings()) printError("warning: " + w);
  const app::AssemblyCheck check = app::checkAssembly(raid);
  if (!check.hint.empty()) printError("warning: " + check.hint);
  return true;
}

// One line describing the array, e.g. a level-5 array of 4 members with 128-sector stripes:
// "<level>, 4 members, stripe 128 sectors, <layout>: N sectors (M MiB)". One member at level 0 is
// "single disk", and levels 1 and linear show no stripe.
std::string arraySummary(const FileReadSeekRaid& raid) {
  const bool striped = raid.raidLevel != 1 && raid.raidLevel != kLevelLinear;
  std::string s = raid.memberCount == 1 && raid.raidLevel == 0
                      ? "single disk"
                      : app::levelName(raid.raidLevel) + ", " + std::to_string(raid.memberCount) + " members" +
                            (striped ? ", stripe " + std::to_string(raid.stripeSectors) + " sectors" : "");
  if (raid.raidLevel == 5 || raid.raidLevel == 6 || raid.raidLevel == 10)
    s += ", " + app::layoutName(raid.parityLayout, raid.raidLevel);
  return s + ": " + std::to_string(raid.sizeSectors()) + " sectors (" + mib(raid.sizeSectors()) + ")";
}

// Lists every member before opening the array, so members are shown even when the array will not
// open. No progress display is used.
int cmdMembers(const ArrayOptions& o, const std::string& format) {
  TerminalReporter reporter(false);
  FileReadSeekRaid raid;
  std::string error;
  raid.setReporter(&reporter);
  if (!configureArray(o, raid, error)) {
    printError(error);
    return kUsage;
  }
  const bool tsv = format == "tsv", json = format == "json";
  if (!tsv && !json) std::printf("%-5s %-13s %12s %10s %8s  %s\n", "index", "kind", "sectors", "size", "offset", "path");
  int status = 0;
  // Each member's own metadata, read once for the JSON key or the lines after the table.
  const auto described = tsv ? std::vector<detect::DetectedMember>{} : detect::describeMembers(raid.memberNames, o.vhd);
  for (std::size_t i = 0; i < raid.memberNames.size(); ++i) {
    const std::string& name = raid.memberNames[i];
    MemberInfo info = describeMember(name, hasVhdExtension(name));
    // A member that cannot be described is reported and the rest are still listed, but the array
    // is then never opened and the run exits 1.
    if (!info.error.empty()) {
      printError("member " + std::to_string(i) + ": " + info.error);
      status = kCannot;
      continue;
    }
    const std::string path = FileReadSeekRaid::isMissingName(name) ? "missing" : name;
    if (json) {
      // bytes is sectors × 512, e.g. 2048 sectors give 1048576.
      nlohmann::ordered_json j = {{"index", i}, {"kind", info.kind}, {"sectors", info.sectors},
                                  {"bytes", info.sectors * 512}, {"offset", raid.memberOffsets[i]}, {"path", path}};
      const detect::MemberMetadata& md = described[i].metadata;
      if (md.found())
        j["metadata"] = {{"kind", md.kind}, {"role", md.role}, {"level", md.rawLevel}, {"members", md.raidDisks},
                         {"chunk", md.chunkSectors}, {"data_offset", md.dataOffset}, {"array_sectors", md.arraySectors},
                         {"events", md.events}};
      else
        j["metadata"] = nullptr;
      printJson(j);
    }
    else if (tsv)
      std::printf("%zu\t%s\t%lld\t%lld\t%s\n", i, info.kind.c_str(), static_cast<long long>(info.sectors),
                  static_cast<long long>(raid.memberOffsets[i]), path.c_str());
    else
      std::printf("%-5zu %-13s %12lld %10s %8lld  %s\n", i, info.kind.c_str(),
                  static_cast<long long>(info.sectors), mib(info.sectors).c_str(),
                  static_cast<long long>(raid.memberOffsets[i]), path.c_str());
  }
  if (status != 0) return status;
  if (!raid.open("raid Hard disk..")) {
    printError("cannot open the array: " + raid.lastError());
    return kCannot;
  }
  for (const auto& w : raid.warnings()) printError("warning: " + w);
  // The summary and metadata lines come only in text; tsv and json stay one record per line.
  if (!tsv && !json) {
    std::printf("array: %s\n", arraySummary(raid).c_str());
    // What the members say of their array, where they say anything.
    for (std::size_t i = 0; i < described.size(); ++i)
      if (described[i].metadata.found())
        std::printf("member %zu: %s\n", i, detect::metadataText(described[i].metadata).c_str());
  }
  return 0;
}

struct VolumesOptions {
  DiscoveryOptions discovery;
  std::string format = "text";
};

// Lists volumes on the opened array in text, tsv or json. Found volumes are printed even when the
// walk reported damage or was stopped.
int cmdVolumes(const ArrayOptions& o, const VolumesOptions& v) {
  // Progress is shown only while scanning and only on a terminal.
  TerminalReporter reporter(v.discovery.scan && stderrIsTerminal());
  FileReadSeekRaid raid;
  int status = 0;
  if (!openArray(o, raid, reporter, status)) return status;
  if (v.discovery.scan) {
    // The search counts in thousandths of its range.
    const std::int64_t end = v.discovery.to > 0 ? v.discovery.to : raid.sizeSectors();
    // One progress unit is a thousandth of the scanned range, e.g. sectors 0 to 2,000,000 make
    // 1,024,000,000 bytes, so each unit is 1,024,000 bytes.
    reporter.setUnitBytes(static_cast<double>(end - v.discovery.from) * 512.0 / 1000.0);
  }
  std::string error;
  // Discovery options are checked only after the array is open.
  if (!app::checkDiscovery(v.discovery, error)) {
    printError(error);
    return kUsage;
  }
  std::vector<VolumeRecord> list = listVolumes(raid, v.discovery, reporter);
  // What the walk had to say about damaged tables makes the run a failure, after the list.
  int result = reporter.messageCount() > 0 ? kCannot : 0;
  if (commandStopped()) {
    // The search keeps what it found before the stop; the list says so much.
    printError("stopped: " + groupedNumber(static_cast<std::int64_t>(list.size())) +
               " volumes found before the stop");
    result = kStoppedStatus;
  }
  if (v.format == "json") {
    for (const auto& r : list) {
      // The size the table gives, else the whole MiB the list shows.
      const std::int64_t length = r.sizeSectors > 0 ? r.sizeSectors : volumeSizeMiB(r) * 2048;
      nlohmann::ordered_json j = {{"index", std::stoll(r.volumeIndex)}, {"file_system", r.fileSystem},
                          {"start", r.startSector}};
      // end is inclusive: start 2048 with length 204,800 ends at 206,847.
      j["end"] = length > 0 ? nlohmann::ordered_json(r.startSector + length - 1) : nlohmann::ordered_json(nullptr);
      j["length"] = length > 0 ? nlohmann::ordered_json(length) : nlohmann::ordered_json(nullptr);
      j["bytes"] = length > 0 ? nlohmann::ordered_json(length * 512) : nlohmann::ordered_json(nullptr);
      printJson(j);
    }
    return result;
  }
  if (v.format == "tsv") {
    for (const auto& r : list)
      std::printf("%s\t%s\t%s\t%lld\n", r.volumeIndex.c_str(), r.fileSystem.c_str(),
                  volumeSizeText(r).c_str(), static_cast<long long>(r.startSector));
    return result;
  }
  // A stop with nothing found prints no table, only the stop message. An empty list that was not
  // stopped gets the header and "no volumes found".
  if (list.empty() && result == kStoppedStatus) return result;
  std::printf("%-5s %-28s %-12s %s\n", "index", "file system", "size", "start sector");
  for (const auto& r : list)
    std::printf("%-5s %-28s %-12s %lld\n", r.volumeIndex.c_str(), r.fileSystem.c_str(),
                volumeSizeText(r).c_str(), static_cast<long long>(r.startSector));
  if (list.empty()) std::printf("no volumes found\n");
  return result;
}

struct ExportOptions {
  std::string out;
  std::int64_t from = 0;
  // -1 means up to the end of the disk.
  std::int64_t count = -1;
  bool force = false;
  bool resume = false;
};

// Writes sectors from --from onward to standard output ("-"), in place onto a device or pipe, or
// to FILE.part renamed to FILE when whole. Every refusal happens before the array is opened.
int cmdExport(const ArrayOptions& o, const ExportOptions& e) {
  const bool toStdout = e.out == "-";
  // The image grows under FILE.part and takes its name only when whole, so an interrupted
  // or failed export never passes for a finished one, and --resume knows where it ended.
  const std::string part = e.out + ".part";
  // A device (a disk to clone onto) or a pipe is written in place: a partial file beside it
  // and a rename would put a plain file where the device was.
  const bool inPlace = !toStdout && isSpecialFile(e.out);
  if (inPlace) {
    if (e.resume) {
      printError("--resume needs an image file: " + e.out + " is a device or pipe");
      return kUsage;
    }
    // Writing onto a member would overwrite data the array is read from.
    for (const auto& m : o.members)
      if (sameFile(m, e.out)) {
        printError("refusing to write to " + e.out + ": it is a member of the array");
        return kCannot;
      }
    if (!e.force) {
      printError(e.out + " is a device or pipe; pass --force to write the image onto it");
      return kCannot;
    }
  } else if (toStdout) {
    if (e.resume) {
      printError("--resume needs an output file, not standard output");
      return kUsage;
    }
    if (stdoutIsTerminal()) {
      printError("refusing to write a disk image to a terminal: redirect standard output or give --out FILE");
      return kUsage;
    }
  } else {
    // Checks FILE.part too, since that is what gets written.
    for (const auto& m : o.members)
      if (sameFile(m, e.out) || sameFile(m, part)) {
        printError("refusing to write to " + e.out + ": it is a member of the array");
        return kCannot;
      }
    // --resume needs FILE.part. Without --force, an existing FILE or FILE.part is refused, so a
    // partial export is never overwritten silently.
    if (e.resume) {
      if (!pathExists(part)) {
        printError(pathExists(e.out) ? e.out + " is complete: there is nothing to resume"
                                     : "there is no partial export " + part + " to resume");
        return kCannot;
      }
    } else if (!e.force && pathExists(e.out)) {
      printError(e.out + " exists; pass --force to replace it");
      return kCannot;
    } else if (!e.force && pathExists(part)) {
      printError(part + " holds a partial export: pass --resume to go on with it or --force to start again");
      return kCannot;
    }
  }
  TerminalReporter reporter(stderrIsTerminal());
  FileReadSeekRaid raid;
  int status = 0;
  if (!openArray(o, raid, reporter, status)) return status;
  const std::int64_t total = raid.sizeSectors();
  // from may equal total, which leaves a count of 0.
  if (e.from < 0 || e.from > total) {
    printError("--from " + std::to_string(e.from) + " lies outside the disk (" + std::to_string(total) + " sectors)");
    return kCannot;
  }
  // Default count runs to the end, e.g. total 1000 and --from 200 give 800. An explicit --count
  // 900 would then be refused.
  const std::int64_t count = e.count < 0 ? total - e.from : e.count;
  if (count > total - e.from) {
    printError("--count " + std::to_string(count) + " from sector " + std::to_string(e.from) +
               " runs past the end of the disk (" + std::to_string(total) + " sectors)");
    return kCannot;
  }
  OutputFile out;
  std::int64_t already = 0;  // sectors a resumed export keeps
  if (toStdout) {
    out.useStandardOutput();
  } else if (inPlace) {
    if (!out.openInPlace(e.out)) {
      printError("cannot open " + out.error());
      return kCannot;
    }
  } else if (e.resume) {
    // A partial block at the end is discarded, so if a block were 2048 sectors, a 5000-sector part
    // keeps 4096 and sector 4096 onward is written again.
    const std::int64_t have = regularFileSize(part) / 512;
    already = std::min(have / kExportBlockSectors * kExportBlockSectors, count);
    // A part longer than the requested range cannot be from the same export.
    if (have > count) {
      printError(part + " is longer than this export (" + std::to_string(count) +
                 " sectors): it is not a partial export of the same range");
      return kCannot;
    }
    // Continues the part at byte already × 512.
    if (!out.resume(part, static_cast<std::uint64_t>(already) * 512)) {
      printError("cannot resume " + out.error());
      return kCannot;
    }
  } else if (!out.create(part, e.force)) {
    printError("cannot create " + out.error());
    return kCannot;
  }
  reporter.status("exporting");
  reporter.setUnitBytes(512);
  if (already > 0)
    std::fprintf(stderr, "resuming after sector %lld of %lld\n", static_cast<long long>(already),
                 static_cast<long long>(count));
  // Only what the part file lacks is read: from + already onward, for count - already sectors.
  ExportResult r = exportSectors(raid, e.from + already, count - already, out, reporter, &commandJob());
  reporter.finish();
  const std::int64_t done = already + r.sectorsWritten;
  const bool partFile = !toStdout && !inPlace;
  const std::string where = toStdout ? "standard output" : inPlace ? e.out : part;
  const std::string howFar = groupedNumber(done) + " of " + groupedNumber(count) + " sectors";
  // The order of checks decides the outcome: stop, then write failure, then the device's close,
  // then the rename, then unread sectors. Only the last two leave a finished FILE.
  if (r.stopped) {
    out.close();
    printError("stopped: exported " + howFar + " into " + where +
               (partFile ? "; run the same command with --resume to go on" : ""));
    return kStoppedStatus;
  }
  if (!r.written) {
    out.close();
    printError("cannot write " + r.error + "; exported " + howFar + " into " + where +
               (partFile ? " (--resume goes on from there)" : ""));
    return kCannot;
  }
  if (inPlace && !out.close()) {
    printError("cannot write " + out.error());
    return kCannot;
  }
  if (partFile && !out.renameTo(e.out, e.force)) {
    printError("cannot name the finished export " + out.error() + "; it is complete in " + part);
    return kCannot;
  }
  // The image is complete and named, but zero-filled sectors make the run exit 1.
  if (r.unreadSectors > 0) {
    printError(std::to_string(r.unreadSectors) + " sectors could not be read and were written as zeros, "
               "the first at sector " + std::to_string(r.firstUnreadSector) + ": " + r.error);
    return kCannot;
  }
  // Reports the whole range, including any part kept by a resume.
  std::fprintf(stderr, "exported %lld sectors (%s) to %s\n", static_cast<long long>(count),
               mib(count).c_str(), toStdout ? "standard output" : e.out.c_str());
  return 0;
}

struct DetectOptions {
  detect::DetectRequest request;
  std::string format = "text";
};

// Runs detection with the shared job and prints candidates numbered from 1. tsv gives the score
// with three decimals, text with two plus shape and evidence. Candidates found before a stop are
// still printed, followed by the stop status.
int cmdDetect(const DetectOptions& d) {
  TerminalReporter reporter(stderrIsTerminal());
  JobControl& job = commandJob();
  detect::DetectResult r = detect::detectArray(d.request, job);
  reporter.finish();
  if (!r.error.empty()) {
    printError(r.error);
    return kCannot;
  }
  for (const auto& note : r.notes) printError("note: " + note);
  if (r.candidates.empty()) {
    printError(commandStopped() ? "stopped before any candidate fitted"
                                : "nothing fits: no level, order, stripe, layout and offsets tried shows a partition "
                                  "table, a boot sector or a file system at its start");
    // An empty result caused by a stop exits with the stop status, not 1.
    return commandStopped() ? kStoppedStatus : kCannot;
  }
  for (std::size_t i = 0; i < r.candidates.size(); ++i) {
    const detect::DetectCandidate& c = r.candidates[i];
    if (d.format == "tsv") {
      std::printf("%zu\t%.3f\t%s\t%s\n", i + 1, c.score, c.evidence.c_str(), c.arrayOptions().c_str());
      continue;
    }
    std::printf("%zu  score %.2f  %s%s\n   evidence: %s\n   %s\n", i + 1, c.score, c.shapeText().c_str(),
                c.arraySectors > 0 ? (", array " + std::to_string(c.arraySectors) + " sectors").c_str() : "",
                c.evidence.c_str(), c.arrayOptions().c_str());
  }
  if (commandStopped()) {
    printError("stopped: the candidates tried so far are listed");
    return kStoppedStatus;
  }
  return 0;
}

// One line per whole-disk block device. An empty list prints nothing and still exits 0.
int cmdDrives() {
  for (const auto& d : listBlockDevices())
    std::printf("%-16s %12lld %10s  %s\n", d.path.c_str(), static_cast<long long>(d.sectors),
                mib(d.sectors).c_str(), d.model.c_str());
  return 0;
}

}  // namespace

// Callbacks capture run's locals by reference. That is valid because they fire inside app.parse,
// before run returns.
int run(int argc, char** argv) {
  CLI::App app{"quarnel: recovers data from broken RAID-0 and RAID-5 arrays. Members are only "
               "ever read."};
  // Exactly one top-level command must be given.
  app.require_subcommand(1);
  app.set_help_all_flag("--help-all", "help for every command");
  app.set_version_flag("--version", "quarnel 1.0");

  ArrayOptions array;
  int status = 0;
  // Set up before parsing, so an interrupt during any command stops the shared job that
  // commandStopped reports on.
  stopJobOnInterrupt(commandJob());

  auto* members = app.add_subcommand("members", "each member: kind, size, probed offset, path");
  addArrayOptions(*members, array);
  std::string membersFormat = "text";
  members->add_option("--format", membersFormat, "text, tsv or json")->check(CLI::IsMember({"text", "tsv", "json"}));
  // members, volumes and export share one ArrayOptions. Only the single parsed subcommand's
  // callback uses it.
  members->callback([&] { status = cmdMembers(array, membersFormat); });

  auto* volumes = app.add_subcommand(
      "volumes", "the volumes on the virtual disk; exits 1 after the list when a table is damaged");
  addArrayOptions(*volumes, array);
  VolumesOptions v;
  addDiscoveryOptions(*volumes, v.discovery);
  volumes->add_option("--format", v.format, "text, tsv or json (start, end and length in sectors)")
      ->check(CLI::IsMember({"text", "tsv", "json"}));
  volumes->callback([&] { status = cmdVolumes(array, v); });

  auto* exp = app.add_subcommand("export", "write the assembled virtual disk as a raw image");
  addArrayOptions(*exp, array);
  ExportOptions e;
  exp->add_option("--out", e.out, "the image file to write (built as FILE.part), a device or pipe to write in place (with --force), or - for standard output")->required();
  exp->add_option("--from", e.from, "first sector")->check(CLI::NonNegativeNumber);
  exp->add_option("--count", e.count, "number of sectors (default: to the end)")->check(CLI::NonNegativeNumber);
  exp->add_flag("--force", e.force, "replace FILE (and FILE.part) if it exists");
  // The parser itself rejects --resume together with --force.
  exp->add_flag("--resume", e.resume, "go on with FILE.part from its last whole 1 MiB block")
      ->excludes("--force");
  exp->callback([&] { status = cmdExport(array, e); });

  auto* detect = app.add_subcommand("detect", "propose the array's level, order, stripe, layout and offsets from its members");
  static DetectOptions detectOptions;
  detect->add_option("-m,--member", detectOptions.request.members,
                     "a member, in any order; \"missing\" for a lost one (or leave it out)")
      ->required();
  // Detection can be limited to level 0 or level 5 only.
  detect->add_option("-l,--level", detectOptions.request.level, "only this RAID level")->check(CLI::IsMember({0, 5}));
  detect->add_option("--max", detectOptions.request.maxResults, "at most this many candidates")
      ->check(CLI::Range(1, 100))
      ->capture_default_str();
  detect->add_option("--format", detectOptions.format, "text or tsv")->check(CLI::IsMember({"text", "tsv"}));
  detect->callback([&] { status = cmdDetect(detectOptions); });

  auto* drives = app.add_subcommand("drives", "the whole-disk block devices of this machine");
  drives->callback([&] { status = cmdDrives(); });

  registerBrowseCommands(app, status);
  registerCarveCommands(app, status);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& err) {
    // app.exit prints the help, version or parse error. Help and version return 0, and every other
    // parse failure becomes exit 2.
    int code = app.exit(err);
    return code == 0 ? 0 : kUsage;
  }
  // Holds the code stored by whichever subcommand callback ran.
  return status;
}

}  // namespace quarnel::cli
