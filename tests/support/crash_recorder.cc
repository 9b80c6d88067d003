// A library that the power-cut tests load into the program with LD_PRELOAD
// to write down every change it makes to the files of one folder, in the
// order it makes them: what it creates, writes, cuts, flushes, renames, links
// and removes. From that record a test rebuilds every state that a power cut
// at any moment could leave on the disk (see hxp_power_cut_test.cc).
//
//   HXP_RECORD_ROOT=dir   the folder whose files are recorded (and the
//                         folders inside it)
//   HXP_RECORD_LOG=file   where the record goes (outside that folder)
//
// Without both the library does nothing at all. Every call goes on to the
// real function; only calls that succeeded are recorded, after they return.
// Files are known by their inode (taken when they are opened), names by
// their path from the folder. The record is one line a change:
//
//   O fd inode kind path     an open; kind is d (a folder), n (a new file
//                            that the open created), t (an existing file cut
//                            to nothing by O_TRUNC) or e (an existing file)
//   T fd inode path          an unnamed file (O_TMPFILE) in the folder path
//   W inode offset count     a write, followed by its count bytes
//   X inode size             a file cut or grown to size
//   F inode                  a flush (fsync, fdatasync) of a file or folder
//   S                        a flush of everything (sync, syncfs)
//   L inode path             a new name for a file (link, linkat)
//   R from<TAB>to            a rename
//   U path                   a name removed
//   ! what                   a call on the folder that the record cannot
//                            follow: the test fails on it
//
// Flock and reads go by unrecorded.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

