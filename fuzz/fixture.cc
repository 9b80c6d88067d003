/*
 * Builds a temporary fixture directory of plain files, a subdirectory `sub` and a FIFO `pipe`,
 * records how they look, and points standard output at an in-memory file. While `fence_state.up`
 * is set, the wrapped `open` and `open64` pass every open to `fenced_open`. It refuses paths that
 * leave the directory, resolves relative paths against the directory's descriptor, and aborts on
 * an open for writing unless writes are allowed. The watched path is counted and let through
 * wherever it lies. `describe_tree` snapshots are compared with the created state, and `restore`
 * rewrites the files with their original modification times. The constructor must run before
 * `fence`, since it sets `fence_state.dir` and `dir_fd`.
 */
#include "fuzz/fixture.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

// With `--wrap`, these name the unwrapped opens; the fixture's own opens use them to get past the
// fence.
extern "C" int __real_open(const char* path, int flags, ...);
extern "C" int __real_open64(const char* path, int flags, ...);

namespace hexpoke::fuzz {
namespace {

namespace fs = std::filesystem;

// The fence's state, reached from the wrapped open.
struct Fence {
  // Read by `__wrap_open` and `__wrap_open64`; set by `fence` and cleared by `unfence`.
  bool up = false;
  bool writes_allowed = false;
  // Opened once by the constructor and used as the `openat` base for relative paths.
  int dir_fd = -1;
  std::string dir;  // native, without a trailing '/'
  std::string watched;
  // Counts from the last `fence`; `writes_from_watched_open` is the watched open from which writes
  // stay allowed, so 0 never triggers.
  int watched_opens = 0;
  int writes_from_watched_open = 0;
} fence_state;

// Looks for a component that is exactly "..", the last one included: "a/../b" and ".." are caught,
// "a/..b" is not. `start` passes the size once `end` reaches it, ending the loop.
bool has_parent_step(std::string_view path) {
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = std::min(path.find('/', start), path.size());
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

// Any access mode but read-only counts, and so does a read-only open that creates, truncates or
// appends.
bool opens_for_writing(int flags) {
  return (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC | O_APPEND)) != 0;
}

// To the program a refused path looks like a missing file.
int refused() {
  errno = ENOENT;
  return -1;
}

// The watched count rises before the write check, so the open that reaches the count may itself
// write. With `writes_from_open` 2, the second watched open turns writes on until the next
// `fence`. The write check also comes before the path checks, so a refused path opened for writing
// still aborts.
int fenced_open(const char* path, int flags, mode_t mode, bool large) {
  std::string_view native(path);
  auto real = [&](const char* p) { return large ? __real_open64(p, flags, mode) : __real_open(p, flags, mode); };
  const bool watched = native == fence_state.watched;
  if (watched && ++fence_state.watched_opens == fence_state.writes_from_watched_open) fence_state.writes_allowed = true;
  if (opens_for_writing(flags) && !fence_state.writes_allowed) fail("validate mode opened a file for writing", native);
  if (watched) return real(path);
  if (has_parent_step(native)) return refused();
  if (native.starts_with('/')) {
    // Comparing against `dir` plus '/' keeps a sibling such as "files2" out.
    if (native != fence_state.dir && !native.starts_with(fence_state.dir + "/")) return refused();
    return real(path);
  }
  return openat(fence_state.dir_fd, path, flags, mode);
}

// Every entry under a directory, in name order: its path, its kind and,
// unless names_only, its permissions, size, modification time and (for a
// small file) its bytes. Plain POSIX calls keep this cheap: it runs after
// every input.
void describe_tree(const std::string& dir, bool names_only, std::string& out) {
  DIR* stream = opendir(dir.c_str());
  if (!stream) return;
  std::vector<std::string> names;
  while (dirent* entry = readdir(stream)) {
    std::string_view name(entry->d_name);
    if (name != "." && name != "..") names.emplace_back(name);
  }
  closedir(stream);
  // Sorting makes the snapshot independent of `readdir` order, so two snapshots can be compared
  // byte for byte.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string path = dir + "/" + name;
    struct stat status;
    // `lstat` describes a symbolic link itself; an entry that vanished is skipped.
    if (lstat(path.c_str(), &status) != 0) continue;
    char line[128];
    // Only the kind bits are kept here, so changes of permission, size or time leave
    // `same_entries` true.
    if (names_only)
      std::snprintf(line, sizeof line, " kind %o\n", static_cast<unsigned>(status.st_mode & S_IFMT));
    else
      std::snprintf(line, sizeof line, " mode %o size %lld mtime %lld.%09ld\n", static_cast<unsigned>(status.st_mode),
                    static_cast<long long>(status.st_size), static_cast<long long>(status.st_mtim.tv_sec),
                    status.st_mtim.tv_nsec);
    out += path;
    out += line;
    // Only small files are read: one that grew to gigabytes has changed.
    if (!names_only && S_ISREG(status.st_mode) && status.st_size <= 0x1000) {
      char bytes[0x1000];
      // `__real_open` keeps this read from counting as a program open; a failed read adds only the
      // line feed.
      int fd = __real_open(path.c_str(), O_RDONLY | O_CLOEXEC);
      ssize_t n = fd < 0 ? 0 : pread(fd, bytes, sizeof bytes, 0);
      if (fd >= 0) close(fd);
      if (n > 0) out.append(bytes, static_cast<std::size_t>(n));
      out += '\n';
    }
    if (S_ISDIR(status.st_mode)) describe_tree(path, names_only, out);
  }
}

}  // namespace

