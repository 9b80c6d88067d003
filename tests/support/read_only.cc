/*
 * Makes a target readable but not writable for the program. It always sets mode 0444, and as root,
 * which ignores permission bits, it also sets the immutable flag or else asks for a run as nobody.
 * The destructor clears the flag and restores 0644, so the scratch directory can be removed.
 */
#include "support/read_only.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace hexpoke::testing {
namespace {

// Reads the flags and changes only FS_IMMUTABLE_FL, keeping the others; false when the open or
// either ioctl fails.
bool set_immutable(const std::string& path, bool on) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  close(fd);
  return done;
}

}  // namespace

ReadOnlyFile::ReadOnlyFile(std::string path) : path_(std::move(path)) {
  chmod(path_.c_str(), 0444);
  if (geteuid() != 0) return;
  if (set_immutable(path_, true)) {
    way_ = Way::immutable;
  } else if (std::getenv("HEXPOKE_RUNNER") == nullptr) {
    way_ = Way::permission_as_nobody;
  } else {
    unavailable_ = "running as root on a file system without the immutable flag, "
                   "and the program's runner cannot be run as another user";
  }
}

ReadOnlyFile::~ReadOnlyFile() {
  // The flag goes first, because an immutable file refuses both chmod and removal.
  if (way_ == Way::immutable) set_immutable(path_, false);
  chmod(path_.c_str(), 0644);
}

}  // namespace hexpoke::testing
