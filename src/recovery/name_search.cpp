#include "recovery/name_search.h"

#include <optional>
#include <regex>
#include <set>

#include "platform/text.h"
#include "recovery/save_walk.h"

namespace quarnel {
namespace {

constexpr const char* kInvalid =
    "such characters are not allowed for search.Try again with different pattern.";

struct Search {
  const EntryView& view;
  const std::regex* expression;  // none when a glob is matched
  const std::string& glob;
  std::string globKey;  // the glob as the volume compares names, when case is ignored
  bool ignoreCase;
  Reporter& reporter;
  JobControl& job;
  std::vector<SearchRow>& rows;
  std::set<EntryId> seen;

  void add(EntryId e, const std::string& path) {
    rows.push_back({path, e, view.texts(e), view.sizeText(e)});
    reporter.status("searched file " + std::to_string(rows.size()));
  }

  // An expression that fails while matching ends the folder's walk, as a bad one does.
  bool matches(EntryId e, bool& failed) const {
    if (!expression) return ignoreCase ? globMatches(globKey, view.caseKey(view.name(e)), false) : globMatches(glob, view.name(e), false);
    try {
      return std::regex_search(view.name(e), *expression);
    } catch (const std::regex_error&) {
      failed = true;
      return false;
    }
  }

  // Depth first in link order, with a stack of our own: a tree read from disk may nest
  // deeper than any call stack. A failed match ends the walk of its folder.
  void walk(EntryId top, const std::string& topPath) {
    struct Frame {
      std::vector<EntryId> children;
      std::size_t next = 0;
      std::size_t pathLength = 0;
    };
    if (!seen.insert(top).second) return;
    std::string path = topPath;
    std::vector<Frame> stack;
    stack.push_back({view.children(top), 0, path.size()});
    while (!stack.empty()) {
      Frame& frame = stack.back();
      if (frame.next == frame.children.size()) {
        stack.pop_back();
        continue;
      }
      if (job.shouldStop()) return;
      const EntryId child = frame.children[frame.next++];
      job.setDone(static_cast<std::int64_t>(rows.size()));
      path.resize(frame.pathLength);
      if (view.isFolderForSaving(child)) {
        if (!view.descendWhenSaving(child)) continue;
        const std::string name = view.name(child);
        if (!name.empty()) path += "/" + name;
        if (seen.insert(child).second) stack.push_back({view.children(child), 0, path.size()});
      } else if (view.isFileForSaving(child)) {
        bool failed = false;
        if (matches(child, failed)) add(child, path + "/" + view.name(child));
        if (failed) stack.pop_back();
      }
    }
  }
};

}  // namespace

SearchEnd searchNames(const EntryView& view, const std::string& pattern, Reporter& reporter,
                      JobControl& job, std::vector<SearchRow>& rows, SearchOptions options) {
  rows.clear();
  auto finished = [&] {
    reporter.finished("Searching Finished");
    reporter.status("Searching Finished");
    return SearchEnd::Finished;
  };
  if (pattern.empty()) return finished();
  std::optional<std::regex> expression;
  if (!options.glob) {
    try {
      expression.emplace(pattern, options.ignoreCase ? std::regex::ECMAScript | std::regex::icase : std::regex::ECMAScript);
    } catch (const std::regex_error&) {
    }
  }
  // Every glob is a pattern; only an expression can fail to be one.
  const bool valid = options.glob || expression.has_value();
  const EntryId root = view.root();
  Search search{view,    expression ? &*expression : nullptr,
                pattern, options.ignoreCase ? view.caseKey(pattern) : std::string(),
                options.ignoreCase, reporter, job, rows, {}};
  for (EntryId item : view.children(root)) {
    if (job.shouldStop()) break;
    const std::string name = view.name(item);
    if (view.hasChildren(item)) {
      // A first-level folder: a pattern that is not an expression finds nothing in it.
      if (!valid || !view.isFolderForSaving(item) || !view.descendWhenSaving(item)) continue;
      const std::int64_t count = countFiles(view, item);
      job.beginPhase(0, count);
      search.walk(item, "/" + name);
    } else {
      // Without children the item is taken as a file, whatever it is.
      if (!valid) {
        reporter.warning(WarningKind::Notice, kInvalid);
        return SearchEnd::InvalidPattern;
      }
      bool failed = false;
      if (search.matches(item, failed)) search.add(item, "/" + name);
    }
  }
  return finished();
}

}  // namespace quarnel
