// A library that the end-to-end tests load into the program with LD_PRELOAD
// to hold it at one exact moment: when it opens a named file for the N-th
// time, or writes to standard output for the N-th time. The program itself is
// not changed; the library only sits in front of the C library's open and
// write functions, and every call goes on to the real one.
//
// The moment that the tests need is the one between the two passes of a
// script: the validate pass has closed the script, and the apply pass is about
// to open it again (its second open). While the program is held there, the
// test changes the world from outside (removes a target, makes it unreadable,
// replaces the script) and then lets the program go on.
//
//   HEXPOKE_PAUSE_AT=name:N     the file (last component of the path) and N
//   HEXPOKE_PAUSE_WRITE=N       or the N-th write to standard output, held
//                               before any of its bytes goes out
//   HEXPOKE_PAUSE_FILE_WRITE=name:N
//                               or the N-th write (write, pwrite) to a
//                               descriptor opened for the file of that name,
//                               held before any of its bytes goes out
//   HEXPOKE_PAUSE_DIR=dir       where the two FIFOs of the handshake lie:
//     dir/paused   the library writes the program's process id here, then
//     dir/resume   waits for one byte from the test before the open goes on.
//
// With the byte 'f' the open goes on as well, but every read of what it
// opened fails, as on a disk that gives an I/O error: the file that the
// program gets is the same one (the same device, inode, size and times), only
// its reads fail. (It gets a descriptor of the file opened with O_PATH, which
// fstat answers and read refuses.)
//
// The moment of a write is the one at which the program writes its key
// prompt: the test types a key while the prompt is being written.
//
// Without one of HEXPOKE_PAUSE_AT, HEXPOKE_PAUSE_WRITE and
// HEXPOKE_PAUSE_FILE_WRITE the library does nothing at
// all.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int opens_seen = 0;
int writes_seen = 0;
int file_writes_seen = 0;

// The descriptors opened for the file of HEXPOKE_PAUSE_FILE_WRITE.
constexpr int kWatchedDescriptors = 4096;
bool watched[kWatchedDescriptors];

