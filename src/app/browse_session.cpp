#include "app/browse_session.h"

#include <algorithm>
#include <cstdio>

#include "platform/times.h"

namespace quarnel::app {
namespace {

// Keeps the first bytes and then refuses more, which ends the read.
class FirstBytes : public ByteSink {
 public:
  explicit FirstBytes(std::size_t limit) : limit_(limit) {}
  bool write(ByteSpan data) override {
    const std::size_t take = std::min(data.size(), limit_ - bytes.size());
    bytes.insert(bytes.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(take));
    return bytes.size() < limit_;
  }
  bool writeHole(std::uint64_t length) override {
    bytes.resize(bytes.size() + static_cast<std::size_t>(std::min<std::uint64_t>(length, limit_ - bytes.size())));
    return bytes.size() < limit_;
  }
  std::vector<std::byte> bytes;

 private:
  std::size_t limit_;
};

bool allowedControl(unsigned char c) { return c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Length of the UTF-8 sequence at p, 0 when it is not one. A sequence cut by the end counts
// as one only when the preview was cut there (cut).
std::size_t utf8Length(const unsigned char* p, std::size_t left, bool cut) {
  const unsigned char c = p[0];
  std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (n == 0 || (n == 2 && c < 0xC2) || c > 0xF4) return 0;
  // No overlong forms, no surrogates, nothing past U+10FFFF.
  if (left > 1 && ((c == 0xE0 && p[1] < 0xA0) || (c == 0xED && p[1] >= 0xA0) || (c == 0xF0 && p[1] < 0x90) ||
                   (c == 0xF4 && p[1] >= 0x90) || (c == 0xC2 && p[1] < 0xA0)))
    return 0;
  for (std::size_t i = 1; i < n; ++i) {
    if (i >= left) return cut ? left : 0;
    if ((p[i] & 0xC0) != 0x80) return 0;
  }
  return n;
}

}  // namespace

VolumeSummary summarize(const EntryStore& store) {
  VolumeSummary s;
  for (std::size_t i = 0; i < store.entryCount(); ++i) {
    const auto e = static_cast<EntryId>(i);
    if (e == store.root()) continue;
    if (store.isFolder(e)) {
      ++s.folders;
    } else {
      ++s.files;
      s.bytes += store.size(e);
    }
    if (store.deleted(e)) ++s.deleted;
  }
  return s;
}

std::string summaryText(const VolumeSummary& s) {
  return std::to_string(s.folders) + " folders, " + std::to_string(s.files) + " files (" + std::to_string(s.deleted) +
         " deleted), " + sizeText(s.bytes);
}

std::vector<std::byte> previewBytes(EntryView& view, EntryId file, std::size_t limit) {
  FirstBytes sink(limit);
  view.writeContent(file, sink);
  return std::move(sink.bytes);
}

std::vector<std::byte> previewFound(const VolumeReader& volume, std::int64_t start, std::int64_t length,
                                    std::size_t limit) {
  if (start < 0 || length <= 0 || static_cast<std::uint64_t>(start) >= volume.size()) return {};
  const std::uint64_t room = volume.size() - static_cast<std::uint64_t>(start);
  const std::size_t n = static_cast<std::size_t>(
      std::min<std::uint64_t>({static_cast<std::uint64_t>(length), room, static_cast<std::uint64_t>(limit)}));
  std::vector<std::byte> bytes(n);
  volume.read(static_cast<std::uint64_t>(start), MutableByteSpan(bytes.data(), bytes.size()));
  return bytes;
}

// Latin-1 text has a letter beyond ASCII now and then: more than one byte in four is binary.
constexpr std::size_t kMostLatin1High = 4;

PreviewText previewText(const std::vector<std::byte>& bytes) {
  PreviewText t;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  bool utf8 = true;
  for (std::size_t i = 0; i < n;) {
    if (p[i] < 0x20 && !allowedControl(p[i])) return t;
    if (p[i] == 0x7F) return t;
    const std::size_t len = utf8Length(p + i, n - i, n >= kPreviewBytes);
    if (len == 0) {
      utf8 = false;
      break;
    }
    i += len;
  }
  if (utf8) {
    t.ok = true;
    t.utf8.assign(reinterpret_cast<const char*>(p), n);
    return t;
  }
  // Latin-1: every byte is a character; C1 controls mean it is no text, and so does a run of
  // high bytes that no language writes (a $LogFile of 0xFF would read "ÿÿÿÿ").
  std::size_t high = 0;
  for (std::size_t i = 0; i < n; ++i) high += p[i] >= 0x80;
  if (high * kMostLatin1High > n) return {};
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char c = p[i];
    if ((c < 0x20 && !allowedControl(c)) || (c >= 0x7F && c < 0xA0)) return {};
    if (c < 0x80) {
      t.utf8 += static_cast<char>(c);
    } else {
      t.utf8 += static_cast<char>(0xC0 | (c >> 6));
      t.utf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  t.ok = true;
  return t;
}

std::string hexDump(const std::vector<std::byte>& bytes) {
  std::string out;
  char buf[32];
  for (std::size_t row = 0; row < bytes.size(); row += 16) {
    std::snprintf(buf, sizeof buf, "%08zx  ", row);
    out += buf;
    std::string ascii;
    for (std::size_t i = 0; i < 16; ++i) {
      if (row + i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[row + i]);
        std::snprintf(buf, sizeof buf, "%02x ", c);
        out += buf;
        ascii += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.';
      } else {
        out += "   ";
      }
      if (i == 7) out += ' ';
    }
    out += " |" + ascii + "|\n";
  }
  return out;
}

}  // namespace quarnel::app
