// One running window per user: an advisory lock on a file in the runtime folder, held for the
// process's life and let go by the kernel when it ends, however it ends.
#pragma once

#include <string>

namespace quarnel {

class InstanceLock {
 public:
  InstanceLock() = default;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock();

  // Takes the lock named `name` in $XDG_RUNTIME_DIR, else /tmp (with the user id in the
  // name). False when another process (or another InstanceLock) holds it; a lock file that
  // cannot be made at all does not stop the program, it only goes unguarded.
  bool acquire(const std::string& name = "quarnel");
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace quarnel
