/*
 * Turns recovered names into free names in an output folder and creates them there. safeComponent
 * cleans one name and numberedName makes its k-th alternative. createUnique tries the plain name,
 * then numbered ones, until an O_EXCL create succeeds, and remembers in a process-wide table where
 * each search ended. OutputFolder holds one open folder descriptor and walks a tree, recording
 * each folder above it so that leaving can check the way back.
 */
#include "platform/output_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace quarnel {
namespace {

// The longest component, in bytes, that names are cut to.
constexpr std::size_t kMaxComponent = 255;
// How many numbered alternatives are tried before a name is given up.
constexpr int kMaxAlternatives = 100000;

// Cuts s to at most n bytes without splitting a UTF-8 sequence.
std::string cutUtf8(std::string s, std::size_t n) {
  if (s.size() <= n) return s;
  std::size_t end = n;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  s.resize(end);
  return s;
}

// Where the search for a free numbered name of dir/base goes on: the numbers below it were
// taken when last looked at. Without it a folder holding thousands of entries of one name
// (a damaged directory) costs a probe per earlier copy for every file. Creation with O_EXCL
// still decides, so a number freed since is merely skipped.
class NextNumbers {
 public:
  int start(const std::string& path) {
    std::lock_guard lock(mutex_);
    auto it = next_.find(path);
    return it == next_.end() ? 1 : it->second;
  }
  void taken(const std::string& path, int k) {
    // k = 1 is the plain name itself, which moves nothing forward.
    if (k < 2) return;
    std::lock_guard lock(mutex_);
    // A new key starts at 0, so the first numbered name taken, k, makes the next search start at k
    // + 1.
    int& next = next_[path];
    next = std::max(next, k + 1);
  }

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, int> next_;
};

NextNumbers& nextNumbers() {
  // One table for the whole process, shared by every thread through its mutex.
  static NextNumbers n;
  return n;
}

}  // namespace

std::string safeComponent(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) out += (c == '/' || c == '\0') ? '_' : c;
  if (out.empty()) return "_";
  // Keeps a recovered name from meaning this folder or its parent.
  if (out == "." || out == "..") return "_" + out;
  if (out.size() > kMaxComponent) {
    std::size_t dot = out.rfind('.');
    // Only a last dot at most 16 bytes from the end counts as an extension. A 300-byte name ending
    // in .jpeg keeps those 5 bytes and has the rest cut to 250, giving 255.
    std::string ext = dot != std::string::npos && out.size() - dot <= 16 ? out.substr(dot) : "";
    out = cutUtf8(out.substr(0, out.size() - ext.size()), kMaxComponent - ext.size()) + ext;
  }
  return out;
}

std::string numberedName(const std::string& name, int k) {
  std::size_t dot = name.rfind('.');
  std::string suffix = " (" + std::to_string(k) + ")";
  // A leading dot marks a hidden name rather than an extension, so .profile becomes .profile (2).
  if (dot == std::string::npos || dot == 0)
    return cutUtf8(name, kMaxComponent - suffix.size()) + suffix;
  std::string ext = name.substr(dot);
  // Only the stem is cut, so the suffix and extension still fit in 255 bytes: photo.jpg with k = 3
  // gives photo (3).jpg.
  return cutUtf8(name.substr(0, dot), kMaxComponent - suffix.size() - ext.size()) + suffix + ext;
}

namespace {

// makeUniqueFolder inside the open folder at; the name made, or empty with error set.
std::string makeUniqueFolderAt(int at, const std::string& shown, std::string_view name, std::string& error) {
  const std::string base = safeComponent(name);
  for (int k = 1; k <= kMaxAlternatives; ++k) {
    std::string candidate = k == 1 ? base : numberedName(base, k);
    if (::mkdirat(at, candidate.c_str(), 0755) == 0) return candidate;
    if (errno != EEXIST) {
      error = shown + "/" + candidate + ": " + std::strerror(errno);
      return {};
    }
    struct stat st {};
    // An existing folder of that name is reused; a file or link holding the name sends the search
    // on to the next number.
    if (::fstatat(at, candidate.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) return candidate;
  }
  error = shown + ": no free name for " + base;
  return {};
}

// The one search for a free name, through whichever way a folder is reached: exists(n) says
// whether the n-th alternative is there, create(n) tries to make it (errno EEXIST when taken).
template <typename Exists, typename Create>
std::string createUnique(const std::string& dir, std::string_view name, Exists exists, Create create) {
  const std::string base = safeComponent(name);
  const std::string key = dir + "/" + base;
  int first = nextNumbers().start(key);
  // The folder was emptied or made anew since (a second save to the same place).
  if (first > 1 && !exists(first == 2 ? base : numberedName(base, first - 1))) first = 1;
  for (int k = first; k <= kMaxAlternatives; ++k) {
    std::string candidate = k == 1 ? base : numberedName(base, k);
    if (create(candidate)) {
      nextNumbers().taken(key, k);
      return dir + "/" + candidate;
    }
    // Any failure but a taken name ends the search; the create callback has left its reason
    // behind.
    if (errno != EEXIST) return {};
  }
  return {};
}

}  // namespace

std::string createUniqueFile(const std::string& dir, std::string_view name, OutputFile& out) {
  return createUnique(
      dir, name,
      [&](const std::string& n) {
        struct stat st {};
        return ::lstat((dir + "/" + n).c_str(), &st) == 0;
      },
      [&](const std::string& n) { return out.create(dir + "/" + n, false); });
}

std::string makeUniqueFolder(const std::string& dir, std::string_view name, std::string& error) {
  // Opened once, so every try of the search runs against this same open folder.
  const int at = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (at < 0) {
    error = dir + ": " + std::strerror(errno);
    return {};
  }
  const std::string made = makeUniqueFolderAt(at, dir, name, error);
  ::close(at);
  return made.empty() ? std::string() : dir + "/" + made;
}

OutputFolder::OutputFolder(OutputFolder&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)), above_(std::move(other.above_)) {
  other.fd_ = -1;
}

