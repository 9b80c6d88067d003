// Files on POSIX.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "platform/file.h"
#include "platform/posix.h"

// Addresses go up to FFFFFFFF and files beyond 4 GiB: an offset must never
// be narrowed to 32 bits. A 32-bit system needs -D_FILE_OFFSET_BITS=64, which
// the build sets there.
static_assert(sizeof(off_t) >= 8, "file offsets must be 64-bit: build with -D_FILE_OFFSET_BITS=64");

namespace hexpoke::platform {
namespace {

// Turns a 0-or-minus-one system call result into a SystemError; errno is read only on failure, so
// this must run before anything else can change errno.
SystemError error_of(int result) { return result == 0 ? SystemError() : last_system_error(); }

// Journal and update both open read and write; create_new adds O_CREAT|O_EXCL so an existing name
// fails with EEXIST. O_NOCTTY keeps a terminal from becoming the controlling one, O_CLOEXEC keeps
// the descriptor from child programs.
int open_flags(OpenMode mode) {
  // O_NONBLOCK: a FIFO or a device must not hold up a probe.
  int flags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  switch (mode) {
    case OpenMode::read:
      return flags | O_RDONLY;
    case OpenMode::update:
    case OpenMode::journal:
      return flags | O_RDWR;
    case OpenMode::create_new:
      return flags | O_RDWR | O_CREAT | O_EXCL;
  }
  // Reached only for an OpenMode outside the listed values.
  return flags;
}

}  // namespace

// Names are bytes here, in either encoding.
File::File(std::string_view path, OpenMode mode, NameEncoding) {
  // The encoding is not used: the path's bytes go to open as they are. The mode 0666 matters only
  // with O_CREAT and is narrowed by the umask.
  NativePath native(path);
  int fd;
  do fd = ::open(native.c_str(), open_flags(mode), 0666);
  while (fd < 0 && errno == EINTR);
  // The object stays closed and keeps the reason in open_error_, which the caller reads instead of
  // an exception.
  if (fd < 0) {
    open_error_ = last_system_error();
    return;
  }
  handle_ = fd;
}

File::~File() {
  // An unpublished name is unlinked before the descriptor closes, so that it goes with the object;
  // closing the descriptor also drops its flock.
  if (!unpublished_.empty()) ::unlink(unpublished_.c_str());
  if (is_open()) ::close(fd_of(handle_));
}

// The source is left closed and without a name, so its destructor neither closes the descriptor
// nor unlinks the file now owned here.
File::File(File&& other) noexcept
    : handle_(other.handle_), open_error_(other.open_error_), unpublished_(std::move(other.unpublished_)) {
  other.handle_ = kClosed;
  other.unpublished_.clear();
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    // What this object held is released in the destructor's order before the other's state is
    // taken over.
    if (!unpublished_.empty()) ::unlink(unpublished_.c_str());
    if (is_open()) ::close(fd_of(handle_));
    handle_ = other.handle_;
    open_error_ = other.open_error_;
    unpublished_ = std::move(other.unpublished_);
    other.handle_ = kClosed;
    other.unpublished_.clear();
  }
  return *this;
}

