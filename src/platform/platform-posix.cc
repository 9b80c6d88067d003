// The platform layer for Linux and other POSIX systems.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"

// Addresses go up to FFFFFFFF and files beyond 4 GiB: an offset must never
// be narrowed to 32 bits. A 32-bit system needs -D_FILE_OFFSET_BITS=64, which
// the build sets there.
static_assert(sizeof(off_t) >= 8, "file offsets must be 64-bit: build with -D_FILE_OFFSET_BITS=64");

namespace hexpoke::platform {
namespace {

// A program-form path turned into a zero-terminated native path ('\' → '/').
// Short paths, which are all the paths that a patch composes, stay on the
// stack.
class NativePath {
 public:
  explicit NativePath(std::string_view path) {
    char* out = small_;
    if (path.size() >= sizeof small_) {
      large_.resize(path.size());
      out = large_.data();
    }
    std::replace_copy(path.begin(), path.end(), out, '\\', '/');
    if (out == small_) small_[path.size()] = '\0';
  }
  const char* c_str() const { return large_.empty() ? small_ : large_.c_str(); }

 private:
  char small_[512];
  std::string large_;
};

int fd_of(std::intptr_t handle) { return static_cast<int>(handle); }

// Why the last failed call of this interface failed.
int g_last_error = 0;

// ---- Key wait -------------------------------------------------------------

// How long the bytes of one key's escape sequence may lie apart. A terminal
// sends them together, so this only bounds the wait after a lone Escape.
constexpr int kSequenceGapMs = 50;

// The terminal and its mode before the wait; the signal handler restores the
// mode from here, so they are plain statics.
int g_tty = -1;
termios g_saved_mode;
termios g_raw_mode;

// Signals that would end or stop the process while the terminal is raw. The
// terminal itself sends none of them during the wait (ISIG is off); they can
// only come from another process. The realtime signals end it as well.
// Signals that report a fault of the program itself (SIGSEGV and the like)
// are left to whoever handles them. SIGTTOU keeps its default: a wait begun
// in the background stops at its first change of the mode, and goes on when
// brought to the foreground.
constexpr int kEndingSignals[] = {
    SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU,
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
constexpr int kStoppingSignals[] = {SIGTSTP, SIGTTIN};

extern "C" void on_signal_during_wait(int signal_number) {
  int saved_errno = errno;
  tcsetattr(g_tty, TCSANOW, &g_saved_mode);
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  struct sigaction own_action {};
  sigaction(signal_number, &default_action, &own_action);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal_number);
  sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
  raise(signal_number);
  // Only a stop comes back here, once the process is continued: go on
  // waiting in raw mode.
  sigaction(signal_number, &own_action, nullptr);
  tcsetattr(g_tty, TCSANOW, &g_raw_mode);
  errno = saved_errno;
}

// Restores the mode before any of those signals ends or stops the process.
// A signal that the process ignores (as nohup ignores SIGHUP) stays ignored.
class SignalGuard {
 public:
  SignalGuard() {
    for (int signal_number : kEndingSignals) take(signal_number);
    for (int signal_number : kStoppingSignals) take(signal_number);
#if defined(SIGRTMIN) && defined(SIGRTMAX)
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) take(signal_number);
#endif
  }
  ~SignalGuard() {
    for (int signal_number = 1; signal_number < NSIG; ++signal_number)
      if (taken_[signal_number]) sigaction(signal_number, &previous_[signal_number], nullptr);
  }
  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;

 private:
  void take(int signal_number) {
    struct sigaction current {};
    if (sigaction(signal_number, nullptr, &current) != 0) return;
    if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN) return;
    struct sigaction action {};
    action.sa_handler = on_signal_during_wait;
    sigemptyset(&action.sa_mask);
    taken_[signal_number] = sigaction(signal_number, &action, &previous_[signal_number]) == 0;
  }

  struct sigaction previous_[NSIG];
  bool taken_[NSIG] = {};
};

termios raw_mode_of(termios mode) {
  // No echo, no line editing, every control key an ordinary key; output
  // processing stays as it was so that line breaks still print as before.
  mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
  mode.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR);
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  return mode;
}

