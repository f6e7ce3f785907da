#include "recovery/entry_paths.h"

#include <set>
#include <vector>

namespace quarnel {

namespace {

// The next code point of a UTF-8 string; a stray byte stands for itself.
char32_t nextCodePoint(const std::string& s, std::size_t& i) {
  const auto b = static_cast<unsigned char>(s[i]);
  int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
  if (i + static_cast<std::size_t>(extra) >= s.size()) extra = 0;  // cut short
  char32_t c = extra == 0 ? b : b & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    const auto n = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
    if ((n & 0xC0) != 0x80) {
      extra = 0;
      c = b;
      break;
    }
    c = (c << 6) | (n & 0x3F);
  }
  i += static_cast<std::size_t>(extra) + 1;
  return c;
}

char32_t foldCase(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;     // Latin-1
  if (c >= 0x100 && c <= 0x17F && c % 2 == 0 && c != 0x130) return c + 1;  // Latin Extended-A (pairs)
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;  // Greek
  if (c >= 0x410 && c <= 0x42F) return c + 32;                // Cyrillic
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  return c;
}

std::vector<std::string> components(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    if (slash > start) parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

EntryId walkPath(const EntryView& view, const std::vector<std::string>& parts, bool ignoreCase, std::string* found) {
  EntryId at = view.root();
  std::string spelled;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    const bool last = k + 1 == parts.size();
    EntryId best = kNoEntry;
    int bestScore = -1;
    std::string bestName;
    for (EntryId child : view.children(at)) {
      const std::string name = view.name(child);
      if (ignoreCase ? !sameNameIgnoringCase(name, parts[k]) : name != parts[k]) continue;
      int score = (view.deleted(child) ? 0 : 2) + ((last || view.isFolder(child)) ? 1 : 0);
      if (score > bestScore) {
        best = child;
        bestScore = score;
        bestName = name;
      }
    }
    if (best == kNoEntry) return kNoEntry;
    at = best;
    spelled += "/" + bestName;
  }
  if (found) *found = spelled.empty() ? "/" : spelled;
  return at;
}

}  // namespace

bool sameNameIgnoringCase(const std::string& a, const std::string& b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size())
    if (foldCase(nextCodePoint(a, i)) != foldCase(nextCodePoint(b, j))) return false;
  return i == a.size() && j == b.size();
}

std::string normalPath(const std::string& path) {
  std::string out;
  for (const auto& p : components(path)) out += "/" + p;
  return out.empty() ? "/" : out;
}

EntryId findPath(const EntryView& view, const std::string& path, bool ignoreCase, std::string* found) {
  const std::vector<std::string> parts = components(path);
  EntryId e = walkPath(view, parts, false, found);
  if (e == kNoEntry && ignoreCase) e = walkPath(view, parts, true, found);
  return e;
}

namespace {

void listInto(const EntryView& view, EntryId folder, const std::string& path, bool recursive,
              std::set<EntryId>& seen, const std::function<void(EntryId, const std::string&)>& each) {
  if (!seen.insert(folder).second) return;
  for (EntryId child : view.children(folder)) {
    const std::string name = view.name(child);
    if (name == "." || name == "..") continue;
    const std::string childPath = (path == "/" ? "" : path) + "/" + name;
    each(child, childPath);
    if (recursive && view.isFolder(child)) listInto(view, child, childPath, recursive, seen, each);
  }
}

}  // namespace

void forEachListed(const EntryView& view, EntryId folder, const std::string& folderPath, bool recursive,
                   const std::function<void(EntryId entry, const std::string& path)>& each) {
  std::set<EntryId> seen;
  listInto(view, folder, folderPath.empty() ? "/" : folderPath, recursive, seen, each);
}

std::vector<ListedEntry> listFolder(const EntryView& view, EntryId folder,
                                    const std::string& folderPath, bool recursive) {
  std::vector<ListedEntry> out;
  forEachListed(view, folder, folderPath, recursive,
                [&](EntryId e, const std::string& path) { out.push_back({e, path}); });
  return out;
}

}  // namespace quarnel
