// Output files on POSIX: a temporary file beside the path, renamed over it
// once complete.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/output_file.h"
#include "platform/posix.h"

namespace hexpoke::platform {

OutputFile::OutputFile(std::string_view path) {
  NativePath native(path);
  path_ = native.c_str();
  // A link is followed, so that the file it names is replaced, not the link.
  if (char* resolved = realpath(path_.c_str(), nullptr)) {
    path_ = resolved;
    std::free(resolved);
  }
  struct stat status;
  if (stat(path_.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
    // A device or a pipe cannot be replaced by a file: it is written to.
    int fd = ::open(path_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) open_error_ = last_system_error();
    else handle_ = fd;
    return;
  }
  // The temporary file carries the process number and a counter, so that two
  // runs writing beside each other never meet; O_EXCL makes sure of it.
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100 && !is_open(); ++attempt) {
    temporary_ = path_ + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    int fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) handle_ = fd;
    else if (errno != EEXIST) break;
  }
  if (!is_open()) {
    open_error_ = last_system_error();
    temporary_.clear();
  }
}

OutputFile::~OutputFile() {
  if (is_open()) ::close(fd_of(handle_));
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

SystemError OutputFile::write(std::string_view bytes) {
  if (!is_open()) return SystemError(EBADF);
  return write_all(fd_of(handle_), bytes);
}

SystemError OutputFile::commit() {
  if (!is_open()) return SystemError(EBADF);
  int fd = fd_of(handle_);
  handle_ = kClosed;
  if (temporary_.empty()) return ::close(fd) == 0 ? SystemError() : last_system_error();
  // The data must be on the disk before the name points at it.
  SystemError error = fsync(fd) == 0 ? SystemError() : last_system_error();
  if (::close(fd) != 0 && !error) error = last_system_error();
  if (!error && ::rename(temporary_.c_str(), path_.c_str()) != 0) error = last_system_error();
  if (error) return error;
  temporary_.clear();
  return {};
}

}  // namespace hexpoke::platform
