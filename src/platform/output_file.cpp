/*
 * Writes one output file through a raw descriptor. create, createAt, openInPlace, resume or
 * useStandardOutput reset the state and open it; write and writeHole append while length_ counts
 * every byte written or skipped; close, renameTo or discard finish it. A trailing hole leaves the
 * file short until close cuts it to length_ with ftruncate. error_ keeps the last failure, and
 * writeFailed_ marks failures of the output itself.
 */
#include "platform/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quarnel {

OutputFile::~OutputFile() {
  close();
  forgetFolder();
}

void OutputFile::forgetFolder() {
  if (dirFd_ >= 0) ::close(dirFd_);
  dirFd_ = -1;
  name_.clear();
}

bool OutputFile::createAt(int dirFd, const std::string& name, const std::string& shownPath) {
  close();
  forgetFolder();
  ownsFd_ = true;
  path_ = shownPath;
  fd_ = ::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  length_ = 0;
  endsInHole_ = false;
  writeFailed_ = false;
  if (fd_ < 0) {
    const int e = errno;
    error_ = shownPath + ": " + std::strerror(e);
    // strerror and the string building may change errno, so it is put back. A caller can then
    // still tell EEXIST, meaning try another name, from other failures.
    errno = e;
    writeFailed_ = e == ENOSPC || e == EDQUOT || e == EROFS || e == EIO;
    return false;
  }
  // A copy of the folder's descriptor, so discard can still remove the name after the caller
  // closes its own.
  dirFd_ = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
  name_ = name;
  return true;
}

bool OutputFile::create(const std::string& path, bool overwrite) {
  close();
  forgetFolder();
  ownsFd_ = true;
  path_ = path;
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (overwrite ? O_TRUNC : O_EXCL);
  fd_ = ::open(path.c_str(), flags, 0644);
  length_ = 0;
  endsInHole_ = false;
  writeFailed_ = false;
  if (fd_ < 0) {
    const int e = errno;
    error_ = path + ": " + std::strerror(e);
    errno = e;
    // The output has no room or cannot be written at all: no other name would fare better.
    writeFailed_ = e == ENOSPC || e == EDQUOT || e == EROFS || e == EIO;
    return false;
  }
  return true;
}

bool OutputFile::openInPlace(const std::string& path) {
  close();
  forgetFolder();
  ownsFd_ = true;
  path_ = path;
  fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  length_ = 0;
  endsInHole_ = false;
  writeFailed_ = false;
  if (fd_ < 0) {
    error_ = path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool OutputFile::write(ByteSpan data) {
  std::size_t done = 0;
  while (done < data.size()) {
    // write may take fewer bytes than asked, so the loop goes on from where it stopped; length_
    // grows only once all of data is out.
    ssize_t n = ::write(fd_, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error_ = path_ + ": " + std::strerror(errno);
      writeFailed_ = true;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  length_ += data.size();
  endsInHole_ = false;
  return true;
}

bool OutputFile::writeHole(std::uint64_t length) {
  if (length == 0) return true;
  // Moving the offset forward makes the next write land past the gap, which the file system leaves
  // as a hole.
  if (::lseek(fd_, static_cast<off_t>(length), SEEK_CUR) < 0) {
    error_ = path_ + ": " + std::strerror(errno);
    writeFailed_ = true;
    return false;
  }
  length_ += length;
  endsInHole_ = true;
  return true;
}

void OutputFile::useStandardOutput() {
  close();
  fd_ = 1;
  ownsFd_ = false;
  path_ = "standard output";
  length_ = 0;
  endsInHole_ = false;
  writeFailed_ = false;
}

bool OutputFile::renameTo(const std::string& finalPath, bool replace) {
  // link-then-unlink refuses a taken name; where a file system has no hard links, a check
  // before the rename has to do.
  bool ok;
  if (replace) {
    ok = ::rename(path_.c_str(), finalPath.c_str()) == 0;
  } else if (::link(path_.c_str(), finalPath.c_str()) == 0) {
    ok = ::unlink(path_.c_str()) == 0;
  } else if (errno == EEXIST) {
    ok = false;
  } else {
    // Any other link failure, such as a file system without hard links: the final name is checked
    // first, then rename is used.
    struct stat st {};
    if (::lstat(finalPath.c_str(), &st) == 0) {
      errno = EEXIST;
      ok = false;
    } else {
      ok = ::rename(path_.c_str(), finalPath.c_str()) == 0;
    }
  }
  if (!ok) {
    error_ = finalPath + ": " + std::strerror(errno);
    return false;
  }
  forgetFolder();
  path_ = finalPath;
  return true;
}

bool OutputFile::close(Instant accessed, Instant modified) {
  if (fd_ < 0 || !ownsFd_) return close();
  // Truncation comes before the times because ftruncate itself updates the modification time.
  if (endsInHole_) {
    if (::ftruncate(fd_, static_cast<off_t>(length_)) != 0) return close();
    endsInHole_ = false;
  }
  // Its result is not checked: a time that cannot be set does not fail the close.
  setFileTimes(fd_, accessed, modified);
  return close();
}

bool OutputFile::close() {
  if (fd_ < 0) return true;
  // Standard output stays open; this object only lets go of descriptor 1.
  if (!ownsFd_) {
    fd_ = -1;
    ownsFd_ = true;
    return true;
  }
  // A hole at the end has no byte written after it to give the file its length.
  if (endsInHole_ && ::ftruncate(fd_, static_cast<off_t>(length_)) != 0) {
    error_ = path_ + ": " + std::strerror(errno);
    writeFailed_ = true;
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  int rc = ::close(fd_);
  fd_ = -1;
  if (rc != 0) {
    error_ = path_ + ": " + std::strerror(errno);
    writeFailed_ = true;
    return false;
  }
  return true;
}

void OutputFile::discard() {
  if (!ownsFd_) {
    close();
    return;
  }
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  // A file made by createAt is removed through its folder's descriptor, since its path may be too
  // long to reach by name.
  if (dirFd_ >= 0)
    ::unlinkat(dirFd_, name_.c_str(), 0);
  else if (!path_.empty())
    ::unlink(path_.c_str());
  forgetFolder();
}

bool OutputFile::resume(const std::string& path, std::uint64_t keepBytes) {
  close();
  forgetFolder();
  path_ = path;
  // length_ starts at the kept bytes, so a hole written after resuming is cut to the right total.
  length_ = keepBytes;
  endsInHole_ = false;
  writeFailed_ = false;
  fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
    error_ = path + ": " + std::strerror(errno);
    close();
    return false;
  }
  if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) < keepBytes) {
    error_ = path + ": not a partial file of this output";
    close();
    return false;
  }
  if (::ftruncate(fd_, static_cast<off_t>(keepBytes)) != 0 ||
      ::lseek(fd_, static_cast<off_t>(keepBytes), SEEK_SET) < 0) {
    error_ = path + ": " + std::strerror(errno);
    writeFailed_ = true;
    close();
    return false;
  }
  return true;
}

}  // namespace quarnel