OutputFolder& OutputFolder::operator=(OutputFolder&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    above_ = std::move(other.above_);
    other.fd_ = -1;
  }
  return *this;
}

OutputFolder::~OutputFolder() {
  if (fd_ >= 0) ::close(fd_);
}

bool OutputFolder::open(const std::string& path, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  path_ = path;
  above_.clear();
  return true;
}

bool OutputFolder::enter(std::string_view name, std::string& error) {
  const std::string made = makeUniqueFolderAt(fd_, path_, name, error);
  if (made.empty()) return false;
  struct stat here {};
  const int fd = ::openat(fd_, made.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // here is the folder being left, the current fd_, not the new one; its identity is what leave
  // expects to find at .. later.
  if (fd < 0 || ::fstat(fd_, &here) != 0) {
    error = path_ + "/" + made + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return false;
  }
  // The old path length is stored so that leave can cut path_ back to it.
  above_.push_back({path_.size(), static_cast<std::uint64_t>(here.st_dev), static_cast<std::uint64_t>(here.st_ino)});
  ::close(fd_);
  fd_ = fd;
  path_ += "/" + made;
  return true;
}

bool OutputFolder::leave(std::string& error) {
  if (above_.empty()) {
    error = path_ + ": not entered from another folder";
    return false;
  }
  const Level up = above_.back();
  const std::string upPath = path_.substr(0, up.pathLength);
  // .. is looked up from the open folder, not by path, so the check compares the folder actually
  // reached with the recorded one.
  const int fd = ::openat(fd_, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || static_cast<std::uint64_t>(st.st_dev) != up.device ||
      static_cast<std::uint64_t>(st.st_ino) != up.inode) {
    error = upPath + ": the folder was moved while it was written";
    if (fd >= 0) ::close(fd);
    return false;
  }
  above_.pop_back();
  ::close(fd_);
  fd_ = fd;
  path_.resize(up.pathLength);
  return true;
}

std::string OutputFolder::createUniqueFile(std::string_view name, OutputFile& out) const {
  return createUnique(
      path_, name,
      [&](const std::string& n) {
        struct stat st {};
        return ::fstatat(fd_, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
      },
      [&](const std::string& n) { return out.createAt(fd_, n, path_ + "/" + n); });
}

bool OutputFolder::holdsSavedFile(std::string_view name, std::uint64_t size, Instant modified) const {
  struct stat st {};
  if (::fstatat(fd_, safeComponent(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
    return false;
  if (static_cast<std::uint64_t>(st.st_size) != size) return false;
  // Only whole seconds are compared, so a time stored with finer precision still matches.
  return !modified.valid || st.st_mtim.tv_sec == modified.seconds;
}

OutputFolderFacts outputFolderFacts(const std::string& dir) {
  OutputFolderFacts f;
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) {
    f.problem = "the folder " + dir + " cannot be used: " + std::strerror(errno);
    return f;
  }
  if (!S_ISDIR(st.st_mode)) {
    f.problem = dir + " is not a folder";
    return f;
  }
  if (::access(dir.c_str(), W_OK | X_OK) != 0) {
    f.problem = "nothing can be written into " + dir + ": " + std::strerror(errno);
    return f;
  }
  struct statvfs vfs {};
  // f_bavail counts blocks free to unprivileged users, in units of f_frsize; when statvfs fails,
  // freeBytes stays 0.
  if (::statvfs(dir.c_str(), &vfs) == 0) f.freeBytes = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  return f;
}

bool onTheDiskOf(const std::string& dir, const std::string& device) {
  struct stat d {}, p {};
  if (::stat(dir.c_str(), &d) != 0 || ::stat(device.c_str(), &p) != 0 || !S_ISBLK(p.st_mode)) return false;
  // The folder lies directly on the device: its file system's device number equals the one the
  // node stands for.
  if (d.st_dev == p.st_rdev) return true;
  // A folder on a partition of the member's disk: sysfs keeps a partition below its disk.
  auto sysfs = [](dev_t dev) {
    const std::string link = "/sys/dev/block/" + std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
    char real[PATH_MAX];
    return ::realpath(link.c_str(), real) ? std::string(real) : std::string();
  };
  const std::string disk = sysfs(p.st_rdev), folder = sysfs(d.st_dev);
  // Matches when the folder's sysfs entry lies inside the disk's, as a partition directory below
  // its disk directory does. The added slash keeps a disk whose path merely begins the same way
  // from matching.
  return !disk.empty() && folder.size() > disk.size() && folder.compare(0, disk.size() + 1, disk + "/") == 0;
}

}  // namespace quarnel