// It aborts rather than exits, so the fuzzer treats the input as a crash.
void fail(std::string_view what, std::string_view detail) {
  std::fprintf(stderr, "\nBROKEN: %.*s: %.*s\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(detail.size()), detail.data());
  std::abort();
}

namespace {

// The plain files of the fixture: name, bytes and permissions. Besides them
// stand the directory sub and the FIFO pipe.
struct FixtureFile {
  const char* name;
  std::string bytes;
  mode_t mode;
};

const std::vector<FixtureFile>& fixture_files() {
  static const std::vector<FixtureFile> files = [] {
    // Each byte holds its index modulo 256: 0x00 to 0xFF, twice.
    std::string counting(0x200, '\0');
    for (std::size_t i = 0; i < counting.size(); ++i) counting[i] = static_cast<char>(i);
    return std::vector<FixtureFile>{
        {"a.bin", counting, 0644},       {"empty.bin", "", 0644},     {"my file.bin", "xyz", 0644},
        {"sub/b.bin", counting.substr(0, 16), 0644}, {"ro.bin", "ro", 0444}, {"locked.bin", "locked", 0},
    };
  }();
  return files;
}

// Gives a file its bytes and permissions, and the modification time when one
// is given (with which the fixture looks untouched again).
void put_file(const std::string& path, const FixtureFile& file, const timespec* mtime) {
  int fd = __real_open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) fail("cannot write a fixture file", path);
  if (write(fd, file.bytes.data(), file.bytes.size()) != static_cast<ssize_t>(file.bytes.size()))
    fail("cannot write a fixture file", path);
  if (mtime) {
    // `UTIME_OMIT` leaves the access time; the time is set after the write, so the write cannot
    // bump it again.
    const timespec times[2] = {{0, UTIME_OMIT}, *mtime};
    futimens(fd, times);
  }
  // Permissions come last, after the bytes are written.
  fchmod(fd, file.mode);
  close(fd);
}

}  // namespace

Fixture::Fixture() {
  std::string pattern = (fs::temp_directory_path() / "hexpoke-fuzz-XXXXXX").string();
  // `mkdtemp` fills in the X's in place, so `pattern` becomes the real path.
  if (!mkdtemp(pattern.data())) fail("cannot create the fixture directory", pattern);
  root_ = pattern;
  dir_ = root_ + "/files";
  program_dir_ = dir_;
  std::replace(program_dir_.begin(), program_dir_.end(), '/', '\\');
  // Static because `atexit` takes a function without captures; it holds the root of the latest
  // `Fixture`.
  static std::string remove_at_exit;
  remove_at_exit = root_;
  std::atexit([] {
    std::error_code ignored;
    fs::remove_all(remove_at_exit, ignored);
  });

  fs::create_directories(dir_ + "/sub");
  // Times are recorded in `fixture_files` order, so `mtimes_[i]` belongs to `fixture_files()[i]`
  // in `restore`.
  for (const FixtureFile& file : fixture_files()) put_file(native_file(file.name), file, nullptr);
  mkfifo((dir_ + "/pipe").c_str(), 0644);
  for (const FixtureFile& file : fixture_files()) {
    struct stat status;
    stat(native_file(file.name).c_str(), &status);
    mtimes_.push_back(status.st_mtim);
  }
  // Both snapshots are taken before any fence is up.
  created_ = snapshot(false);
  created_entries_ = snapshot(true);
  fence_state.dir = dir_;
  fence_state.dir_fd = __real_open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

  // Standard output goes into memory, where each run's reports are read back.
  int output = memfd_create("hexpoke-output", MFD_CLOEXEC);
  // After `dup2`, descriptor 1 is the memory file; the original descriptor is no longer needed.
  if (output < 0 || dup2(output, STDOUT_FILENO) < 0) fail("cannot catch standard output");
  close(output);
}

