/*
 * Holds a per-user advisory lock on a file for as long as its descriptor stays open, so a second
 * process that tries the same name is refused.
 */
#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace quarnel {

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

bool InstanceLock::acquire(const std::string& name) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime)
    path_ = std::string(runtime) + "/" + name + ".lock";
  else
    path_ = "/tmp/" + name + "-" + std::to_string(::getuid()) + ".lock";
  // Never through a link someone else planted in a shared folder.
  fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) return true;
  if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
  // Only EWOULDBLOCK means another holder; any other flock failure lets the program run unguarded.
  const bool held = errno == EWOULDBLOCK;
  ::close(fd_);
  fd_ = -1;
  return !held;
}

}  // namespace quarnel
