// Entries by path, and listings of a folder: how the command line names what it shows.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "recovery/entry_view.h"

namespace quarnel {

// "/" or "" is the root folder; components are matched exactly, a live entry before a
// deleted one of the same name, a folder before a file where the path goes on. With
// ignoreCase, a path without an exact match is matched again with letter case ignored (for
// the file systems that ignore it themselves). found, when given, receives the path as the
// volume spells it ("/a/b").
EntryId findPath(const EntryView& view, const std::string& path, bool ignoreCase = false,
                 std::string* found = nullptr);

// "a//b/" as "/a/b"; "" and "/" as "/".
std::string normalPath(const std::string& path);

// Whether two UTF-8 names are equal when letter case is ignored (Unicode's simple case
// folding, letter for letter).
bool sameNameIgnoringCase(const std::string& a, const std::string& b);

struct ListedEntry {
  EntryId entry = kNoEntry;
  std::string path;  // "/"-separated from the volume root, starting with "/"
};

// The children of folder (all below it with recursive), in link order, depth first; every
// folder is entered once.
std::vector<ListedEntry> listFolder(const EntryView& view, EntryId folder,
                                    const std::string& folderPath, bool recursive);
// The same, handed to each as it is met, so a listing of millions holds none of it.
void forEachListed(const EntryView& view, EntryId folder, const std::string& folderPath, bool recursive,
                   const std::function<void(EntryId entry, const std::string& path)>& each);

}  // namespace quarnel
