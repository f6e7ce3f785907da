/*
 * Resolves slash-separated paths to entries of an EntryView and lists folders for the command
 * line. findPath splits the path into components and walks down from the root, choosing among
 * same-named children by a score, first exactly and then, if asked, by the view's caseKey.
 * forEachListed walks a folder depth first with its own stack and one shared path string, and
 * listFolder collects that walk into a vector.
 */
#include "recovery/entry_paths.h"

#include <unordered_set>
#include <vector>

#include "platform/text.h"

namespace quarnel {

namespace {

// Empty parts are dropped, so "/a//b/" gives a and b, and "" or "/" gives none.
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
    const std::string typedKey = ignoreCase ? view.caseKey(parts[k]) : std::string();
    for (EntryId child : view.children(at)) {
      const std::string name = view.name(child);
      if (ignoreCase ? view.caseKey(name) != typedKey : name != parts[k]) continue;
      // A live entry scores 2, and a folder, or any match for the last part, 1 more; midway a live
      // file beats a deleted folder (2 against 1), and ties keep the first in link order.
      int score = (view.deleted(child) ? 0 : 2) + ((last || view.isFolder(child)) ? 1 : 0);
      if (score > bestScore) {
        best = child;
        bestScore = score;
        bestName = name;
      }
    }
    // found is written only on success, so a failed exact walk leaves it for the case-ignoring
    // retry.
    if (best == kNoEntry) return kNoEntry;
    at = best;
    spelled += "/" + bestName;
  }
  if (found) *found = spelled.empty() ? "/" : spelled;
  return at;
}

}  // namespace

bool sameNameIgnoringCase(const std::string& a, const std::string& b) { return foldedCase(a) == foldedCase(b); }

std::string normalPath(const std::string& path) {
  std::string out;
  for (const auto& p : components(path)) out += "/" + p;
  return out.empty() ? "/" : out;
}

EntryId findPath(const EntryView& view, const std::string& path, bool ignoreCase, std::string* found) {
  const std::vector<std::string> parts = components(path);
  EntryId e = walkPath(view, parts, false, found);
  // The case-ignoring walk runs only when no exact path exists, so an exact spelling always wins.
  if (e == kNoEntry && ignoreCase) e = walkPath(view, parts, true, found);
  return e;
}

void forEachListed(const EntryView& view, EntryId folder, const std::string& folderPath, bool recursive,
                   const std::function<void(EntryId entry, const std::string& path)>& each) {
  // Depth first with a stack of our own and one path cut back as the walk climbs: a tree read
  // from disk may nest deeper than any call stack, and its paths grow with the depth.
  struct Frame {
    std::vector<EntryId> children;
    std::size_t next = 0;
    std::size_t pathLength = 0;
  };
  std::string path = folderPath.empty() || folderPath == "/" ? std::string() : folderPath;
  std::unordered_set<EntryId> seen{folder};
  std::vector<Frame> stack;
  stack.push_back({view.children(folder), 0, path.size()});
  while (!stack.empty()) {
    // Taken afresh each turn because pushing a frame may move the stack's storage.
    Frame& frame = stack.back();
    if (frame.next == frame.children.size()) {
      stack.pop_back();
      continue;
    }
    const EntryId child = frame.children[frame.next++];
    const std::string name = view.name(child);
    // Cutting back to the parent's length lets siblings share the prefix without rebuilding it.
    path.resize(frame.pathLength);
    path += "/" + name;
    // path is changed after the call returns, so each must copy it to keep it.
    each(child, path);
    // seen holds the starting folder and every folder entered, so a folder linked twice, or linked
    // back to an ancestor, is listed at each link but descended only once.
    if (recursive && view.isFolder(child) && seen.insert(child).second)
      stack.push_back({view.children(child), 0, path.size()});
  }
}

std::vector<ListedEntry> listFolder(const EntryView& view, EntryId folder,
                                    const std::string& folderPath, bool recursive) {
  std::vector<ListedEntry> out;
  forEachListed(view, folder, folderPath, recursive,
                [&](EntryId e, const std::string& path) { out.push_back({e, path}); });
  return out;
}

}  // namespace quarnel