namespace {

// TMPDIR when set and not empty, else /tmp.
std::string scratch_base() {
  const char* directory = std::getenv("TMPDIR");
  return directory && *directory ? directory : "/tmp";
}

// "/a/b" gives "/a", "/b" gives "/", and a bare "b" gives ".".
std::string directory_of(const std::string& native) {
  std::size_t slash = native.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : native.substr(0, slash);
}

std::string name_of(const std::string& native) {
  std::size_t slash = native.find_last_of('/');
  return slash == std::string::npos ? native : native.substr(slash + 1);
}

// Device and inode together tell files apart whatever names lead to them.
std::optional<FileId> id_of_fd(int fd) {
  struct stat status;
  if (fstat(fd, &status) != 0) return std::nullopt;
  return FileId{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

// With follow false lstat is used, so a symbolic link is identified as itself and never as its
// target.
std::optional<FileId> id_at(const char* native, bool follow = true) {
  struct stat status;
  if ((follow ? stat(native, &status) : lstat(native, &status)) != 0) return std::nullopt;
  return FileId{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

}  // namespace

// The same choice as scratch_base, worded for messages, with the variable named when it decided.
std::string scratch_directory() {
  const char* directory = std::getenv("TMPDIR");
  if (directory && *directory) return std::string(directory) + " (TMPDIR)";
  return "/tmp";
}

// The file is made in the target's own directory, so that publish can give it the target's name by
// a link on the same file system; the exclusive flock marks it as still owned.
Result<File> File::unnamed_beside(std::string_view path, NameEncoding) {
  std::string native(NativePath(path).c_str());
  std::string directory = directory_of(native);
  File file;
  int fd = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) {
    file.handle_ = fd;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) return last_system_error();
    return file;
  }
  // These three errors are taken as a sign that the kernel or file system lacks O_TMPFILE; any
  // other one is a real failure and is handed back.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return last_system_error();
  // No unnamed files here: a name that says what it is, locked while its
  // process lives, so that a later run can tell that it is left over.
  std::string name = native + std::string(kUnpublishedSuffix) + "XXXXXX";
  // mkostemp replaces the six X's with unique characters and creates the file exclusively, so an
  // existing left-over is never reused.
  fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return last_system_error();
  file.handle_ = fd;
  // Recorded so that the destructor or a move unlinks it if publish never runs.
  file.unpublished_ = name;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) return last_system_error();
  return file;
}

// Failures to list the directory or to open an entry are passed over silently, since this only
// tidies up.
void File::remove_unpublished_beside(std::string_view path, NameEncoding) {
  std::string native(NativePath(path).c_str());
  std::string prefix = name_of(native) + std::string(kUnpublishedSuffix);
  std::string directory = directory_of(native);
  DIR* listing = opendir(directory.c_str());
  if (!listing) return;
  while (const dirent* entry = readdir(listing)) {
    std::string name = entry->d_name;
    if (!name.starts_with(prefix)) continue;
    std::string full = directory + "/" + name;
    // O_NOFOLLOW leaves a symbolic link of that name unopened, and O_NONBLOCK keeps a FIFO of that
    // name from waiting for a writer.
    int fd = ::open(full.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // An exclusive lock that is granted at once means no living process holds the file, so it is
    // unlinked; closing drops the lock again.
    if (fd < 0) continue;
    // Its process holds the lock while it lives.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(full.c_str());
    ::close(fd);
  }
  closedir(listing);
}

Result<File> File::scratch() {
  std::string base = scratch_base();
  File file;
  // A file without a name where the system has them; else one whose name
  // is removed at once, so that nothing is left however the process ends.
  int fd = ::open(base.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    // The unlink right after creation leaves the data reachable only through the descriptor; a
    // failed unlink is not reported.
    std::string name = base + "/hxp-XXXXXX";
    fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return last_system_error();
    ::unlink(name.c_str());
  }
  file.handle_ = fd;
  return file;
}

Result<File> File::standard_input() {
  // A duplicate numbered 3 or above with close-on-exec, so closing the File leaves descriptor 0
  // open.
  int fd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) return last_system_error();
  File file;
  file.handle_ = fd;
  return file;
}

Result<File> File::pipe(std::string_view path) {
  NativePath native(path);
  // Asked of the path, not of an open: an open that does not wait would be
  // a reader that can leave before the writer has come, and a writer that
  // wrote everything and went would then never come again.
  struct stat status;
  // A path that exists but is no FIFO is refused with ENODEV.
  if (stat(native.c_str(), &status) != 0) return last_system_error();
  if (!S_ISFIFO(status.st_mode)) return SystemError(ENODEV);
  int fd;
  // Without O_NONBLOCK, opening a FIFO for reading waits until a writer opens the other end; a
  // signal during the wait is retried.
  do fd = ::open(native.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return last_system_error();
  File file;
  file.handle_ = fd;
  // Asked again of the descriptor, since the name may have been replaced between stat and open; on
  // failure the File returned here closes it.
  if (fstat(fd, &status) != 0 || !S_ISFIFO(status.st_mode)) return SystemError(ENODEV);
  return file;
}

// Sets the position that read_next reads from; pread and pwrite do not use it.
SystemError File::rewind() {
  if (lseek(fd_of(handle_), 0, SEEK_SET) < 0) return last_system_error();
  return {};
}

FileKind File::kind() const {
  struct stat status;
  if (fstat(fd_of(handle_), &status) != 0) return FileKind::other;
  if (S_ISREG(status.st_mode)) return FileKind::regular;
  if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) return FileKind::device;
  return FileKind::other;
}

std::optional<FileId> File::id() const {
  struct stat status;
  if (fstat(fd_of(handle_), &status) != 0) return std::nullopt;
  return FileId{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

// Size and modification time to the nanosecond, with the id, let a caller tell whether the file
// changed since it was last looked at.
std::optional<FileIdentity> File::identity() const {
  struct stat status;
  if (fstat(fd_of(handle_), &status) != 0) return std::nullopt;
  FileIdentity identity;
  identity.id = {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
  identity.size = static_cast<std::uint64_t>(status.st_size);
  identity.modified_seconds = static_cast<std::int64_t>(status.st_mtim.tv_sec);
  identity.modified_nanoseconds = static_cast<std::int64_t>(status.st_mtim.tv_nsec);
  return identity;
}

// Seeking to the end also moves the position read_next uses, so a rewind is needed before reading
// on.
std::optional<std::uint64_t> File::size() const {
  off_t end = lseek(fd_of(handle_), 0, SEEK_END);
  if (end < 0) return std::nullopt;
  return static_cast<std::uint64_t>(end);
}

// End of file and error both give nothing; a signal is retried.
std::optional<std::uint8_t> File::read_byte_at(std::uint64_t offset) const {
  unsigned char byte;
  for (;;) {
    ssize_t n = pread(fd_of(handle_), &byte, 1, static_cast<off_t>(offset));
    if (n == 1) return byte;
    if (n < 0 && errno == EINTR) continue;
    return std::nullopt;
  }
}

bool File::write_byte_at(std::uint64_t offset, std::uint8_t value) {
  for (;;) {
    ssize_t n = pwrite(fd_of(handle_), &value, 1, static_cast<off_t>(offset));
    if (n == 1) return true;
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

// One read from the current position; 0 means end of input, and fewer bytes than asked is a normal
// result.
Result<std::size_t> File::read_next(std::span<char> buffer) {
  for (;;) {
    ssize_t n = ::read(fd_of(handle_), buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return last_system_error();
  }
}

// pread may return fewer bytes than asked, so it loops; it stops at end of file and returns what
// it has: 10 bytes asked at offset 95 of a 100-byte file give 5.
Result<std::size_t> File::read_at(std::uint64_t offset, std::span<char> buffer) const {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    ssize_t n = pread(fd_of(handle_), buffer.data() + filled, buffer.size() - filled,
                      static_cast<off_t>(offset + filled));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return last_system_error();
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  return filled;
}

// A write that takes no byte would loop forever, so it ends the call as an input or output error.
SystemError File::write_at(std::uint64_t offset, std::span<const char> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = pwrite(fd_of(handle_), bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return last_system_error();
    if (n == 0) return SystemError(EIO);
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// Grows the file with zeros or cuts it to size; a signal is retried.
SystemError File::truncate(std::uint64_t size) {
  int result;
  do result = ftruncate(fd_of(handle_), static_cast<off_t>(size));
  while (result != 0 && errno == EINTR);
  return error_of(result);
}

SystemError File::sync() {
  int result;
  do result = fsync(fd_of(handle_));
  while (result != 0 && errno == EINTR);
  return error_of(result);
}

// The handle is marked closed even when close fails, because a second close could hit a descriptor
// reused by another open; the error is still reported.
SystemError File::close() {
  if (!is_open()) return SystemError(EBADF);
  int result = ::close(fd_of(handle_));
  handle_ = kClosed;
  return error_of(result);
}

// An exclusive flock held by this open file; EWOULDBLOCK means another holder and gives false
// rather than a failure.
Result<bool> File::try_lock() {
  int result;
  do result = flock(fd_of(handle_), LOCK_EX | LOCK_NB);
  while (result != 0 && errno == EINTR);
  if (result == 0) return true;
  if (errno == EWOULDBLOCK) return false;
  return last_system_error();
}

// link never replaces an existing name, so publishing over a file that is there fails with EEXIST.
SystemError File::publish(std::string_view path, NameEncoding) {
  NativePath native(path);
  if (!unpublished_.empty()) {
    if (::link(unpublished_.c_str(), native.c_str()) != 0) return last_system_error();
    ::unlink(unpublished_.c_str());
    unpublished_.clear();
    return {};
  }
  // The file's own entry in /proc names it for linkat; without /proc the
  // descriptor itself, which needs the privilege to do so.
  std::string self = "/proc/self/fd/" + std::to_string(fd_of(handle_));
  // The /proc entry with AT_SYMLINK_FOLLOW makes linkat give the nameless file the new name.
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, native.c_str(), AT_SYMLINK_FOLLOW) == 0) return {};
  // An existing name would fail the fallback too, so this answer stands.
  if (errno == EEXIST) return last_system_error();
  // Linking the descriptor itself through AT_EMPTY_PATH.
  if (::linkat(fd_of(handle_), "", AT_FDCWD, native.c_str(), AT_EMPTY_PATH) == 0) return {};
  return last_system_error();
}

// Unlinks path only while it still names this very file; lstat is used, so a symbolic link there
// never matches, and any mismatch gives ENOENT.
SystemError File::remove_name(std::string_view path, NameEncoding) {
  NativePath native(path);
  std::optional<FileId> named = id_at(native.c_str(), false);
  if (!named || named != id_of_fd(fd_of(handle_))) return SystemError(ENOENT);
  return error_of(::unlink(native.c_str()));
}

// opened_as is used only when the /proc entry gives no path that leads back to this file.
Result<std::string> File::full_path(std::string_view opened_as, NameEncoding) const {
  std::optional<FileId> own = id_of_fd(fd_of(handle_));
  if (!own) return last_system_error();
  // The system's own account of where the open file lies.
  std::string self = "/proc/self/fd/" + std::to_string(fd_of(handle_));
  // readlink adds no terminator, so its returned length bounds the string.
  char buffer[PATH_MAX + 1];
  ssize_t length = ::readlink(self.c_str(), buffer, PATH_MAX);
  if (length > 0 && buffer[0] == '/') {
    std::string full(buffer, static_cast<std::size_t>(length));
    if (id_at(full.c_str()) == own) return full;
  }
  // Without it, the path is resolved, and must still lead to this file.
  char* resolved = realpath(NativePath(opened_as).c_str(), nullptr);
  if (!resolved) return last_system_error();
  std::string full(resolved);
  std::free(resolved);
  if (id_at(full.c_str()) != own) return SystemError(ESTALE);
  return full;
}

SystemError remove_file(std::string_view path) {
  NativePath native(path);
  return error_of(::unlink(native.c_str()));
}

// fsync on the directory makes its name changes durable, such as a link by publish or an unlink,
// which the file's own fsync does not cover.
SystemError sync_directory_of(std::string_view path) {
  std::string directory = directory_of(NativePath(path).c_str());
  int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return last_system_error();
  int result;
  do result = fsync(fd);
  while (result != 0 && errno == EINTR);
  SystemError error = error_of(result);
  ::close(fd);
  return error;
}

}  // namespace hexpoke::platform
