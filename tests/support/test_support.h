// Helpers shared by the test suites: fixture paths, scratch folders, files of bytes, and
// running the quarnel binary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/byte_sink.h"
#include "platform/job.h"
#include "platform/sha256.h"

namespace quarnel::test {

// A job nobody drives, for the engine's calls that take one.
inline JobControl& noStop() {
  thread_local UnstoppableJob job;
  return job;
}

// An unpacked fixture image from tests/fixtures/images (without the .zst ending).
std::string fixture(const std::string& name);
bool haveFixture(const std::string& name);

// A fresh folder under the system's temporary folder, removed with the object.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

std::vector<std::uint8_t> readFile(const std::string& path);
void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
// Hex SHA-256 of a file's bytes (for ground-truth lists), and of bytes in memory.
std::string sha256File(const std::string& path);
std::string sha256Hex(const void* data, std::size_t n);

// SHA-256 through the platform's digest, with the byte pointers the tests hold.
class Sha256 {
 public:
  void update(const std::uint8_t* p, std::size_t n) {
    sha_.update(ByteSpan(reinterpret_cast<const std::byte*>(p), n));
  }
  std::string hex() { return sha_.hex(); }

 private:
  quarnel::Sha256 sha_;
};

// SHA-256 of content written through a view, to compare with the ground truth.
class ShaSink : public ByteSink {
 public:
  bool write(ByteSpan data) override {
    sha_.update(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
    return true;
  }
  std::string hex() { return sha_.hex(); }

 private:
  Sha256 sha_;
};

// Ground-truth lines of tests/fixtures/<dir>/<name>.tsv, split at tabs.
std::vector<std::vector<std::string>> groundTruth(const std::string& relativePath);
std::vector<std::string> splitTabs(const std::string& line);
// The lines of `ls --format tsv` (kind, deleted, size, modified, path) by their path.
std::map<std::string, std::vector<std::string>> listingByPath(const std::string& tsv);
// A file's modification time as the listings write it (UTC), or "absent".
std::string mtimeText(const std::string& path);
// Deterministic pseudo-random bytes.
std::vector<std::uint8_t> randomBytes(std::size_t n, std::uint32_t seed);

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};
// Runs the quarnel binary with the arguments (no shell involved).
RunResult runQuarnel(const std::vector<std::string>& args);
// Runs any program, argv[0] found on PATH.
RunResult runProgram(const std::vector<std::string>& argv);
inline std::string quarnelBinary() { return QUARNEL_BINARY; }
// A quarnel process left running, to be signalled; its standard output is a pipe the test
// reads (or leaves full) when pipeOut is set, else a file.
class RunningQuarnel {
 public:
  RunningQuarnel(const std::vector<std::string>& args, bool pipeOut = false);
  ~RunningQuarnel();
  RunningQuarnel(const RunningQuarnel&) = delete;
  RunningQuarnel& operator=(const RunningQuarnel&) = delete;
  void signal(int sig);
  // The read end of the pipe (pipeOut), shrunk to one page so it fills early.
  int outFd() const { return outFd_; }
  // Bytes waiting in the pipe.
  int pending() const;
  // Reads the pipe to its end (pipeOut), waits for the exit, and gives what it said.
  RunResult wait();

 private:
  ScratchDir dir_;
  int pid_ = -1;
  int outFd_ = -1;
  bool waited_ = false;
};

// Runs the test tools' RAID splitter: tests/tools/raid_split.py ARGS.
int runSplitter(const std::vector<std::string>& args);

}  // namespace quarnel::test
