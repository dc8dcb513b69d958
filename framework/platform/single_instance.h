#pragma once
// The single-instance lock: an exclusive flock on a file in the user's private runtime folder
// (framework/platform/runtime_folder.h). The kernel drops the lock when the holder dies, so a
// lock is never stale. The file name is derived from the application's id by escaping, so the
// id can never act as a path.
#include <string>

namespace vell::platform {

enum class InstanceLockResult { Acquired, HeldElsewhere, Failed };

class InstanceLock {
 public:
  InstanceLock() = default;
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // Takes the lock of `name` without waiting. Acquired also when this object holds it already.
  InstanceLockResult acquire(const std::u16string& name);
  bool isHeld() const { return fd_ >= 0; }
  void release();

  // The lock file of a name; empty when no safe runtime folder can be had.
  static std::string lockFilePath(const std::u16string& name);
  // The file-name part: every byte of the UTF-8 name outside [A-Za-z0-9_-] as %XX; a long
  // name is cut and followed by a hash of the whole.
  static std::string lockFileName(const std::u16string& name);

 private:
  int fd_ = -1;
};

}  // namespace vell::platform