bool read_one(int fd, unsigned char& byte) {
  for (;;) {
    ssize_t n = ::read(fd, &byte, 1);
    if (n == 1) return true;
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

// The next byte of the same key, if one follows at once.
bool next_byte_of_key(int fd, unsigned char& byte) {
  pollfd ready{fd, POLLIN, 0};
  int n;
  do n = poll(&ready, 1, kSequenceGapMs);
  while (n < 0 && errno == EINTR);
  return n == 1 && (ready.revents & POLLIN) && read_one(fd, byte);
}

// A key that produces a multi-byte UTF-8 character sends its bytes together.
void consume_utf8_tail(int fd, unsigned char lead) {
  int tail = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  unsigned char byte;
  while (tail-- > 0 && next_byte_of_key(fd, byte)) {
  }
}

// Cursor, function and keypad keys send ESC and a sequence; Alt with a key
// sends ESC and that key. All of it belongs to the one key.
void consume_escape_tail(int fd) {
  unsigned char byte;
  if (!next_byte_of_key(fd, byte)) return;  // the Escape key itself
  if (byte == 'O') {                        // SS3: one final byte
    next_byte_of_key(fd, byte);
    return;
  }
  if (byte != '[') {
    consume_utf8_tail(fd, byte);
    return;
  }
  // CSI: parameter and intermediate bytes up to one final byte in 40..7E.
  // The Linux console's F1 to F5 send ESC [ [ and a letter.
  bool first = true;
  while (next_byte_of_key(fd, byte)) {
    if (first && byte == '[') {
      next_byte_of_key(fd, byte);
      return;
    }
    first = false;
    if (byte >= 0x40 && byte <= 0x7E) return;
  }
}

void read_one_key(int fd) {
  unsigned char first;
  if (!read_one(fd, first)) return;
  if (first == 0x1B)
    consume_escape_tail(fd);
  else
    consume_utf8_tail(fd, first);
}

}  // namespace

void prepare_process() {
  // A reader that goes away must not end a run between two writes of a
  // script; the lost output is simply not seen.
  std::signal(SIGPIPE, SIG_IGN);
  // Nor may a file size limit (ulimit -f): a write past it fails as any
  // other failed write does, and is reported so.
  std::signal(SIGXFSZ, SIG_IGN);
}

void write_output(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void wait_for_key() {
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;  // no controlling terminal: nothing to wait for
  if (tcgetattr(fd, &g_saved_mode) != 0) {
    ::close(fd);
    return;
  }
  g_tty = fd;
  g_raw_mode = raw_mode_of(g_saved_mode);
  {
    SignalGuard guard;
    // TCSANOW, not TCSAFLUSH: a key typed ahead must end the wait.
    if (tcsetattr(fd, TCSANOW, &g_raw_mode) == 0) read_one_key(fd);
    tcsetattr(fd, TCSANOW, &g_saved_mode);
  }
  g_tty = -1;
  ::close(fd);
}

std::optional<std::string> current_directory() {
  std::string buffer(512, '\0');
  for (;;) {
    if (getcwd(buffer.data(), buffer.size())) {
      buffer.resize(std::strlen(buffer.c_str()));
      return program_path(buffer);
    }
    if (errno != ERANGE) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
}

std::string program_path(std::string_view native) {
  std::string path(native);
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

std::string native_path(std::string_view path) {
  std::string native(path);
  std::replace(native.begin(), native.end(), '\\', '/');
  return native;
}

const PathRules& path_rules() {
  static const PathRules rules = PathRules::posix();
  return rules;
}

File::File(std::string_view path, OpenMode mode) {
  // O_NONBLOCK: a FIFO or a device must not hold up a probe.
  int flags = (mode == OpenMode::read ? O_RDONLY : O_RDWR) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  NativePath native(path);
  int fd;
  do fd = ::open(native.c_str(), flags);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) g_last_error = errno;
  handle_ = fd < 0 ? kClosed : fd;
}

File::~File() {
  if (is_open()) ::close(fd_of(handle_));
}

FileKind File::kind() const {
  struct stat status;
  if (fstat(fd_of(handle_), &status) != 0) return FileKind::other;
  if (S_ISREG(status.st_mode)) return FileKind::regular;
  if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) return FileKind::device;
  return FileKind::other;
}

std::optional<FileIdentity> File::identity() const {
  struct stat status;
  if (fstat(fd_of(handle_), &status) != 0) return std::nullopt;
  FileIdentity identity;
  identity.volume = static_cast<std::uint64_t>(status.st_dev);
  identity.index = static_cast<std::uint64_t>(status.st_ino);
  identity.size = static_cast<std::uint64_t>(status.st_size);
  identity.modified_seconds = static_cast<std::int64_t>(status.st_mtim.tv_sec);
  identity.modified_nanoseconds = static_cast<std::int64_t>(status.st_mtim.tv_nsec);
  return identity;
}

std::optional<std::uint64_t> File::size() const {
  off_t end = lseek(fd_of(handle_), 0, SEEK_END);
  if (end < 0) return std::nullopt;
  return static_cast<std::uint64_t>(end);
}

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

std::optional<std::size_t> File::read_next(std::span<char> buffer) {
  for (;;) {
    ssize_t n = ::read(fd_of(handle_), buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::nullopt;
  }
}

std::optional<std::size_t> File::read_at(std::uint64_t offset, std::span<char> buffer) const {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    ssize_t n = pread(fd_of(handle_), buffer.data() + filled, buffer.size() - filled,
                      static_cast<off_t>(offset + filled));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  return filled;
}

bool File::close() {
  if (!is_open()) return false;
  int result = ::close(fd_of(handle_));
  handle_ = kClosed;
  return result == 0;
}

// ---- Trees, output files and standard streams -----------------------------

namespace {

EntryKind kind_of(const struct stat& status) {
  if (S_ISREG(status.st_mode)) return EntryKind::file;
  if (S_ISDIR(status.st_mode)) return EntryKind::directory;
  return EntryKind::other;
}

DirectoryEntry entry_of(std::string name, const struct stat& status) {
  DirectoryEntry entry;
  entry.name = std::move(name);
  entry.kind = kind_of(status);
  if (entry.kind == EntryKind::file) entry.size = static_cast<std::uint64_t>(status.st_size);
  return entry;
}

// Whether the bytes went out whole.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      g_last_error = n < 0 ? errno : EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::optional<DirectoryEntry> examine(std::string_view path) {
  NativePath native(path);
  struct stat status;
  if (stat(native.c_str(), &status) != 0) {
    g_last_error = errno;
    return std::nullopt;
  }
  return entry_of("", status);
}

std::optional<std::vector<DirectoryEntry>> list_directory(std::string_view path) {
  NativePath native(path);
  int fd = ::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* directory = fd < 0 ? nullptr : fdopendir(fd);
  if (!directory) {
    g_last_error = errno;
    if (fd >= 0) ::close(fd);
    return std::nullopt;
  }
  std::vector<DirectoryEntry> entries;
  bool failed = false;
  for (;;) {
    errno = 0;
    dirent* found = readdir(directory);
    if (!found) {
      failed = errno != 0;
      break;
    }
    std::string_view name = found->d_name;
    if (name == "." || name == "..") continue;
    struct stat status;
    DirectoryEntry entry;
    // A dangling link or an entry that went away has nothing to read: it
    // stays of the kind other.
    if (fstatat(dirfd(directory), found->d_name, &status, 0) == 0) entry = entry_of("", status);
    entry.name = program_path(name);
    // A '\' in a POSIX name would read as a separator: the program cannot be
    // given such a name.
    entry.representable = name.find('\\') == std::string_view::npos;
    entries.push_back(std::move(entry));
  }
  if (failed) g_last_error = errno;
  closedir(directory);
  if (failed) return std::nullopt;
  std::sort(entries.begin(), entries.end(),
            [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
  return entries;
}

std::string last_error_text() { return std::strerror(g_last_error); }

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
    if (fd < 0) g_last_error = errno;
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
    g_last_error = errno;
    temporary_.clear();
  }
}

OutputFile::~OutputFile() {
  if (is_open()) ::close(fd_of(handle_));
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

bool OutputFile::write(std::string_view bytes) { return is_open() && write_all(fd_of(handle_), bytes); }

bool OutputFile::commit() {
  if (!is_open()) return false;
  int fd = fd_of(handle_);
  handle_ = kClosed;
  if (temporary_.empty()) {
    if (::close(fd) == 0) return true;
    g_last_error = errno;
    return false;
  }
  // The data must be on the disk before the name points at it.
  bool synced = fsync(fd) == 0;
  if (!synced) g_last_error = errno;
  if (::close(fd) != 0 && synced) {
    g_last_error = errno;
    synced = false;
  }
  if (!synced || ::rename(temporary_.c_str(), path_.c_str()) != 0) {
    if (synced) g_last_error = errno;
    return false;
  }
  temporary_.clear();
  return true;
}

bool write_bytes(Stream stream, std::string_view bytes) {
  return write_all(stream == Stream::output ? STDOUT_FILENO : STDERR_FILENO, bytes);
}

std::string_view line_break() { return "\n"; }

}  // namespace hexpoke::platform