std::string Fixture::native_file(std::string_view name) const { return dir_ + "/" + std::string(name); }
std::string Fixture::outside_file(std::string_view name) const { return root_ + "/" + std::string(name); }

void Fixture::write_outside(const std::string& native_path, std::string_view bytes) const {
  int fd = __real_open(native_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    fail("cannot write", native_path);
  close(fd);
}

// Each fence restarts the watched count; a watched open can still raise `writes_allowed` later.
void Fixture::fence(bool writes_allowed) {
  fence_state.up = true;
  fence_state.writes_allowed = writes_allowed;
  fence_state.watched_opens = 0;
}

// `writes_allowed` and the counters stay as they are until the next `fence`.
void Fixture::unfence() { fence_state.up = false; }

void Fixture::watch(std::string native_path, int writes_from_open) {
  fence_state.watched = std::move(native_path);
  fence_state.writes_from_watched_open = writes_from_open;
}

int Fixture::watched_opens() const { return fence_state.watched_opens; }

std::string Fixture::snapshot(bool names_only) const {
  std::string all;
  describe_tree(dir_, names_only, all);
  return all;
}

std::string Fixture::changes() const {
  std::string now = snapshot(false);
  // An empty string means nothing changed.
  if (now == created_) return "";
  return "was:\n" + created_ + "is:\n" + now;
}

bool Fixture::same_entries() const { return snapshot(true) == created_entries_; }

void Fixture::restore() {
  for (std::size_t i = 0; i < fixture_files().size(); ++i)
    put_file(native_file(fixture_files()[i].name), fixture_files()[i], &mtimes_[i]);
  // Only the plain files are rewritten, so a changed `sub` or `pipe` fails here.
  if (std::string still = changes(); !still.empty()) fail("cannot restore the fixture", still);
}

std::string Fixture::take_output() {
  std::string output;
  char buffer[4096];
  off_t at = 0;
  // `pread` reads from offset 0 without moving the file offset.
  for (ssize_t n; (n = pread(STDOUT_FILENO, buffer, sizeof buffer, at)) > 0; at += n)
    output.append(buffer, static_cast<std::size_t>(n));
  // Without the `lseek`, later output would land at the old offset behind a hole of zeros.
  if (ftruncate(STDOUT_FILENO, 0) != 0 || lseek(STDOUT_FILENO, 0, SEEK_SET) != 0) fail("cannot reset the output");
  return output;
}

}  // namespace hexpoke::fuzz

// The program's platform layer opens every file through open(); the fuzz
// targets are linked with --wrap=open (and open64) so that it comes here.
namespace {

// The mode is fetched only when the flags require one, since otherwise no such argument was
// passed; a `mode_t` travels as an `int` in variable arguments.
mode_t mode_argument(int flags, va_list arguments) {
  return (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

}  // namespace

extern "C" int __wrap_open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  mode_t mode = mode_argument(flags, arguments);
  va_end(arguments);
  // While no fence is up, opens go straight to the real call.
  if (!hexpoke::fuzz::fence_state.up) return __real_open(path, flags, mode);
  return hexpoke::fuzz::fenced_open(path, flags, mode, false);
}

extern "C" int __wrap_open64(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  mode_t mode = mode_argument(flags, arguments);
  va_end(arguments);
  if (!hexpoke::fuzz::fence_state.up) return __real_open64(path, flags, mode);
  // The true flag makes `fenced_open` use `__real_open64` for the paths it lets through.
  return hexpoke::fuzz::fenced_open(path, flags, mode, true);
}
