// carve and signatures: raw recovery by file signatures, and the signature files it reads.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>

#include <CLI/CLI.hpp>

#include "cli/array_options.h"
#include "cli/commands.h"
#include "cli/terminal_reporter.h"
#include "cli/volume_options.h"
#include "platform/raw_file.h"
#include "raw/default_signatures.h"
#include "raw/raw_recovery.h"
#include "raw/signature_file.h"

namespace quarnel::cli {
namespace {

// Exit statuses in this file: 1 when the run cannot go on or ends with a failure, 2 when the
// options themselves are refused.
constexpr int kCannot = 1;
constexpr int kUsage = 2;

// Holds the message boxes back so that each can be printed as one line once it is known
// what they are about; the end-of-run box is the summary's to say.
class HeldReporter : public TerminalReporter {
 public:
  using TerminalReporter::TerminalReporter;
  // Overrides the terminal's message box. Every text except the literal "done.." is kept in
  // arrival order instead of shown, and "done.." is dropped.
  void message(std::string_view text) override {
    if (text != "done..") held.emplace_back(text);
  }
  // The kept messages, in order. cmdCarve prints them only after reporter.finish(): all of them
  // when carving fails for a reason other than having no definitions, or all of them after a
  // successful carve.
  std::vector<std::string> held;
};

// "FileSetting.txt" in the folder of the running program.
std::string defaultSignaturePath() {
  // readlink does not write a terminating zero, so one byte of the 4096 is left over and the
  // string is cut to the returned length below.
  std::string self(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
  // On failure (-1) or an empty result, the bare file name is used, which resolves against the
  // working directory.
  if (n <= 0) return kDefaultSignatureFileName;
  // Drops the trailing zeros so they do not become part of the path.
  self.resize(static_cast<std::size_t>(n));
  return (std::filesystem::path(self).parent_path() / kDefaultSignatureFileName).string();
}

// Options of carve. Signature files from --signatures are loaded after the default one, and
// noDefault leaves the request's defaultFile empty.
struct CarveOptions {
  ArrayOptions array;
  VolumeOptions volume;
  std::string out;
  std::vector<std::string> signatures;
  bool noDefault = false;
};

// Configures and opens the array, picks the volume, makes the output folder, then runs recoverRaw
// with a myJpg carver. It prints one tab-separated line per saved find, then each category with
// its count, and returns 0 only when every find was written.
int cmdCarve(const CarveOptions& o) {
  HeldReporter reporter(stderrIsTerminal());
  FileReadSeekRaid raid;
  std::string error;
  raid.setReporter(&reporter);
  // A configuration the options cannot describe is a usage error (2), while an array that will not
  // open is 1.
  if (!configureArray(o.array, raid, error)) {
    printError(error);
    return kUsage;
  }
  if (!raid.open("raid Hard disk..")) {
    printError("cannot open the array: " + raid.lastError());
    return kCannot;
  }
  for (const auto& w : raid.warnings()) printError("warning: " + w);
  VolumeRecord record;
  // The volume lookup's own Status decides both the message and the exit code.
  if (const Status found = resolveVolume(raid, o.volume, reporter, record); !found.ok()) {
    printError(found.message);
    return exitStatus(found);
  }
  std::error_code ec;
  // The error_code overload does not throw. If a plain file already has that name, no error may be
  // set, so the is_directory check is what refuses it, with "not a folder".
  std::filesystem::create_directories(o.out, ec);
  if (ec || !std::filesystem::is_directory(o.out)) {
    printError("cannot use " + o.out + " as the output folder: " + (ec ? ec.message() : "not a folder"));
    return kCannot;
  }

  RawRecoveryRequest request;
  // With --no-default, defaultFile stays empty, and the no-definitions message below says so
  // instead of naming a path.
  if (!o.noDefault) request.defaultFile = defaultSignaturePath();
  request.signatureFiles = o.signatures;
  request.outFolder = o.out;
  myJpg carver;
  NullCarveTreeSink tree;
  // recoverRaw fills the carver's definitions, foundFiles and categoryCounts, which the listing
  // below reads. r.saved records which finds were written and where.
  RawRecoveryResult r = recoverRaw(carver, raid, record, request, reporter, tree, commandJob());
  // Ends the reporter's output before any problem or held message is written to the error stream.
  reporter.finish();
  for (const auto& p : r.problems) printError(p.path + ": " + p.message);
  // Nothing carved: when no file reported a problem and no definition loaded (e.g. --no-default
  // with no --signatures), one line explains why. Otherwise the held messages are the explanation.
  if (!r.carved) {
    if (r.problems.empty() && carver.definitions.empty())
      printError("no signature definitions: " + (o.noDefault ? std::string("--no-default is given") : request.defaultFile + " is missing") +
                 " and no --signatures FILE names any");
    else
      for (const auto& m : reporter.held) printError(m);
    return kCannot;
  }
  for (const auto& m : reporter.held) printError(m);

  // Columns: name, category of its definition, start, length, output path or "-" when not saved. A
  // file's error is skipped when it is the run-wide write error or "stopped", since the summary
  // states those once.
  for (const SavedFind& s : r.saved.files) {
    const FoundFile& f = carver.foundFiles[s.find];
    std::printf("%s\t%s\t%lld\t%lld\t%s\n", f.name.c_str(), carver.definitions[f.definition].category.c_str(),
                static_cast<long long>(f.start), static_cast<long long>(f.length),
                s.path.empty() ? "-" : s.path.c_str());
    if (!s.error.empty() && s.error != r.saved.writeError && s.error != "stopped") printError(s.error);
  }
  // Categories in the order their first definition appears, each listed once. A category with no
  // finds prints (0).
  std::vector<std::string> categories;
  for (const auto& d : carver.definitions)
    if (std::find(categories.begin(), categories.end(), d.category) == categories.end())
      categories.push_back(d.category);
  for (const auto& c : categories) {
    auto it = carver.categoryCounts.find(c);
    std::printf("%s (%lld)\n", c.c_str(), static_cast<long long>(it == carver.categoryCounts.end() ? 0 : it->second));
  }
  // For example, 8 of 10 finds written gives "8 of 10 files written into OUT", with the counts
  // formatted by groupedNumber.
  const std::string summary = groupedNumber(r.saved.written) + " of " +
                              groupedNumber(static_cast<std::int64_t>(carver.foundFiles.size())) +
                              " files written into " + o.out;
  // A stop takes precedence over a write error. Both print the summary with their cause instead of
  // the plain summary line.
  if (commandStopped()) {
    printError("stopped: " + summary);
    return kStoppedStatus;
  }
  if (!r.saved.writeError.empty()) {
    printError(r.saved.writeError + "; stopped: " + summary);
    return kCannot;
  }
  std::fprintf(stderr, "%s\n", summary.c_str());
  // An incomplete run exits 1 even without an error, e.g. 8 written of 10 found.
  return r.saved.written == static_cast<std::int64_t>(carver.foundFiles.size()) ? 0 : kCannot;
}

// Options of signatures add: the target file and the editor fields, whose signature strings are
// normalized before the record is built.
struct AddOptions {
  std::string file;
  SignatureEditorFields fields;
};

// A signature as typed on the command line: comma-separated hexadecimal bytes ("FF,D8,FF",
// "0xFF,0xD8") or one run of them ("FFD8FF"), as the editor's Save would store them. Where the
// editor reads what is no number as 0 and keeps a piece's low byte, a script gets a refusal:
// false with why.
bool strictSignature(const std::string& option, const std::string& text, std::string& normalized,
                     std::string& error) {
  // Splits at commas. Each piece may carry one 0x prefix, must be all hex digits, and when longer
  // than two must have even length. Empty pieces are skipped, so "FF,,D8," gives "FF,D8" and an
  // empty text gives an empty result with true.
  const auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  normalized.clear();
  std::size_t start = 0;
  // Uses <= so the piece after the last comma (or the whole text when there is none) is also read.
  // Setting start to size()+1 ends the loop.
  while (start <= text.size()) {
    // find returns npos when no comma follows; min clamps it to the text's end.
    const std::size_t comma = std::min(text.find(',', start), text.size());
    std::string piece = text.substr(start, comma - start);
    start = comma + 1;
    // Only stripped when something follows, so "0x" alone stays and fails the hex check on 'x'.
    if (piece.size() > 2 && piece[0] == '0' && (piece[1] == 'x' || piece[1] == 'X')) piece.erase(0, 2);
    if (piece.empty()) continue;
    // Lengths 1 and 2 always pass, so "F" is kept as one digit. "ABC" (odd, over 2) is refused.
    if (!std::all_of(piece.begin(), piece.end(), hex) || (piece.size() > 2 && piece.size() % 2 != 0)) {
      error = option + " takes hexadecimal bytes (FF,D8,FF or FFD8FF), not '" + text + "'";
      return false;
    }
    // Cuts a run into pairs joined by commas, e.g. "FFD8FF" gives "FF,D8,FF" and "0xFF,0xD8" gives
    // "FF,D8". Letter case is kept as typed.
    for (std::size_t i = 0; i < piece.size(); i += 2)
      normalized += (normalized.empty() ? "" : ",") + piece.substr(i, piece.size() == 1 ? 1 : 2);
  }
  return true;
}

// Normalizes --start, then --end, into a copy of the fields. The || stops at the first refusal, so
// only one error is printed.
int cmdSignaturesAdd(const AddOptions& o) {
  SignatureEditorFields fields = o.fields;
  std::string error;
  if (!strictSignature("--start", o.fields.startSignature, fields.startSignature, error) ||
      !strictSignature("--end", o.fields.endSignature, fields.endSignature, error)) {
    printError(error);
    return kUsage;
  }
  // A failure the result marks as a file problem exits 1. Any other refusal of the record is
  // treated as bad input and exits 2.
  AppendResult r = appendSignatureRecord(o.file, draftFromEditorFields(fields));
  if (!r.ok) {
    printError(o.file + ": " + r.message);
    return r.fileProblem ? kCannot : kUsage;
  }
  std::printf("record %zu appended to %s\n", r.recordNumber, o.file.c_str());
  return 0;
}

// Loads FILE with the Chosen variant. Any status other than Loaded exits 1 with the loader's
// message. Otherwise it prints a header and one tab-separated line per record, in the loader's
// order.
int cmdSignaturesList(const std::string& file) {
  SignatureFileLoad load = loadSignatureFile(file, SignatureFileVariant::Chosen);
  if (load.status != LoadStatus::Loaded) {
    printError(file + ": " + load.message);
    return kCannot;
  }
  std::printf("record\text\tstart\tend\tsize offset\tsize bytes\theader size\tsize includes header\t"
              "approx size\tskip size\tcategory\n");
  for (const SignatureRecord& s : load.records)
    std::printf("%u\t%s\t%s\t%s\t%d\t%d\t%d\t%u\t%lld\t%lld\t%s\n", unsigned{s.recordNumber},
                s.extensionText().c_str(), signatureText(s.startBytes()).c_str(),
                signatureText(s.endBytes()).c_str(), s.sizeOffset, s.sizeBytes, s.headerSize,
                unsigned{s.sizeIncludesHeader}, static_cast<long long>(s.approxSize),
                static_cast<long long>(s.skipSize), s.categoryText().c_str());
  return 0;
}

// Refuses an existing FILE unless --force is given. The writer returns an empty string on success
// and otherwise the text printed after "cannot write".
int cmdSignaturesDefaults(const std::string& file, bool force) {
  if (!force && pathExists(file)) {
    printError(file + " exists; pass --force to replace it");
    return kCannot;
  }
  std::string error = writeDefaultSignatureFile(file);
  if (!error.empty()) {
    printError("cannot write " + error);
    return kCannot;
  }
  return 0;
}

}  // namespace

// Registers carve and signatures (add, list, defaults). Option values sit in shared_ptrs owned by
// the callbacks, so they outlive this function. status is captured by reference, so the caller's
// int must live until parsing ends.
void registerCarveCommands(CLI::App& app, int& status) {
  // The option values live as long as the callbacks that own them.
  auto carve = std::make_shared<CarveOptions>();
  auto* c = app.add_subcommand(
      "carve", "find files by their signatures on a volume (any file system or none) and write "
               "each into DIR/<category>/<start>.<extension>");
  addArrayOptions(*c, carve->array);
  addVolumeOptions(*c, carve->volume);
  c->add_option("--out", carve->out, "the output folder (made when missing)")->required();
  c->add_option("--signatures", carve->signatures,
                "a signature definitions file, loaded after FileSetting.txt beside the program; repeatable");
  c->add_flag("--no-default", carve->noDefault, "do not load FileSetting.txt beside the program");
  c->callback([&status, carve] { status = cmdCarve(*carve); });

  auto* sig = app.add_subcommand("signatures", "signature definitions files, as carve reads them");
  // Exactly one of add, list or defaults must follow signatures.
  sig->require_subcommand(1);

  auto add = std::make_shared<AddOptions>();
  auto* a = sig->add_subcommand("add", "append one definition to FILE (made when missing)");
  a->add_option("FILE", add->file, "the signature file")->required();
  a->add_option("--ext", add->fields.extension, "file extension without the dot; four characters are kept")->required();
  a->add_option("--start", add->fields.startSignature,
                "starting signature: hexadecimal bytes, comma-separated or not (FF,D8,FF or FFD8FF); 2A matches "
                "any byte (at most 10)")
      ->required();
  a->add_option("--end", add->fields.endSignature, "ending signature, the same way (optional)");
  a->add_option("--size-offset", add->fields.sizeOffset, "offset of the size field in the first sector");
  a->add_option("--size-bytes", add->fields.sizeBytes, "bytes of the size field (4 is read, little-endian)");
  a->add_option("--header-size", add->fields.headerSize, "header bytes the size leaves out");
  a->add_flag("--size-includes-header", add->fields.sizeIncludesHeader, "the size field counts the header too");
  a->add_option("--approx", add->fields.approxSize, "approximate file size in bytes: the most a find may be");
  a->add_option("--skip", add->fields.skipSize, "bytes in which no further start is looked for after a find");
  a->add_option("--category", add->fields.category, "category the finds are put under (at most 49 characters)");
  // The callback runs only when add was parsed, storing its exit code in the shared status.
  a->callback([&status, add] { status = cmdSignaturesAdd(*add); });

  auto listFile = std::make_shared<std::string>();
  auto* l = sig->add_subcommand("list", "the definitions in FILE");
  l->add_option("FILE", *listFile, "the signature file")->required();
  l->callback([&status, listFile] { status = cmdSignaturesList(*listFile); });

  // Local type for the defaults subcommand; its instance is owned by the callback below.
  struct DefaultsOptions {
    std::string file;
    bool force = false;
  };
  auto defaults = std::make_shared<DefaultsOptions>();
  auto* d = sig->add_subcommand("defaults", "write the definitions shipped as FileSetting.txt to FILE");
  d->add_option("FILE", defaults->file, "the file to write")->required();
  d->add_flag("--force", defaults->force, "replace FILE if it exists");
  d->callback([&status, defaults] { status = cmdSignaturesDefaults(defaults->file, defaults->force); });
}

}  // namespace quarnel::cli
