// Recovered names become paths under an output folder: made safe, confined to that folder,
// and never placed on top of something that is already there.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/output_file.h"
#include "platform/times.h"

namespace quarnel {

// One path component from a recovered name: "/" and NUL become "_", "." and ".." become
// "_." and "_..", an empty name becomes "_", and a name longer than 255 bytes is cut
// (keeping its extension) on a UTF-8 character boundary.
std::string safeComponent(std::string_view name);

// "name (2).ext", "name (3).ext", ...: the k-th alternative of a name (k >= 2).
std::string numberedName(const std::string& name, int k);

// Creates dir/safeComponent(name) with O_EXCL, or the first numbered alternative that does
// not exist yet. Returns the path created, or empty with out.error() set.
std::string createUniqueFile(const std::string& dir, std::string_view name, OutputFile& out);

// The folder dir/safeComponent(name): an existing folder of that name is reused; when a
// file holds the name, a numbered alternative is made. Returns its path, or empty (error
// set) when it cannot be made.
std::string makeUniqueFolder(const std::string& dir, std::string_view name, std::string& error);

// What a save needs to know of its output folder before it writes.
struct OutputFolderFacts {
  std::string problem;         // why nothing can be written there; empty when something can
  std::uint64_t freeBytes = 0;  // room for an unprivileged writer
};
OutputFolderFacts outputFolderFacts(const std::string& dir);
// Whether writing into dir writes to the drive `device` names (a block device, or a partition
// of it). An image file is no drive: writing beside it leaves it as it is.
bool onTheDiskOf(const std::string& dir, const std::string& device);


// A folder of the output held open: folders and files are made relative to it, so a saved
// tree may be deeper than any path the system takes (PATH_MAX) and no component is ever
// looked up through a link someone placed meanwhile. One descriptor at a time is held, so
// depth costs no descriptors either.
class OutputFolder {
 public:
  OutputFolder() = default;
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;
  OutputFolder(OutputFolder&& other) noexcept;
  OutputFolder& operator=(OutputFolder&& other) noexcept;
  ~OutputFolder();

  // The folder at path; false with error set when it is not a folder that can be opened.
  bool open(const std::string& path, std::string& error);
  bool isOpen() const { return fd_ >= 0; }
  // Its path as shown in messages and reports (may be longer than PATH_MAX).
  const std::string& path() const { return path_; }

  // Enters the folder safeComponent(name), made here as makeUniqueFolder makes it; false with
  // error set (naming the folder) when it cannot be made or opened, and this stays as it was.
  bool enter(std::string_view name, std::string& error);
  // Goes back to the folder it was entered from; false with error set when that folder is
  // not the one left (it was moved or replaced meanwhile).
  bool leave(std::string& error);

  // createUniqueFile, inside this folder.
  std::string createUniqueFile(std::string_view name, OutputFile& out) const;
  // Whether safeComponent(name) here is a regular file of this size and, when modified is
  // known, of this modification time (to the second, which every file system keeps): the
  // file an earlier save wrote.
  bool holdsSavedFile(std::string_view name, std::uint64_t size, Instant modified) const;

 private:
  struct Level {
    std::size_t pathLength;
    std::uint64_t device, inode;
  };
  int fd_ = -1;
  std::string path_;
  std::vector<Level> above_;  // the folders entered from, outermost first
};

}  // namespace quarnel
