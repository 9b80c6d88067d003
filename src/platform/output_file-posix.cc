// Output files on POSIX: a file without a name in the path's directory
// (O_TMPFILE) where the file system has them, so that nothing is left
// behind however the process ends; given a temporary name and renamed over
// the path once complete, and the directory flushed. Where there are none,
// a temporary file beside the path.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/interrupt.h"
#include "platform/output_file.h"
#include "platform/posix.h"

namespace hexpoke::platform {
namespace {

std::string directory_of(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string temporary_name(const std::string& path) {
  static unsigned counter = 0;
  return path + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

SystemError sync_directory(const std::string& directory) {
  int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return last_system_error();
  SystemError error = fsync(fd) == 0 ? SystemError() : last_system_error();
  ::close(fd);
  return error;
}

FileId id_of(const struct stat& status) {
  return FileId{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

// Gives the new file the permissions of the one it replaces. The owner and
// group first, since a change of owner clears the set-user-ID and
// set-group-ID bits; a user who may not give the file its owner keeps the
// group where they may, and neither of those bits goes to a file that
// belongs to someone else.
void take_permissions(int fd, const struct stat& replaced) {
  mode_t mode = replaced.st_mode & 07777;
  if (fchown(fd, replaced.st_uid, replaced.st_gid) != 0) {
    mode &= ~static_cast<mode_t>(S_ISUID);
    if (fchown(fd, static_cast<uid_t>(-1), replaced.st_gid) != 0) mode &= ~static_cast<mode_t>(S_ISGID);
  }
  fchmod(fd, mode);
}

}  // namespace

OutputPlace examine_output(std::string_view path, NameEncoding) {
  NativePath native(path);
  OutputPlace place;
  struct stat status;
  if (stat(native.c_str(), &status) == 0) {
    place.id = id_of(status);
  } else {
    place.dangling_link = lstat(native.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
  }
  return place;
}

std::optional<FileId> standard_output_file() {
  struct stat status;
  if (fstat(STDOUT_FILENO, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return id_of(status);
}

OutputFile::OutputFile(std::string_view path, NameEncoding) {
  NativePath native(path);
  path_ = native.c_str();
  // A link is followed, so that the file it names is replaced, not the link.
  if (char* resolved = realpath(path_.c_str(), nullptr)) {
    path_ = resolved;
    std::free(resolved);
  }
  struct stat replaced;
  bool replaces = stat(path_.c_str(), &replaced) == 0;
  if (replaces && !S_ISREG(replaced.st_mode)) {
    // A device or a pipe cannot be replaced by a file: it is written to.
    int fd = ::open(path_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) open_error_ = last_system_error();
    else handle_ = fd;
    return;
  }
  // Until it has the permissions of the file it replaces, only its owner
  // may read it.
  int unnamed = ::open(directory_of(path_).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, replaces ? 0600 : 0666);
  if (unnamed >= 0) {
    handle_ = unnamed;
    unnamed_ = true;
    if (replaces) take_permissions(unnamed, replaced);
    return;
  }
  // The temporary file carries the process number and a counter, so that two
  // runs writing beside each other never meet; O_EXCL makes sure of it. It is
  // registered for removal before it is made, so that no moment is left in
  // which an interrupt would leave it behind.
  for (int attempt = 0; attempt < 100 && !is_open(); ++attempt) {
    temporary_ = temporary_name(path_);
    remove_on_interrupt(temporary_.c_str());
    int fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, replaces ? 0600 : 0666);
    if (fd >= 0) handle_ = fd;
    else if (errno != EEXIST) break;
  }
  if (!is_open()) {
    open_error_ = last_system_error();
    forget_on_interrupt();
    temporary_.clear();
    return;
  }
  if (replaces) take_permissions(fd_of(handle_), replaced);
}

OutputFile::~OutputFile() {
  if (is_open()) ::close(fd_of(handle_));
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    forget_on_interrupt();
  }
}

SystemError OutputFile::write(std::string_view bytes) {
  if (!is_open()) return SystemError(EBADF);
  return write_all(fd_of(handle_), bytes);
}

SystemError OutputFile::commit() {
  if (!is_open()) return SystemError(EBADF);
  int fd = fd_of(handle_);
  handle_ = kClosed;
  // A device or a pipe that is written directly.
  if (temporary_.empty() && !unnamed_) return ::close(fd) == 0 ? SystemError() : last_system_error();
  // The data must be on the disk before the name points at it.
  SystemError error = fsync(fd) == 0 ? SystemError() : last_system_error();
  if (!error && unnamed_) {
    // A name of its own first, for rename to put in the path's place.
    temporary_ = temporary_name(path_);
    remove_on_interrupt(temporary_.c_str());
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary_.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      error = last_system_error();
      forget_on_interrupt();
      temporary_.clear();
    }
  }
  if (::close(fd) != 0 && !error) error = last_system_error();
  if (!error && ::rename(temporary_.c_str(), path_.c_str()) != 0) error = last_system_error();
  if (error) return error;
  forget_on_interrupt();
  temporary_.clear();
  // The new name on the disk too.
  return sync_directory(directory_of(path_));
}

}  // namespace hexpoke::platform
