// A new file written in large blocks. It refuses to replace an existing file unless asked,
// so recovered data never lands on top of something else.
#pragma once

#include <cstdint>
#include <string>

#include "platform/byte_sink.h"
#include "platform/bytes.h"
#include "platform/times.h"

namespace quarnel {

class OutputFile : public ByteSink {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() override;

  // overwrite=false fails when path exists (O_EXCL); true truncates it.
  bool create(const std::string& path, bool overwrite);
  // Creates name inside the open folder dirFd (O_EXCL), so the length of the folder's path
  // does not matter; shownPath names the file in messages.
  bool createAt(int dirFd, const std::string& name, const std::string& shownPath);
  // Opens a device or pipe that exists to write over it from its start.
  bool openInPlace(const std::string& path);
  bool write(ByteSpan data) override;
  // Skips the bytes: the file gets a hole there (and its length at close).
  bool writeHole(std::uint64_t length) override;
  bool close();
  // Closes the file after giving it these times (through the open file: no second look-up of
  // its path). A time that cannot be set is not a write error.
  bool close(Instant accessed, Instant modified);
  // Writes to standard output (a pipe) instead of a file; close leaves it open.
  void useStandardOutput();
  // Gives the finished file its final name; false with error() when that name is taken
  // (unless replace) or the rename fails.
  bool renameTo(const std::string& finalPath, bool replace);
  // Closes and removes the file: a file cut short never stays under its final name.
  void discard();
  // Opens an existing file to go on writing after its first keepBytes bytes (the rest is cut
  // off). False when it cannot be opened or is shorter than that.
  bool resume(const std::string& path, std::uint64_t keepBytes);
  // Whether writing (not creating) failed: the output is at fault, not the input.
  bool writeFailed() const { return writeFailed_; }
  const std::string& error() const { return error_; }
  const std::string& path() const { return path_; }

 private:
  void forgetFolder();

  int fd_ = -1;
  int dirFd_ = -1;     // the folder of a file made with createAt (our own copy), for discard
  std::string name_;   // its name there
  std::string path_;
  std::string error_;
  std::uint64_t length_ = 0;  // bytes written or skipped
  bool endsInHole_ = false;
  bool writeFailed_ = false;
  bool ownsFd_ = true;
};

}  // namespace quarnel
