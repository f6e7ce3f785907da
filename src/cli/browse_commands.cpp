// ls, find, cat, save and candidates: the commands that read a parsed volume.
#include <cstdio>
#include <filesystem>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "app/session.h"
#include "app/assembly_check.h"
#include "app/parse_doubt.h"
#include "app/save_report.h"
#include "cli/array_options.h"
#include "cli/commands.h"
#include "cli/terminal_reporter.h"
#include "cli/volume_options.h"
#include "fs/kinds.h"
#include "platform/output_file.h"
#include "platform/raw_file.h"
#include "platform/sha256.h"
#include "recovery/entry_paths.h"
#include "recovery/name_search.h"
#include "recovery/open_volume.h"
#include "recovery/save_walk.h"

namespace quarnel::cli {
namespace {

// Exit status for a command that ran but could not do its work; usage errors get kUsage, and a
// stop gets kStoppedStatus.
constexpr int kCannot = 1;
constexpr int kUsage = 2;

// The array and volume options every browse command takes; a single static instance is bound to
// all subcommands.
struct Target {
  ArrayOptions array;
  VolumeOptions volume;
};

void addTarget(CLI::App& command, Target& t) {
  addArrayOptions(command, t.array);
  addVolumeOptions(command, t.volume);
}

// The command line keeps the end-of-work boxes to itself: its own summary says it.
class QuietReporter : public TerminalReporter {
 public:
  using TerminalReporter::TerminalReporter;
  // Swallows the end-of-work message; each command prints its own result instead.
  void finished(std::string_view) override {}
};

class StdoutSink : public ByteSink {
 public:
  bool write(ByteSpan data) override {
    // True only when fwrite took every byte, so a short write to standard output fails the content
    // write.
    return std::fwrite(data.data(), 1, data.size(), stdout) == data.size();
  }
};

// Everything between the options and a parsed volume: the array, the record, the parse.
struct Opened {
  app::RecoverySession session;
  VolumeRecord record;
  std::unique_ptr<ParsedVolume> volume;  // goes before the session's disk
};

// Opens the array, resolves the record, checks the mode and parses, printing each failure and
// setting status. On true, o holds a parsed volume. Array and assembly warnings go to stderr
// without stopping.
bool openVolume(const Target& t, TerminalReporter& reporter, Opened& o, int& status) {
  std::string error;
  if (const Status opened = o.session.openArray(t.array, reporter); !opened.ok()) {
    printError(opened.message);
    status = exitStatus(opened);
    return false;
  }
  for (const auto& w : o.session.warnings()) printError("warning: " + w);
  const app::AssemblyCheck check = app::checkAssembly(o.session.disk());
  if (!check.hint.empty()) printError("warning: " + check.hint);
  // No job is passed here, so the listing runs to its end.
  if (const Status found = resolveVolume(o.session.disk(), t.volume, reporter, o.record); !found.ok()) {
    printError(found.code == StatusCode::Stopped ? "stopped while the volumes were listed" : found.message);
    status = exitStatus(found);
    return false;
  }
  ParseOptions p;
  // The mode check runs first, so a mode the file system lacks is reported before a missing
  // --candidate.
  if (!app::modeApplies(o.record, t.volume, error) || !app::parseOptionsFor(t.volume, p, error)) {
    printError(error);
    status = kUsage;
    return false;
  }
  o.volume = o.session.openVolume(o.record, p, reporter, commandJob(), error);
  // finish runs before the outcome is judged, on every path.
  reporter.finish();
  // A stop wins over any result: a volume that came back is dropped, and the exit status is
  // kStoppedStatus.
  if (commandStopped()) {
    printError("stopped while the volume was read");
    status = kStoppedStatus;
    o.volume.reset();
    return false;
  }
  if (!o.volume) {
    printError(app::parseFailureText(o.record, error));
    status = kCannot;
    return false;
  }
  // A listing of garbage says so; what it lists is still given, and the exit status is as it was.
  const app::ParseDoubt doubt = app::judgeParse(o.volume->view(), o.session.disk(), o.record);
  if (!doubt.warning.empty()) printError("warning: " + doubt.warning);
  return true;
}

EntryId findOnVolume(const Opened& o, const std::string& path, std::string& spelled) {
  // Whether letter case matters depends on the file system kind's row.
  const bool ignoresCase = kindRow(o.record.kind).ignoresCase;
  EntryId e = findPath(o.volume->view(), path, ignoresCase, &spelled);
  // A path as the rows print it, its tabs and line breaks escaped.
  if (e == kNoEntry && path.find('\\') != std::string::npos)
    e = findPath(o.volume->view(), app::unescapedField(path), ignoresCase, &spelled);
  return e;
}

bool validUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length: 0xxxxxxx is 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4. Any other
    // lead byte, such as a stray continuation byte, fails.
    const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    // Keeps the lead byte's payload bits: for n = 2 the mask is 0x7F >> 2 = 0x1F, so 0xC3 gives
    // 0x03.
    char32_t v = n == 1 ? c : c & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
      const auto t = static_cast<unsigned char>(s[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      v = (v << 6) | (t & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    // C3 A9 gives (0x03 << 6) | 0x29 = 0xE9, which is at least 0x80 and so valid; C0 80 gives 0,
    // below 0x80, and is rejected as overlong.
    if (v < least[n] || (v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF) return false;
    i += n;
  }
  return true;
}

// Two lowercase hex digits per byte, high nibble first: byte 0xE9 gives "e9", and an empty string
// gives an empty one.
std::string hexOf(std::string_view s) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (char c : s) {
    out += kDigits[static_cast<unsigned char>(c) >> 4];
    out += kDigits[static_cast<unsigned char>(c) & 0xF];
  }
  return out;
}

void printJson(const nlohmann::ordered_json& j) {
  // The replace handler turns invalid UTF-8 into U+FFFD instead of throwing; each entry prints as
  // one compact line.
  std::printf("%s\n", j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
}

// An invalid time becomes JSON null rather than text.
nlohmann::ordered_json timeJson(Instant t) { return t.valid ? nlohmann::ordered_json(isoUtcText(t)) : nlohmann::ordered_json(nullptr); }

nlohmann::ordered_json jsonLine(const EntryView& v, EntryId e, const std::string& path) {
  const bool folder = v.isFolder(e);
  // A folder reports size 0 whatever the view holds for it.
  nlohmann::ordered_json j = {{"path", path},
                              {"kind", folder ? "folder" : "file"},
                              {"deleted", v.deleted(e)},
                              {"size", folder ? 0 : v.size(e)},
                              {"modified", timeJson(v.modifiedTime(e))},
                              {"accessed", timeJson(v.accessedTime(e))}};
  // JSON strings are Unicode: a name of other bytes is shown with U+FFFD in path, and given
  // exactly here.
  if (!validUtf8(path)) j["path_hex"] = hexOf(path);
  return j;
}

void printEntry(const EntryView& v, EntryId e, const std::string& path, const std::string& format);

// Fields in order: d or f, 1 when deleted, size (0 for folders), modified time, escaped path. The
// escaped path holds no tab, so every line has five fields.
std::string tsvLine(const EntryView& v, EntryId e, const std::string& path) {
  const bool folder = v.isFolder(e);
  return std::string(folder ? "d" : "f") + "\t" + (v.deleted(e) ? "1" : "0") + "\t" +
         std::to_string(folder ? 0 : v.size(e)) + "\t" + isoUtcText(v.modifiedTime(e)) + "\t" + app::escapedField(path);
}

std::string textLine(const EntryView& v, EntryId e, const std::string& path) {
  const bool folder = v.isFolder(e);
  // snprintf truncates the fixed columns to the buffer; the path is appended after them, so its
  // length is not bound by the buffer.
  char buf[160];
  std::snprintf(buf, sizeof buf, "%s %s %12s  %-22s ", folder ? "d" : "f", v.deleted(e) ? "D" : "-",
                folder ? "" : v.sizeText(e).c_str(), v.texts(e).modified.c_str());
  return buf + app::escapedField(path);
}

void printEntry(const EntryView& v, EntryId e, const std::string& path, const std::string& format) {
  // Any format other than json and tsv prints the text line.
  if (format == "json") {
    printJson(jsonLine(v, e, path));
    return;
  }
  std::string line = format == "tsv" ? tsvLine(v, e, path) : textLine(v, e, path);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
}

struct LsOptions {
  std::string path = "/";
  bool recursive = false, deletedOnly = false;
  std::string format = "text";
};

// Exits 1 when the path is not on the volume, otherwise 0, also when nothing matches --deleted.
int cmdLs(const Target& t, const LsOptions& l) {
  QuietReporter reporter(stderrIsTerminal());
  Opened o;
  int status = 0;
  if (!openVolume(t, reporter, o, status)) return status;
  EntryView& view = o.volume->view();
  std::string path;
  EntryId at = findOnVolume(o, l.path, path);
  if (at == kNoEntry) {
    printError("no entry " + normalPath(l.path) + " on the volume");
    return kCannot;
  }
  auto print = [&](EntryId e, const std::string& p) {
    if (!l.deletedOnly || view.deleted(e)) printEntry(view, e, p, l.format);
  };
  // A file path prints its own line; the root is always listed as a folder.
  if (at != view.root() && !view.isFolder(at)) print(at, path);
  else forEachListed(view, at, path, l.recursive, print);
  return 0;
}

struct FindOptions {
  std::string pattern, format = "text";
  bool ignoreCase = false, glob = false;
};

int cmdFind(const Target& t, const FindOptions& f) {
  const std::string& pattern = f.pattern;
  const std::string& format = f.format;
  // Checked before the array is opened, so an empty pattern costs no disk reads.
  if (f.pattern.empty()) {
    printError("find needs a pattern: an ECMAScript regular expression matched anywhere in a name");
    return kUsage;
  }
  QuietReporter reporter(stderrIsTerminal());
  Opened o;
  int status = 0;
  if (!openVolume(t, reporter, o, status)) return status;
  EntryView& view = o.volume->view();
  std::vector<SearchRow> rows;
  SearchEnd end = searchNames(view, pattern, reporter, commandJob(), rows, SearchOptions{f.ignoreCase, f.glob});
  reporter.finish();
  // Rows found are printed even after a stop, before the stop is reported.
  for (const auto& r : rows) printEntry(view, r.entry, r.path, format);
  if (commandStopped()) {
    printError("stopped: " + groupedNumber(static_cast<std::int64_t>(rows.size())) + " names found before the stop");
    return kStoppedStatus;
  }
  // A pattern the search rejects is a usage error; any other end, including no matches, exits 0.
  return end == SearchEnd::InvalidPattern ? kUsage : 0;
}

int cmdCat(const Target& t, const std::string& path) {
  // Passes false where the other commands pass whether stderr is a terminal.
  QuietReporter reporter(false);
  Opened o;
  int status = 0;
  if (!openVolume(t, reporter, o, status)) return status;
  EntryView& view = o.volume->view();
  std::string spelled;
  EntryId e = findOnVolume(o, path, spelled);
  // The root and folders have no content to write; the message names the folder as the volume
  // spells it.
  if (e == kNoEntry || e == view.root() || view.isFolder(e)) {
    printError(e == kNoEntry ? "no entry " + normalPath(path) + " on the volume" : spelled + " is a folder");
    return kCannot;
  }
  StdoutSink out;
  bool ok = view.writeContent(e, out);
  // Flushed on both outcomes, so the bytes already written reach standard output before any error
  // text.
  std::fflush(stdout);
  if (!ok) {
    printError("some of " + path + " could not be read");
    return kCannot;
  }
  return 0;
}

struct SaveOptions {
  std::string out;
  std::vector<std::string> paths;
  bool dryRun = false;
  bool skipExisting = false;
  std::string report;
};

int cmdSave(const Target& t, const SaveOptions& s) {
  const bool reportToStdout = s.report == "-";
  // Checked before the array is opened; - for standard output is exempt.
  if (!s.report.empty() && !reportToStdout && pathExists(s.report)) {
    printError(s.report + " exists: the report goes into a new file");
    return kCannot;
  }
  QuietReporter reporter(stderrIsTerminal());
  Opened o;
  int status = 0;
  if (!openVolume(t, reporter, o, status)) return status;
  EntryView& view = o.volume->view();
  struct Target1 {
    EntryId entry;
    std::string path;
  };
  std::vector<Target1> targets;
  // No paths means the whole volume. Every path is looked up before anything is saved, so one
  // missing path ends the command with nothing written.
  for (const auto& p : s.paths.empty() ? std::vector<std::string>{"/"} : s.paths) {
    std::string spelled;
    EntryId e = findOnVolume(o, p, spelled);
    if (e == kNoEntry) {
      printError("no entry " + normalPath(p) + " on the volume");
      return kCannot;
    }
    // The path as the volume spells it becomes the save's volumePath.
    targets.push_back({e, spelled});
  }
  std::int64_t total = 0;
  for (const auto& target : targets)
    total += (target.entry == view.root() || view.isFolderForSaving(target.entry)) ? countFiles(view, target.entry) : 1;
  if (s.dryRun) {
    // A dry run stops here, so no output folder and no report file are made.
    std::printf("number of files found = %lld\n", static_cast<long long>(total));
    return 0;
  }
  std::error_code ec;
  // The error_code form does not throw; an existing path that is not a folder leaves ec clear but
  // fails is_directory.
  std::filesystem::create_directories(s.out, ec);
  if (ec || !std::filesystem::is_directory(s.out)) {
    printError("cannot use " + s.out + " as the output folder: " + (ec ? ec.message() : "not a folder"));
    return kCannot;
  }
  OutputFile reportFile;
  std::unique_ptr<app::SaveReport> log;
  if (!s.report.empty()) {
    // With - the report goes to standard output, and the summary moves to stderr below.
    if (reportToStdout) {
      reportFile.useStandardOutput();
    } else if (!reportFile.create(s.report, false)) {
      printError("cannot create the report " + reportFile.error());
      return kCannot;
    }
    // The report's header line is written here, before any file is saved.
    log = std::make_unique<app::SaveReport>(reportFile);
  }
  SaveResult result;
  JobControl& job = commandJob();
  job.beginPhase(0, total);
  reporter.progressRange(0, total);
  for (const auto& target : targets) {
    // A stop or an ended result leaves the remaining targets unsaved.
    if (job.stopRequested() || result.ended()) break;
    SaveSettings settings;
    settings.skipExisting = s.skipExisting;
    settings.log = log.get();
    // SHA-256 values are computed only when a report will record them.
    settings.hashes = log != nullptr;
    settings.volumePath = target.path;
    if (target.entry == view.root() || view.isFolderForSaving(target.entry)) {
      saveFolderContents(view, target.entry, s.out, reporter, job, result, settings);
    } else {
      saveFile(view, target.entry, s.out, reporter, job, result, settings);
    }
  }
  reporter.finish();
  // The report is closed before its failure state is read.
  if (log) reportFile.close();
  if (log && log->failed()) printError("cannot write the report " + log->error());
  // The failure equal to writeError is not printed here; when the save ended, it appears with the
  // summary below.
  for (const auto& f : result.failures)
    if (f != result.writeError) printError(f);
  // For example "saved 9 of 11 files into out (1 already there)".
  std::string summary = "saved " + groupedNumber(result.written) + " of " + groupedNumber(total) + " files into " + s.out;
  if (result.existing > 0) summary += " (" + groupedNumber(result.existing) + " already there)";
  if (result.skipped > 0) summary += " (" + groupedNumber(result.skipped) + " never written, as $BadClus)";
  // Exit order: a stop gives kStoppedStatus, an ended save kCannot, then any failure or report
  // error kCannot, else 0.
  if (job.stopRequested()) {
    printError("stopped: " + summary);
    return kStoppedStatus;
  }
  if (result.ended()) {
    printError(result.writeError + "; stopped: " + summary);
    return kCannot;
  }
  // Standard output holds the report when it is asked for there.
  std::fprintf(reportToStdout ? stderr : stdout, "%s\n", summary.c_str());
  return result.failures.empty() && !(log && log->failed()) ? 0 : kCannot;
}

// Opens the array and resolves the record without parsing the volume or checking the mode, then
// prints the candidate lines and one line of cluster sizes.
int cmdCandidates(const Target& t, int maximum) {
  TerminalReporter reporter(stderrIsTerminal());
  app::RecoverySession session;
  std::string error;
  if (const Status opened = session.openArray(t.array, reporter); !opened.ok()) {
    printError(opened.message);
    return exitStatus(opened);
  }
  FileReadSeekRaid& raid = session.disk();
  VolumeRecord record;
  if (const Status found = resolveVolume(raid, t.volume, reporter, record); !found.ok()) {
    printError(found.message);
    return exitStatus(found);
  }
  CandidateList list;
  bool ok = listCandidates(raid, record, maximum, reporter, list, error, commandJob());
  reporter.finish();
  if (!ok) {
    printError(error);
    return kCannot;
  }
  for (const auto& l : list.lines) std::printf("%s\n", l.c_str());
  std::printf("cluster sizes:");
  for (const auto& c : list.clusterChoices) std::printf(" %s", c.c_str());
  std::printf("\n");
  return 0;
}

}  // namespace

// The options live in statics because CLI11 binds them by reference and runs the callbacks after
// parsing; status is written through the captured reference when the chosen command runs.
void registerBrowseCommands(CLI::App& app, int& status) {
  static Target target;  // one command runs per process

  auto* ls = app.add_subcommand("ls", "list a folder of a volume (the root by default)");
  addTarget(*ls, target);
  static LsOptions l;
  ls->add_option("PATH", l.path, "a folder or file, /-separated from the volume root");
  ls->add_flag("-r,--recursive", l.recursive, "everything below the folder");
  ls->add_flag("--deleted", l.deletedOnly, "only entries the file system marks deleted");
  // IsMember rejects any other format before the command runs.
  ls->add_option("--format", l.format, "text, tsv or json")->check(CLI::IsMember({"text", "tsv", "json"}));
  ls->callback([&status] { status = cmdLs(target, l); });

  auto* find = app.add_subcommand("find", "files whose name matches an ECMAScript regular expression");
  addTarget(*find, target);
  static FindOptions findOptions;
  find->add_option("PATTERN", findOptions.pattern,
                   "an ECMAScript regular expression, case-sensitive, matched anywhere in the name")
      ->required();
  find->add_flag("-i,--ignore-case", findOptions.ignoreCase, "letter case does not matter");
  // --glob matches the whole name, while the default regular expression matches anywhere in it.
  find->add_flag("--glob", findOptions.glob, "PATTERN is a shell glob for the whole name ('*.jpg', 'IMG_????.*')");
  find->add_option("--format", findOptions.format, "text, tsv or json")->check(CLI::IsMember({"text", "tsv", "json"}));
  find->callback([&status] { status = cmdFind(target, findOptions); });

  auto* cat = app.add_subcommand("cat", "one file's content to standard output");
  addTarget(*cat, target);
  static std::string catPath;
  cat->add_option("PATH", catPath, "the file, /-separated from the volume root")->required();
  cat->callback([&status] { status = cmdCat(target, catPath); });

  auto* save = app.add_subcommand("save", "save folders (their contents) and files into DIR");
  addTarget(*save, target);
  static SaveOptions s;
  save->add_option("--out", s.out, "the output folder (made when missing)")->required();
  save->add_option("PATH", s.paths, "folders and files to save (default: the whole volume)");
  save->add_flag("--dry-run", s.dryRun, "print how many files would be saved");
  save->add_flag("--skip-existing", s.skipExisting,
                 "leave a file alone that an earlier save wrote (same name, size and time) instead of "
                 "saving it again as \"name (2)\"");
  save->add_option("--report", s.report,
                   "write a record of the save into this new file: one tab-separated line per file "
                   "(path, saved as, size, SHA-256, deleted, status, reason); - for standard output");
  save->callback([&status] { status = cmdSave(target, s); });

  auto* candidates = app.add_subcommand("candidates", "advanced mode: MFT, FAT and heap candidates");
  addTarget(*candidates, target);
  static int maximum = 100;
  // PositiveNumber rejects 0 and negatives; the default is 100.
  candidates->add_option("--max", maximum, "at most this many candidates")->check(CLI::PositiveNumber);
  candidates->callback([&status] { status = cmdCandidates(target, maximum); });
}

}  // namespace quarnel::cli