template <typename Function>
Function real(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

using OpenFunction = int (*)(const char*, int, ...);

int plain_open(const char* path, int flags) { return real<OpenFunction>("open")(path, flags); }

// Holds the program until the test writes its byte; true when the test asks
// for the reads of the file to fail.
bool pause_here() {
  const char* dir = std::getenv("HEXPOKE_PAUSE_DIR");
  if (!dir) return false;
  char paused[4096], resume[4096];
  std::snprintf(paused, sizeof paused, "%s/paused", dir);
  std::snprintf(resume, sizeof resume, "%s/resume", dir);
  int out = plain_open(paused, O_WRONLY | O_CLOEXEC);
  if (out < 0) return false;
  char pid[32];
  int length = std::snprintf(pid, sizeof pid, "%ld\n", static_cast<long>(getpid()));
  ssize_t ignored = write(out, pid, static_cast<std::size_t>(length));
  (void)ignored;
  close(out);
  int in = plain_open(resume, O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  char byte = 'g';
  while (read(in, &byte, 1) < 0) {
  }
  close(in);
  return byte == 'f';
}

bool same_name(const char* path, const char* setting, const char* colon) {
  const char* slash = std::strrchr(path, '/');
  const char* name = slash ? slash + 1 : path;
  std::size_t name_length = static_cast<std::size_t>(colon - setting);
  return std::strlen(name) == name_length && std::strncmp(name, setting, name_length) == 0;
}

// Notes a descriptor opened for the file whose writes are counted.
int after_open(const char* path, int fd) {
  const char* at = std::getenv("HEXPOKE_PAUSE_FILE_WRITE");
  if (!at || !path || fd < 0 || fd >= kWatchedDescriptors) return fd;
  const char* colon = std::strrchr(at, ':');
  watched[fd] = colon && same_name(path, at, colon);
  return fd;
}

void before_file_write(int fd) {
  if (fd < 0 || fd >= kWatchedDescriptors || !watched[fd]) return;
  const char* at = std::getenv("HEXPOKE_PAUSE_FILE_WRITE");
  const char* colon = at ? std::strrchr(at, ':') : nullptr;
  if (colon && ++file_writes_seen == std::atoi(colon + 1)) pause_here();
}

// Whether this open is the one to hold; true when its reads are to fail.
bool before_open(const char* path) {
  const char* at = std::getenv("HEXPOKE_PAUSE_AT");
  if (!at || !path) return false;
  const char* colon = std::strrchr(at, ':');
  if (!colon || !same_name(path, at, colon)) return false;
  return ++opens_seen == std::atoi(colon + 1) && pause_here();
}

// Puts a descriptor of the same file that cannot be read in place of fd.
int with_failing_reads(int fd) {
  if (fd < 0) return fd;
  char same_file[64];
  std::snprintf(same_file, sizeof same_file, "/proc/self/fd/%d", fd);
  int unreadable = plain_open(same_file, O_PATH | O_CLOEXEC);
  if (unreadable >= 0) {
    dup3(unreadable, fd, O_CLOEXEC);
    close(unreadable);
  }
  return fd;
}

void before_write(int fd) {
  const char* at = std::getenv("HEXPOKE_PAUSE_WRITE");
  if (!at || fd != STDOUT_FILENO) return;
  if (++writes_seen == std::atoi(at)) pause_here();
}

mode_t mode_argument(int flags, va_list arguments) {
  return (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  mode_t mode = mode_argument(flags, arguments);
  va_end(arguments);
  bool fail_reads = before_open(path);
  int fd = after_open(path, real<OpenFunction>("open")(path, flags, mode));
  return fail_reads ? with_failing_reads(fd) : fd;
}

int open64(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  mode_t mode = mode_argument(flags, arguments);
  va_end(arguments);
  bool fail_reads = before_open(path);
  int fd = after_open(path, real<OpenFunction>("open64")(path, flags, mode));
  return fail_reads ? with_failing_reads(fd) : fd;
}

int openat(int dir, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  mode_t mode = mode_argument(flags, arguments);
  va_end(arguments);
  bool fail_reads = before_open(path);
  int fd = after_open(path, real<int (*)(int, const char*, int, ...)>("openat")(dir, path, flags, mode));
  return fail_reads ? with_failing_reads(fd) : fd;
}

int openat64(int dir, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  mode_t mode = mode_argument(flags, arguments);
  va_end(arguments);
  bool fail_reads = before_open(path);
  int fd = after_open(path, real<int (*)(int, const char*, int, ...)>("openat64")(dir, path, flags, mode));
  return fail_reads ? with_failing_reads(fd) : fd;
}

ssize_t write(int fd, const void* bytes, std::size_t size) {
  before_write(fd);
  before_file_write(fd);
  return real<ssize_t (*)(int, const void*, std::size_t)>("write")(fd, bytes, size);
}

ssize_t pwrite(int fd, const void* bytes, std::size_t size, off_t offset) {
  before_file_write(fd);
  return real<ssize_t (*)(int, const void*, std::size_t, off_t)>("pwrite")(fd, bytes, size, offset);
}

ssize_t pwrite64(int fd, const void* bytes, std::size_t size, off64_t offset) {
  before_file_write(fd);
  return real<ssize_t (*)(int, const void*, std::size_t, off64_t)>("pwrite64")(fd, bytes, size, offset);
}

int close(int fd) {
  if (fd >= 0 && fd < kWatchedDescriptors) watched[fd] = false;
  return real<int (*)(int)>("close")(fd);
}

// The checked forms that a build with _FORTIFY_SOURCE calls instead.
int __open_2(const char* path, int flags) {
  bool fail_reads = before_open(path);
  int fd = after_open(path, real<int (*)(const char*, int)>("__open_2")(path, flags));
  return fail_reads ? with_failing_reads(fd) : fd;
}

int __open64_2(const char* path, int flags) {
  bool fail_reads = before_open(path);
  int fd = after_open(path, real<int (*)(const char*, int)>("__open64_2")(path, flags));
  return fail_reads ? with_failing_reads(fd) : fd;
}

}  // extern "C"
