/*
 * Sorts names into kind groups by lowercase extension, decides for each entry whether a ListFilter
 * lets it through, and parses typed size bounds and the list's time texts into comparable numbers.
 * accepts checks liveness first, then size and time for files only, then kind, then the glob, and
 * returns at the first test that fails. prepare is meant to run before it, so the glob's key is
 * made once rather than once per entry.
 */
#include "app/list_filter.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>

#include "platform/text.h"

namespace quarnel::app {

namespace {

struct GroupRow {
  KindGroup group;
  const char* name;
  // Extensions are lowercase. Slots past the last named extension are null, which kindGroupOf
  // skips.
  std::array<const char*, 24> extensions;
};

constexpr GroupRow kGroups[] = {
    {KindGroup::All, "all kinds", {}},
    {KindGroup::Pictures,
     "pictures",
     {"jpg", "jpeg", "png", "gif", "bmp", "tif", "tiff", "webp", "heic", "heif", "raw", "cr2", "nef", "arw", "dng",
      "psd", "svg", "ico"}},
    {KindGroup::Documents,
     "documents",
     {"txt", "pdf", "doc", "docx", "xls", "xlsx", "ppt", "pptx", "odt", "ods", "odp", "rtf", "csv", "html", "htm",
      "xml", "md", "tex", "pages", "numbers", "key", "eml", "msg"}},
    {KindGroup::Archives, "archives", {"zip", "rar", "7z", "gz", "tgz", "bz2", "xz", "zst", "tar", "cab", "iso", "jar"}},
    {KindGroup::AudioVideo,
     "audio and video",
     {"mp3", "wav", "flac", "aac", "ogg", "m4a", "wma", "mp4", "mov", "avi", "mkv", "wmv", "m4v", "mpg", "mpeg", "3gp",
      "webm", "mts", "flv"}},
    {KindGroup::Other, "other", {}},
};

// "Archive.TAR.GZ" gives "gz". A name with no dot, or one ending in a dot, gives empty, and
// ".bashrc" gives "bashrc".
std::string lowerExtension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == name.size()) return {};
  std::string ext(name.substr(dot + 1));
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

}  // namespace

const char* kindGroupName(KindGroup group) {
  for (const GroupRow& row : kGroups)
    if (row.group == group) return row.name;
  return "";
}

KindGroup kindGroupOf(std::string_view name) {
  const std::string ext = lowerExtension(name);
  if (ext.empty()) return KindGroup::Other;
  for (const GroupRow& row : kGroups)
    for (const char* e : row.extensions)
      if (e && ext == e) return row.group;
  return KindGroup::Other;
}

bool ListFilter::any() const {
  return glob.empty() && group == KindGroup::All && minBytes < 0 && maxBytes < 0 &&
         fromSeconds == std::numeric_limits<std::int64_t>::min() &&
         toSeconds == std::numeric_limits<std::int64_t>::max() && which == Liveness::Both;
}

bool ListFilter::accepts(const EntryView& view, EntryId e, const std::string* nameKey) const {
  const bool deleted = view.deleted(e);
  if ((which == Liveness::Live && deleted) || (which == Liveness::Deleted && !deleted)) return false;
  const bool folder = view.isFolder(e);
  if (!folder) {
    // Sizes above INT64_MAX are clamped before the cast, so they compare as huge rather than
    // wrapping to a negative number.
    const auto size = static_cast<std::int64_t>(std::min<std::uint64_t>(view.size(e), INT64_MAX));
    if ((minBytes >= 0 && size < minBytes) || (maxBytes >= 0 && size > maxBytes)) return false;
    const std::int64_t seconds = view.modifiedTime(e).seconds;
    if (seconds < fromSeconds || seconds > toSeconds) return false;
  }
  // A kind group other than All lets no folder through. Folders also skip the size and time bounds
  // above.
  if (group != KindGroup::All && (folder || kindGroupOf(view.name(e)) != group)) return false;
  if (glob.empty()) return true;
  return globMatches(globKey.empty() ? view.caseKey(glob) : globKey, nameKey ? *nameKey : view.caseKey(view.name(e)),
                     false);
}

bool parseSizeBound(std::string_view text, std::int64_t& bytes) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  if (text.empty()) {
    bytes = -1;
    return true;
  }
  // "1.5M" gives unit 1048576 and value 1.5, so bytes = floor(1572864) = 1572864; "64k" gives
  // 65536.
  double unit = 1;
  switch (std::tolower(static_cast<unsigned char>(text.back()))) {
    case 'k': unit = 1024.0; break;
    case 'm': unit = 1024.0 * 1024; break;
    case 'g': unit = 1024.0 * 1024 * 1024; break;
    case 't': unit = 1024.0 * 1024 * 1024 * 1024; break;
    default: break;
  }
  if (unit != 1) text.remove_suffix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole rest of the text must be a number, so trailing text fails, and !(value >= 0) rejects
  // negatives and NaN.
  if (ec != std::errc{} || end != text.data() + text.size() || !(value >= 0)) return false;
  const double b = std::floor(value * unit);
  // Keeps the result below INT64_MAX (about 9.22e18) so the cast cannot overflow; an infinite
  // value also fails here.
  if (b >= 9.2e18) return false;
  bytes = static_cast<std::int64_t>(b);
  return true;
}

std::int64_t timeTextOrder(std::string_view t) {
  // "MM/DD/YYYY  hh:mm AM", the one form the list writes.
  auto number = [&](std::size_t at, std::size_t n, int& out) {
    if (at + n > t.size()) return false;
    const auto [end, ec] = std::from_chars(t.data() + at, t.data() + at + n, out);
    return ec == std::errc{} && end == t.data() + at + n;
  };
  int month = 0, day = 0, year = 0, hour = 0, minute = 0;
  // The fields sit at fixed offsets: month at 0, day at 3, year at 6, hour at 12, minute at 15,
  // and AM or PM at 18.
  if (t.size() < 20 || !number(0, 2, month) || !number(3, 2, day) || !number(6, 4, year) || !number(12, 2, hour) ||
      !number(15, 2, minute))
    return std::numeric_limits<std::int64_t>::min();
  const bool pm = t.substr(18, 2) == "PM";
  // 12 AM becomes hour 0 and 12 PM becomes hour 12.
  hour = hour % 12 + (pm ? 12 : 0);
  // The multipliers 13, 32, 24 and 60 each exceed their field's usual range, so earlier fields
  // outweigh later ones. For example, "01/03/2024  04:00 AM" gives ((((2024*13+1)*32+3)*24+4)*60)
  // = 1212507600.
  return ((((static_cast<std::int64_t>(year) * 13 + month) * 32 + day) * 24 + hour) * 60) + minute;
}

}  // namespace quarnel::app
