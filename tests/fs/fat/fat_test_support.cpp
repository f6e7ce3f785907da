/*
 * Test helpers for the FAT suites: an in-memory disk that serves reads, patches bytes in place and
 * searches them; loaders for fixture images and their tab-separated truth files; and ways to
 * flatten a parsed volume into path maps, listing lines and content hashes. Tests load an image
 * with fatImage, damage it with putLe16, putLe32, zero or find, parse it, and compare the results
 * with fatTruth lines or known SHA-256 values. ZoneGuard fixes TZ for as long as it lives, so the
 * times that listings show do not depend on the machine.
 */
#include "fs/fat/fat_test_support.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "recovery/entry_paths.h"
#include "support/test_support.h"
#include "fs/kinds.h"

namespace quarnel::test {

// The buffer is zeroed first, so a short or failed read leaves zeros past whatever was copied.
// `reads` counts every call, failed ones too. For example, 512 bytes asked for 256 bytes before
// the end copy 256, leave 256 zeros and return false.
bool MemoryDisk::readAt(std::int64_t offset, MutableByteSpan out) {
  ++reads;
  std::fill(out.begin(), out.end(), std::byte{0});
  if (offset < 0) return false;
  const auto at = static_cast<std::uint64_t>(offset);
  if (at >= bytes_.size()) return false;
  const std::size_t n = std::min<std::uint64_t>(out.size(), bytes_.size() - at);
  std::memcpy(out.data(), bytes_.data() + at, n);
  return n == out.size();
}

// `at()` throws std::out_of_range for a write past the end, so a wrong offset cannot grow the
// image.
void MemoryDisk::putLe16(std::uint64_t at, std::uint16_t v) {
  for (int i = 0; i < 2; ++i) bytes_.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
}

void MemoryDisk::putLe32(std::uint64_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes_.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
}

void MemoryDisk::zero(std::uint64_t at, std::uint64_t n) {
  std::fill(bytes_.begin() + static_cast<std::ptrdiff_t>(at), bytes_.begin() + static_cast<std::ptrdiff_t>(at + n), 0);
}

// Only offsets that are multiples of `step` are compared. With step 2, UTF-16 names match only at
// even offsets. It returns -1 when nothing matches.
std::int64_t MemoryDisk::find(const std::string& text, std::uint64_t step) const {
  for (std::uint64_t at = 0; at + text.size() <= bytes_.size(); at += step)
    if (std::memcmp(bytes_.data() + at, text.data(), text.size()) == 0) return static_cast<std::int64_t>(at);
  return -1;
}

// A missing fixture gives nullptr, and every caller skips its test on that.
std::unique_ptr<MemoryDisk> fatImage(const std::string& name) {
  if (!haveFixture(name)) return nullptr;
  return std::make_unique<MemoryDisk>(readFile(fixture(name)));
}

// Each image's truth sits next to it as `<image>.tsv`. If the file is missing, the result is
// empty. A line is used only if it has exactly six tab-separated fields: kind, deleted flag, size,
// modified time, SHA-256 and path. Size is parsed only for files ('f'), so folders keep 0.
std::vector<TruthLine> fatTruth(const std::string& image) {
  std::ifstream in(std::string(QUARNEL_SOURCE_DIR) + "/tests/fixtures/fat/" + image + ".tsv");
  std::vector<TruthLine> out;
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    std::string part;
    while (std::getline(ss, part, '\t')) f.push_back(part);
    if (f.size() != 6) continue;
    TruthLine t;
    t.kind = f[0][0];
    t.deleted = f[1] == "1";
    t.size = t.kind == 'f' ? std::stoull(f[2]) : 0;
    t.modified = f[3];
    t.sha256 = f[4];
    t.path = f[5];
    out.push_back(t);
  }
  return out;
}

// The columns follow the truth file's order without the hash, so these lines can be compared with
// lines built from TruthLine.
std::string listingLine(char kind, bool deleted, std::uint64_t size, const std::string& modified,
                        const std::string& path) {
  return std::string(1, kind) + "\t" + (deleted ? "1" : "0") + "\t" + std::to_string(size) + "\t" + modified +
         "\t" + path;
}

// Folders show as 'd' with size 0. Using a set makes the comparison ignore the order of the rows.
std::set<std::string> listing(const EntryView& view) {
  std::set<std::string> out;
  for (const auto& row : listFolder(view, view.root(), "/", true)) {
    const bool folder = view.isFolder(row.entry);
    out.insert(listingLine(folder ? 'd' : 'f', view.deleted(row.entry), folder ? 0 : view.size(row.entry),
                           isoUtcText(view.modifiedTime(row.entry)), row.path));
  }
  return out;
}

// If two rows share a path, emplace keeps the first entry found.
std::map<std::string, EntryId> pathsOf(const EntryView& view) {
  std::map<std::string, EntryId> out;
  for (const auto& row : listFolder(view, view.root(), "/", true)) out.emplace(row.path, row.entry);
  return out;
}

namespace {

// write always succeeds, so writeContent's result depends only on how well the entry's own data
// could be read.
class HashSink : public ByteSink {
 public:
  bool write(ByteSpan data) override {
    sha.update(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
    return true;
  }
  test::Sha256 sha;
};

}  // namespace

std::string sha256Hex(const std::vector<std::uint8_t>& data) {
  return test::sha256Hex(data.data(), data.size());
}

// The hash covers whatever bytes were written, even when writeContent failed. Callers tell a
// partial read apart through `complete`.
std::string contentSha(EntryView& view, EntryId e, bool* complete) {
  HashSink sink;
  const bool ok = view.writeContent(e, sink);
  if (complete) *complete = ok;
  return sink.sha.hex();
}

// A sizeMiB of zero or less leaves the record's size unset.
VolumeRecord fatRecord(const std::string& fileSystem, std::int64_t startSector, std::int64_t sizeMiB) {
  VolumeRecord r;
  r.kind = kindFromName(fileSystem);
  r.fileSystem = fileSystem;
  r.volumeIndex = "0";
  if (sizeMiB > 0) setSizeMiB(r, sizeMiB, SizeStyle::ThreeBlanks);
  r.startSector = startSector;
  return r;
}

// The old TZ is saved only if it was set, so the destructor knows whether to restore it or remove
// it. tzset makes the C time functions pick up the change.
ZoneGuard::ZoneGuard(const char* zone) {
  if (const char* old = std::getenv("TZ")) {
    had_ = true;
    old_ = old;
  }
  setenv("TZ", zone, 1);
  tzset();
}

ZoneGuard::~ZoneGuard() {
  if (had_) setenv("TZ", old_.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

}  // namespace quarnel::test