template <typename Function>
Function real(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

using WriteFunction = ssize_t (*)(int, const void*, size_t);

// ---- The settings, read once --------------------------------------------------

struct Settings {
  bool on = false;
  char root[PATH_MAX];
  size_t root_length = 0;
  dev_t device = 0;
  int log = -1;
};

Settings& settings() {
  static Settings loaded = [] {
    Settings s;
    const char* root = std::getenv("HXP_RECORD_ROOT");
    const char* log = std::getenv("HXP_RECORD_LOG");
    struct stat status;
    if (!root || !log || !realpath(root, s.root) || stat(s.root, &status) != 0) return s;
    s.root_length = std::strlen(s.root);
    s.device = status.st_dev;
    s.log = real<int (*)(const char*, int, ...)>("open")(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    // Out of the way of the descriptors the program counts on.
    if (s.log >= 0) {
      int high = fcntl(s.log, F_DUPFD_CLOEXEC, 900);
      if (high >= 0) {
        real<int (*)(int)>("close")(s.log);
        s.log = high;
      }
    }
    s.on = s.log >= 0;
    return s;
  }();
  return loaded;
}

// ---- The record ------------------------------------------------------------------

void put(const void* bytes, size_t size) {
  const char* from = static_cast<const char*>(bytes);
  while (size > 0) {
    ssize_t n = real<WriteFunction>("write")(settings().log, from, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    from += n;
    size -= static_cast<size_t>(n);
  }
}

void line(const char* format, ...) {
  char text[3 * PATH_MAX];
  va_list arguments;
  va_start(arguments, format);
  int length = vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  if (length > 0) put(text, std::min(static_cast<size_t>(length), sizeof text - 1));
}

// Keeps errno as the real call left it, whatever the recording does.
struct SavedErrno {
  int saved = errno;
  ~SavedErrno() { errno = saved; }
};

// ---- Paths ---------------------------------------------------------------------

// The path of a name under the folder ("." for the folder itself), or false
// when it lies elsewhere. The folders above the name are resolved; the name
// itself only with follow_last (an open that follows links), since rename,
// link and unlink act on a link itself.
bool relative_path(int dir, const char* path, bool follow_last, char (&out)[PATH_MAX]) {
  const Settings& s = settings();
  if (!s.on || !path) return false;
  char full[2 * PATH_MAX];
  if (path[0] == '/') {
    snprintf(full, sizeof full, "%s", path);
  } else {
    char base[PATH_MAX];
    if (dir == AT_FDCWD) {
      if (!getcwd(base, sizeof base)) return false;
    } else {
      char link[64];
      snprintf(link, sizeof link, "/proc/self/fd/%d", dir);
      ssize_t n = readlink(link, base, sizeof base - 1);
      if (n <= 0) return false;
      base[n] = '\0';
    }
    snprintf(full, sizeof full, "%s/%s", base, path);
  }
  char resolved[2 * PATH_MAX + 2];
  if (follow_last) {
    if (!realpath(full, resolved)) return false;
  } else {
    size_t length = std::strlen(full);
    while (length > 1 && full[length - 1] == '/') full[--length] = '\0';
    char* slash = std::strrchr(full, '/');
    const char* name = slash + 1;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
      if (!realpath(full, resolved)) return false;
    } else {
      char parent[PATH_MAX];
      if (slash == full) {
        std::strcpy(parent, "/");
      } else {
        *slash = '\0';
        if (!realpath(full, parent)) return false;
      }
      snprintf(resolved, sizeof resolved, "%s/%s", std::strcmp(parent, "/") == 0 ? "" : parent, name);
    }
  }
  size_t n = s.root_length;
  if (std::strncmp(resolved, s.root, n) != 0 || (resolved[n] != '\0' && resolved[n] != '/')) return false;
  snprintf(out, PATH_MAX, "%s", resolved[n] == '\0' ? "." : resolved + n + 1);
  return true;
}

// ---- Descriptors of the folder's files ----------------------------------------

constexpr int kDescriptors = 4096;
struct Descriptor {
  bool tracked;
  bool append;
  ino_t inode;
};
Descriptor descriptors[kDescriptors];

// The inodes ever recorded, to catch a write that reaches one of them by a
// descriptor the library did not see opened.
constexpr int kInodes = 4096;
ino_t inodes[kInodes];
int inode_count = 0;

void remember_inode(ino_t inode) {
  for (int i = 0; i < inode_count; ++i)
    if (inodes[i] == inode) return;
  if (inode_count < kInodes) inodes[inode_count++] = inode;
}

bool recorded_inode(ino_t inode) {
  for (int i = 0; i < inode_count; ++i)
    if (inodes[i] == inode) return true;
  return false;
}

void track(int fd, ino_t inode, bool append) {
  if (fd < 0 || fd >= kDescriptors) return;
  descriptors[fd] = {true, append, inode};
  remember_inode(inode);
}

void forget(int fd) {
  if (fd >= 0 && fd < kDescriptors) descriptors[fd].tracked = false;
}

// The descriptor's entry when it is one of the folder's files. A descriptor
// the library did not see opened that still reaches a recorded file is a
// call it cannot follow: said in the record, and treated as untracked.
const Descriptor* tracked(int fd, const char* call) {
  if (!settings().on || fd < 0 || fd == settings().log) return nullptr;
  struct stat status;
  if (fstat(fd, &status) != 0) return nullptr;
  // The inode is asked again: a descriptor closed behind the library's back
  // (close_range) and opened anew must not pass for the old one.
  if (fd < kDescriptors && descriptors[fd].tracked && descriptors[fd].inode == status.st_ino)
    return &descriptors[fd];
  forget(fd);
  char proc[64], path[PATH_MAX];
  snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  if (status.st_dev == settings().device && S_ISREG(status.st_mode) &&
      (recorded_inode(status.st_ino) || relative_path(AT_FDCWD, proc, true, path)))
    line("! %s of descriptor %d, not seen opened, of inode %lu\n", call, fd, static_cast<unsigned long>(status.st_ino));
  return nullptr;
}

void copy_descriptor(int from, int to) {
  if (to < 0 || to >= kDescriptors) return;
  if (from >= 0 && from < kDescriptors && descriptors[from].tracked)
    descriptors[to] = descriptors[from];
  else
    descriptors[to].tracked = false;
}

// ---- Opens ---------------------------------------------------------------------

mode_t mode_argument(int flags, va_list arguments) {
  bool has_mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE;
  return has_mode ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

// What an open is about to do: whether the name was there before it.
struct OpenPlan {
  bool recorded = false;
  bool existed = false;
  char path[PATH_MAX];
};

OpenPlan before_open(int dir, const char* path, int flags) {
  OpenPlan plan;
  if (!settings().on) return plan;
  bool tmpfile = (flags & O_TMPFILE) == O_TMPFILE;
  // O_CREAT never follows a link at the last name when O_EXCL is given; a
  // plain open follows it, and the file it reaches is the one opened.
  plan.recorded = relative_path(dir, path, tmpfile || !(flags & O_EXCL), plan.path) ||
                  relative_path(dir, path, false, plan.path);
  if (plan.recorded && !tmpfile) {
    struct stat status;
    char full[2 * PATH_MAX];
    snprintf(full, sizeof full, "%s/%s", settings().root, plan.path);
    plan.existed = lstat(full, &status) == 0;
  }
  return plan;
}

int after_open(const OpenPlan& plan, int flags, int fd) {
  if (fd < 0) return fd;
  forget(fd);
  if (!plan.recorded) return fd;
  SavedErrno saved;
  struct stat status;
  if (fstat(fd, &status) != 0) {
    line("! open of %s: fstat fails\n", plan.path);
    return fd;
  }
  // Recorded by the path that the name now reaches (a link followed).
  char path[PATH_MAX];
  char proc[64];
  snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  if ((flags & O_TMPFILE) == O_TMPFILE) {
    track(fd, status.st_ino, false);
    line("T %d %lu %s\n", fd, static_cast<unsigned long>(status.st_ino), plan.path);
    return fd;
  }
  if (!relative_path(AT_FDCWD, proc, true, path)) snprintf(path, sizeof path, "%s", plan.path);
  char kind = 'e';
  if (S_ISDIR(status.st_mode))
    kind = 'd';
  else if (!plan.existed)
    kind = 'n';
  else if ((flags & O_TRUNC) && (flags & O_ACCMODE) != O_RDONLY)
    kind = 't';
  if (!S_ISDIR(status.st_mode) && !S_ISREG(status.st_mode)) {
    line("! open of %s, neither a file nor a folder\n", path);
    return fd;
  }
  track(fd, status.st_ino, flags & O_APPEND);
  line("O %d %lu %c %s\n", fd, static_cast<unsigned long>(status.st_ino), kind, path);
  return fd;
}

int recorded_open(const char* function, int dir, const char* path, int flags, mode_t mode) {
  OpenPlan plan = before_open(dir, path, flags);
  int fd;
  if (std::strncmp(function, "openat", 6) == 0)
    fd = real<int (*)(int, const char*, int, ...)>(function)(dir, path, flags, mode);
  else
    fd = real<int (*)(const char*, int, ...)>(function)(path, flags, mode);
  return after_open(plan, flags, fd);
}

// ---- Writes --------------------------------------------------------------------

void record_write(const Descriptor& file, off_t offset, const void* bytes, ssize_t written) {
  if (written <= 0) return;
  line("W %lu %lld %lld\n", static_cast<unsigned long>(file.inode), static_cast<long long>(offset),
       static_cast<long long>(written));
  put(bytes, static_cast<size_t>(written));
}

// Where a write() at the descriptor's position lands.
off_t position_of(int fd, const Descriptor& file) {
  if (file.append) {
    struct stat status;
    return fstat(fd, &status) == 0 ? status.st_size : -1;
  }
  return lseek(fd, 0, SEEK_CUR);
}

void unsupported(int fd, const char* call) {
  if (tracked(fd, call)) line("! %s on a file of the folder\n", call);
}

// A change of a name in the folder that the record does not follow, made by
// call(); said in the record when it succeeded.
template <typename Call>
int unsupported_path(int dir, const char* path, const char* what, Call call) {
  char relative[PATH_MAX];
  bool recorded = relative_path(dir, path, false, relative);
  int result = call();
  SavedErrno saved;
  if (recorded && result == 0) line("! %s of %s\n", what, relative);
  return result;
}

void shared_mapping(int fd) {
  if (fd >= 0 && fd < kDescriptors && descriptors[fd].tracked) line("! a shared writable mmap of a file of the folder\n");
}

// ---- Names ---------------------------------------------------------------------

void record_link(int dir, const char* path) {
  char relative[PATH_MAX];
  if (!relative_path(dir, path, false, relative)) return;
  char full[2 * PATH_MAX];
  snprintf(full, sizeof full, "%s/%s", settings().root, relative);
  struct stat status;
  if (lstat(full, &status) != 0 || !S_ISREG(status.st_mode)) {
    line("! link to %s, not a file\n", relative);
    return;
  }
  remember_inode(status.st_ino);
  line("L %lu %s\n", static_cast<unsigned long>(status.st_ino), relative);
}

// A rename: known before the call whether it is one the record follows.
struct RenamePlan {
  bool from_recorded = false, to_recorded = false;
  bool folder = false;
  char from[PATH_MAX], to[PATH_MAX];
};

RenamePlan before_rename(int from_dir, const char* from, int to_dir, const char* to) {
  RenamePlan plan;
  plan.from_recorded = relative_path(from_dir, from, false, plan.from);
  plan.to_recorded = relative_path(to_dir, to, false, plan.to);
  if (plan.from_recorded) {
    char full[2 * PATH_MAX];
    snprintf(full, sizeof full, "%s/%s", settings().root, plan.from);
    struct stat status;
    plan.folder = lstat(full, &status) == 0 && !S_ISREG(status.st_mode);
  }
  return plan;
}

void after_rename(const RenamePlan& plan, int result, unsigned flags) {
  if (result != 0 || (!plan.from_recorded && !plan.to_recorded)) return;
  SavedErrno saved;
  if (plan.from_recorded != plan.to_recorded)
    line("! rename of %s into or out of the folder\n", plan.from_recorded ? plan.from : plan.to);
  else if (plan.folder)
    line("! rename of %s, not a file\n", plan.from);
  else if (flags & ~static_cast<unsigned>(RENAME_NOREPLACE))
    line("! rename of %s with flags %u\n", plan.from, flags);
  else
    line("R %s\t%s\n", plan.from, plan.to);
}

// Files made from a name template: the C library creates them by a call
// that is not seen.
int made_from_template(char* name, int fd) {
  if (fd < 0) return fd;
  OpenPlan plan;
  plan.recorded = relative_path(AT_FDCWD, name, false, plan.path);
  return after_open(plan, O_RDWR | O_CREAT | O_EXCL, fd);
}

}  // namespace

extern "C" {

// ---- Opens ---------------------------------------------------------------------

int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  mode_t mode = mode_argument(flags, arguments);
  va_end(arguments);
  return recorded_open("open", AT_FDCWD, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  mode_t mode = mode_argument(flags, arguments);
  va_end(arguments);
  return recorded_open("open64", AT_FDCWD, path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  mode_t mode = mode_argument(flags, arguments);
  va_end(arguments);
  return recorded_open("openat", dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  mode_t mode = mode_argument(flags, arguments);
  va_end(arguments);
  return recorded_open("openat64", dir, path, flags, mode);
}

// The checked forms that a build with _FORTIFY_SOURCE calls instead; they
// never create, so they take no mode.
int __open_2(const char* path, int flags) { return recorded_open("open", AT_FDCWD, path, flags, 0); }
int __open64_2(const char* path, int flags) { return recorded_open("open64", AT_FDCWD, path, flags, 0); }
int __openat_2(int dir, const char* path, int flags) { return recorded_open("openat", dir, path, flags, 0); }
int __openat64_2(int dir, const char* path, int flags) { return recorded_open("openat64", dir, path, flags, 0); }

int creat(const char* path, mode_t mode) {
  return recorded_open("open", AT_FDCWD, path, O_CREAT | O_WRONLY | O_TRUNC, mode);
}

int creat64(const char* path, mode_t mode) {
  return recorded_open("open64", AT_FDCWD, path, O_CREAT | O_WRONLY | O_TRUNC, mode);
}

// The C library's streams write by calls the library cannot see: a stream
// that writes into the folder is refused in the record.
FILE* fopen(const char* path, const char* mode) {
  FILE* stream = real<FILE* (*)(const char*, const char*)>("fopen")(path, mode);
  if (stream && mode && std::strpbrk(mode, "wa+")) unsupported_path(AT_FDCWD, path, "fopen for writing", [] { return 0; });
  return stream;
}

FILE* fopen64(const char* path, const char* mode) {
  FILE* stream = real<FILE* (*)(const char*, const char*)>("fopen64")(path, mode);
  if (stream && mode && std::strpbrk(mode, "wa+")) unsupported_path(AT_FDCWD, path, "fopen for writing", [] { return 0; });
  return stream;
}

int mkstemp(char* name) { return made_from_template(name, real<int (*)(char*)>("mkstemp")(name)); }
int mkstemp64(char* name) { return made_from_template(name, real<int (*)(char*)>("mkstemp64")(name)); }

int mkostemp(char* name, int flags) {
  return made_from_template(name, real<int (*)(char*, int)>("mkostemp")(name, flags));
}

int mkostemp64(char* name, int flags) {
  return made_from_template(name, real<int (*)(char*, int)>("mkostemp64")(name, flags));
}

int mkstemps(char* name, int suffix) {
  return made_from_template(name, real<int (*)(char*, int)>("mkstemps")(name, suffix));
}

int mkostemps(char* name, int suffix, int flags) {
  return made_from_template(name, real<int (*)(char*, int, int)>("mkostemps")(name, suffix, flags));
}

int close(int fd) {
  forget(fd);
  return real<int (*)(int)>("close")(fd);
}

int dup(int fd) {
  int copy = real<int (*)(int)>("dup")(fd);
  if (copy >= 0) copy_descriptor(fd, copy);
  return copy;
}

int dup2(int fd, int to) {
  int copy = real<int (*)(int, int)>("dup2")(fd, to);
  if (copy >= 0) copy_descriptor(fd, copy);
  return copy;
}

int dup3(int fd, int to, int flags) {
  int copy = real<int (*)(int, int, int)>("dup3")(fd, to, flags);
  if (copy >= 0) copy_descriptor(fd, copy);
  return copy;
}

int fcntl(int fd, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  int result = real<int (*)(int, int, ...)>("fcntl")(fd, command, argument);
  if (result >= 0 && (command == F_DUPFD || command == F_DUPFD_CLOEXEC)) copy_descriptor(fd, result);
  if (result >= 0 && command == F_SETFL && fd >= 0 && fd < kDescriptors)
    descriptors[fd].append = reinterpret_cast<intptr_t>(argument) & O_APPEND;
  return result;
}

int fcntl64(int fd, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  int result = real<int (*)(int, int, ...)>("fcntl64")(fd, command, argument);
  if (result >= 0 && (command == F_DUPFD || command == F_DUPFD_CLOEXEC)) copy_descriptor(fd, result);
  if (result >= 0 && command == F_SETFL && fd >= 0 && fd < kDescriptors)
    descriptors[fd].append = reinterpret_cast<intptr_t>(argument) & O_APPEND;
  return result;
}

// ---- Writes --------------------------------------------------------------------

ssize_t write(int fd, const void* bytes, size_t size) {
  const Descriptor* file = tracked(fd, "write");
  off_t offset = file ? position_of(fd, *file) : 0;
  ssize_t written = real<WriteFunction>("write")(fd, bytes, size);
  if (file) {
    SavedErrno saved;
    record_write(*file, offset, bytes, written);
  }
  return written;
}

ssize_t pwrite(int fd, const void* bytes, size_t size, off_t offset) {
  ssize_t written = real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite")(fd, bytes, size, offset);
  SavedErrno saved;
  if (const Descriptor* file = tracked(fd, "pwrite")) record_write(*file, offset, bytes, written);
  return written;
}

ssize_t pwrite64(int fd, const void* bytes, size_t size, off64_t offset) {
  ssize_t written = real<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64")(fd, bytes, size, offset);
  SavedErrno saved;
  if (const Descriptor* file = tracked(fd, "pwrite64")) record_write(*file, offset, bytes, written);
  return written;
}

ssize_t writev(int fd, const struct iovec* parts, int count) {
  unsupported(fd, "writev");
  return real<ssize_t (*)(int, const struct iovec*, int)>("writev")(fd, parts, count);
}

ssize_t pwritev(int fd, const struct iovec* parts, int count, off_t offset) {
  unsupported(fd, "pwritev");
  return real<ssize_t (*)(int, const struct iovec*, int, off_t)>("pwritev")(fd, parts, count, offset);
}

ssize_t pwritev2(int fd, const struct iovec* parts, int count, off_t offset, int flags) {
  unsupported(fd, "pwritev2");
  return real<ssize_t (*)(int, const struct iovec*, int, off_t, int)>("pwritev2")(fd, parts, count, offset, flags);
}

int ftruncate(int fd, off_t size) {
  int result = real<int (*)(int, off_t)>("ftruncate")(fd, size);
  SavedErrno saved;
  if (const Descriptor* file = tracked(fd, "ftruncate"); file && result == 0)
    line("X %lu %lld\n", static_cast<unsigned long>(file->inode), static_cast<long long>(size));
  return result;
}

int ftruncate64(int fd, off64_t size) {
  int result = real<int (*)(int, off64_t)>("ftruncate64")(fd, size);
  SavedErrno saved;
  if (const Descriptor* file = tracked(fd, "ftruncate64"); file && result == 0)
    line("X %lu %lld\n", static_cast<unsigned long>(file->inode), static_cast<long long>(size));
  return result;
}

int truncate(const char* path, off_t size) {
  return unsupported_path(AT_FDCWD, path, "truncate",
                          [&] { return real<int (*)(const char*, off_t)>("truncate")(path, size); });
}

int truncate64(const char* path, off64_t size) {
  return unsupported_path(AT_FDCWD, path, "truncate64",
                          [&] { return real<int (*)(const char*, off64_t)>("truncate64")(path, size); });
}

int fallocate(int fd, int mode, off_t offset, off_t length) {
  unsupported(fd, "fallocate");
  return real<int (*)(int, int, off_t, off_t)>("fallocate")(fd, mode, offset, length);
}

int posix_fallocate(int fd, off_t offset, off_t length) {
  unsupported(fd, "posix_fallocate");
  return real<int (*)(int, off_t, off_t)>("posix_fallocate")(fd, offset, length);
}

ssize_t copy_file_range(int in, off64_t* in_offset, int out, off64_t* out_offset, size_t size, unsigned flags) {
  unsupported(out, "copy_file_range");
  return real<ssize_t (*)(int, off64_t*, int, off64_t*, size_t, unsigned)>("copy_file_range")(
      in, in_offset, out, out_offset, size, flags);
}

ssize_t sendfile(int out, int in, off_t* offset, size_t size) {
  unsupported(out, "sendfile");
  return real<ssize_t (*)(int, int, off_t*, size_t)>("sendfile")(out, in, offset, size);
}

// Only the table is looked at: the sanitizers' runtimes map memory early.
void* mmap(void* address, size_t size, int protection, int flags, int fd, off_t offset) {
  if ((protection & PROT_WRITE) && (flags & MAP_SHARED)) shared_mapping(fd);
  return real<void* (*)(void*, size_t, int, int, int, off_t)>("mmap")(address, size, protection, flags, fd, offset);
}

void* mmap64(void* address, size_t size, int protection, int flags, int fd, off64_t offset) {
  if ((protection & PROT_WRITE) && (flags & MAP_SHARED)) shared_mapping(fd);
  return real<void* (*)(void*, size_t, int, int, int, off64_t)>("mmap64")(address, size, protection, flags, fd,
                                                                          offset);
}

// ---- Flushes -------------------------------------------------------------------

int fsync(int fd) {
  int result = real<int (*)(int)>("fsync")(fd);
  SavedErrno saved;
  if (const Descriptor* file = tracked(fd, "fsync"); file && result == 0)
    line("F %lu\n", static_cast<unsigned long>(file->inode));
  return result;
}

int fdatasync(int fd) {
  int result = real<int (*)(int)>("fdatasync")(fd);
  SavedErrno saved;
  if (const Descriptor* file = tracked(fd, "fdatasync"); file && result == 0)
    line("F %lu\n", static_cast<unsigned long>(file->inode));
  return result;
}

void sync() {
  real<void (*)()>("sync")();
  SavedErrno saved;
  if (settings().on) line("S\n");
}

int syncfs(int fd) {
  int result = real<int (*)(int)>("syncfs")(fd);
  SavedErrno saved;
  if (settings().on && result == 0) line("S\n");
  return result;
}

// ---- Names ---------------------------------------------------------------------

int rename(const char* from, const char* to) {
  RenamePlan plan = before_rename(AT_FDCWD, from, AT_FDCWD, to);
  int result = real<int (*)(const char*, const char*)>("rename")(from, to);
  after_rename(plan, result, 0);
  return result;
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  RenamePlan plan = before_rename(from_dir, from, to_dir, to);
  int result = real<int (*)(int, const char*, int, const char*)>("renameat")(from_dir, from, to_dir, to);
  after_rename(plan, result, 0);
  return result;
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
  RenamePlan plan = before_rename(from_dir, from, to_dir, to);
  int result = real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2")(from_dir, from, to_dir, to,
                                                                                      flags);
  after_rename(plan, result, flags);
  return result;
}

int link(const char* from, const char* to) {
  int result = real<int (*)(const char*, const char*)>("link")(from, to);
  SavedErrno saved;
  if (result == 0) record_link(AT_FDCWD, to);
  return result;
}

// Also how an unnamed file gets its name:
// linkat(AT_FDCWD, "/proc/self/fd/N", AT_FDCWD, name, AT_SYMLINK_FOLLOW).
int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  int result = real<int (*)(int, const char*, int, const char*, int)>("linkat")(from_dir, from, to_dir, to, flags);
  SavedErrno saved;
  if (result == 0) record_link(to_dir, to);
  return result;
}

int unlink(const char* path) {
  char relative[PATH_MAX];
  bool recorded = relative_path(AT_FDCWD, path, false, relative);
  int result = real<int (*)(const char*)>("unlink")(path);
  SavedErrno saved;
  if (recorded && result == 0) line("U %s\n", relative);
  return result;
}

int unlinkat(int dir, const char* path, int flags) {
  char relative[PATH_MAX];
  bool recorded = relative_path(dir, path, false, relative);
  int result = real<int (*)(int, const char*, int)>("unlinkat")(dir, path, flags);
  SavedErrno saved;
  if (recorded && result == 0) {
    if (flags & AT_REMOVEDIR)
      line("! rmdir of %s\n", relative);
    else
      line("U %s\n", relative);
  }
  return result;
}

// remove() unlinks by a call inside the C library that is not seen.
int remove(const char* path) {
  char relative[PATH_MAX];
  bool recorded = relative_path(AT_FDCWD, path, false, relative);
  struct stat status;
  bool folder = recorded && lstat(path, &status) == 0 && S_ISDIR(status.st_mode);
  int result = real<int (*)(const char*)>("remove")(path);
  SavedErrno saved;
  if (recorded && result == 0) line(folder ? "! rmdir of %s\n" : "U %s\n", relative);
  return result;
}

int mkdir(const char* path, mode_t mode) {
  return unsupported_path(AT_FDCWD, path, "mkdir",
                          [&] { return real<int (*)(const char*, mode_t)>("mkdir")(path, mode); });
}

int mkdirat(int dir, const char* path, mode_t mode) {
  return unsupported_path(dir, path, "mkdirat",
                          [&] { return real<int (*)(int, const char*, mode_t)>("mkdirat")(dir, path, mode); });
}

int rmdir(const char* path) {
  return unsupported_path(AT_FDCWD, path, "rmdir", [&] { return real<int (*)(const char*)>("rmdir")(path); });
}

int symlink(const char* target, const char* path) {
  return unsupported_path(AT_FDCWD, path, "symlink",
                          [&] { return real<int (*)(const char*, const char*)>("symlink")(target, path); });
}

int symlinkat(const char* target, int dir, const char* path) {
  return unsupported_path(dir, path, "symlinkat", [&] {
    return real<int (*)(const char*, int, const char*)>("symlinkat")(target, dir, path);
  });
}

}  // extern "C"
