// The platform layer for Linux and other POSIX systems.
#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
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

#include "platform/escapes.h"
#include "platform/output_form.h"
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

// ---- Output ---------------------------------------------------------------

// How standard output is written, chosen once by prepare_process(). Until
// then, and whenever standard output is no terminal, the bytes go as they are.
struct Output {
  output_form::Form form = output_form::Form::bytes;
  iconv_t converter = reinterpret_cast<iconv_t>(-1);  // the program's Shift_JIS to the terminal's set
  bool terminal = false;                               // standard output is a terminal
};
Output g_output;

// The catalogue's texts are Shift_JIS as Windows reads it, code page 932.
// glibc's CP932 reads 5C and 7E as ASCII does, its SHIFT_JIS as the yen
// sign and the overline.
constexpr const char kProgramCharset[] = "CP932";

// Writes the bytes whole; false, with the reason kept, when they could not
// all be written.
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

// The character set of the terminal, from the locale that the environment
// names. A locale that is not installed still tells what the terminal shows
// by its name.
std::string terminal_charset() {
  locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (locale != static_cast<locale_t>(0)) {
    std::string charset = nl_langinfo_l(CODESET, locale);
    freelocale(locale);
    return charset;
  }
  return std::string(output_form::charset_in_locale_name(
      output_form::locale_name(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"))));
}

void choose_output_form() {
  if (g_output.converter != reinterpret_cast<iconv_t>(-1)) iconv_close(g_output.converter);
  g_output = Output{};
  g_output.terminal = isatty(STDOUT_FILENO) == 1;
  if (!g_output.terminal) return;
  std::string charset = terminal_charset();
  output_form::Choice choice = output_form::choose(output_form::Destination::terminal, charset, false);
  if (choice.form != output_form::Form::converted) return;
  std::string to(choice.charset);
  g_output.converter = iconv_open(to.c_str(), kProgramCharset);
  if (g_output.converter != reinterpret_cast<iconv_t>(-1)) g_output.form = output_form::Form::converted;
}

// Appends the text converted to the terminal's character set, back in its
// initial shift state at the end; false, with nothing appended, when the
// character set cannot hold it.
bool append_converted(std::string_view text, std::string& out) {
  iconv_t converter = g_output.converter;
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  std::size_t start = out.size();
  char* in = const_cast<char*>(text.data());
  std::size_t in_left = text.size();
  for (bool ending = false;;) {
    std::size_t used = out.size();
    out.resize(used + text.size() * 4 + 16);
    char* next = out.data() + used;
    std::size_t room = out.size() - used;
    std::size_t result = ending ? iconv(converter, nullptr, nullptr, &next, &room)
                                : iconv(converter, &in, &in_left, &next, &room);
    out.resize(out.size() - room);
    if (result != static_cast<std::size_t>(-1)) {
      if (ending) return true;
      ending = true;
    } else if (errno != E2BIG) {
      out.resize(start);
      return false;
    }
  }
}

// ---- Key wait -------------------------------------------------------------

// How long the bytes of one key's escape sequence may lie apart. A terminal
// sends them together, so this only bounds the wait after a lone Escape.
constexpr int kSequenceGapMs = 50;

// Signals that would end or stop the process while the terminal is raw: the
// terminal sends none of them during the wait (ISIG is off), so they come
// from other processes. The realtime signals end it as well. Signals that
// report a fault of the program itself (SIGSEGV and the like) are left to
// whoever handles them. SIGTTOU keeps its default and is never blocked, so
// that a wait begun in the background stops at its first change of the mode
// rather than change the mode of a terminal that it does not own, and goes on
// when brought to the foreground.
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

// The signals that came in while the wait let them: the handler only notes
// them, the wait acts on them in its own code.
volatile sig_atomic_t g_arrived[NSIG];

extern "C" void note_signal(int signal_number) { g_arrived[signal_number] = 1; }

termios raw_mode_of(termios mode) {
  // No echo, no line editing, every control key an ordinary key; output
  // processing stays as it was so that line breaks still print as before.
  mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
  mode.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR);
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  return mode;
}

// One wait for a key on the terminal, from before its prompt is written to
// after the key. While it lasts, the signals that would end or stop the
// process are blocked and reach it only inside ppoll, where their handler
// notes them; the wait then puts the terminal's mode back and lets the
// signal do what it does by default. A signal that the process ignores (as
// nohup ignores SIGHUP) stays ignored. The destructor puts back the mode, the
// signal actions and the signal mask, in that order: a signal that came in
// after the key then finds the terminal as it was.
class KeyWait {
 public:
  KeyWait(int tty, const termios& saved) : tty_(tty), saved_(saved), raw_(raw_mode_of(saved)) {
    sigemptyset(&blocked_);
    for (int signal_number : kEndingSignals) add_unless_ignored(signal_number);
    for (int signal_number : kStoppingSignals) add_unless_ignored(signal_number);
#if defined(SIGRTMIN) && defined(SIGRTMAX)
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) add_unless_ignored(signal_number);
#endif
    // Blocked before the handlers go in: a signal that comes now waits for
    // the first ppoll.
    sigprocmask(SIG_BLOCK, &blocked_, &wait_mask_);
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
      if (!sigismember(&blocked_, signal_number)) continue;
      g_arrived[signal_number] = 0;
      take(signal_number, &previous_[signal_number]);
    }
    // TCSANOW, not TCSAFLUSH: a key typed ahead must end the wait.
    raw_on_ = tcsetattr(tty_, TCSANOW, &raw_) == 0;
  }

  ~KeyWait() {
    tcsetattr(tty_, TCSANOW, &saved_);
    for (int signal_number = 1; signal_number < NSIG; ++signal_number)
      if (sigismember(&blocked_, signal_number)) sigaction(signal_number, &previous_[signal_number], nullptr);
    sigprocmask(SIG_SETMASK, &wait_mask_, nullptr);
  }

  KeyWait(const KeyWait&) = delete;
  KeyWait& operator=(const KeyWait&) = delete;

  // Whether the terminal could be put into raw mode; without it there is no
  // wait.
  bool raw() const { return raw_on_; }

  // Reads one key, all the bytes that it sends.
  void read_key() {
    unsigned char first;
    if (!next_byte(-1, first)) return;
    if (first == 0x1B)
      consume_escape_tail();
    else
      consume_utf8_tail(first);
  }

 private:
  void add_unless_ignored(int signal_number) {
    struct sigaction current {};
    if (sigaction(signal_number, nullptr, &current) != 0) return;
    if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN) return;
    sigaddset(&blocked_, signal_number);
  }

  static void take(int signal_number, struct sigaction* previous) {
    struct sigaction noting {};
    noting.sa_handler = note_signal;
    sigemptyset(&noting.sa_mask);
    sigaction(signal_number, &noting, previous);
  }

  // The next byte from the terminal within timeout_ms (-1: however long it
  // takes); false when none comes or the terminal fails. Signals that come
  // in meanwhile are acted on, and the wait goes on.
  bool next_byte(int timeout_ms, unsigned char& byte) {
    timespec limit{timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
    for (;;) {
      act_on_arrived_signals();
      ssize_t n = ::read(tty_, &byte, 1);
      if (n == 1) return true;
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return false;
      pollfd ready{tty_, POLLIN, 0};
      int result = ppoll(&ready, 1, timeout_ms < 0 ? nullptr : &limit, &wait_mask_);
      if (result == 0) return false;
      if (result < 0 && errno != EINTR) return false;
    }
  }

  // The next byte of the same key, if one follows at once.
  bool next_byte_of_key(unsigned char& byte) { return next_byte(kSequenceGapMs, byte); }

  // A key that produces a multi-byte UTF-8 character sends its bytes together.
  void consume_utf8_tail(unsigned char lead) {
    int tail = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    unsigned char byte;
    while (tail-- > 0 && next_byte_of_key(byte)) {
    }
  }

  // Cursor, function and keypad keys send ESC and a sequence; Alt with a key
  // sends ESC and that key. All of it belongs to the one key.
  void consume_escape_tail() {
    unsigned char byte;
    if (!next_byte_of_key(byte)) return;  // the Escape key itself
    if (byte == 'O') {                    // SS3: one final byte
      next_byte_of_key(byte);
      return;
    }
    if (byte != '[') {
      consume_utf8_tail(byte);
      return;
    }
    // CSI: parameter and intermediate bytes up to one final byte in 40..7E.
    // The Linux console's F1 to F5 send ESC [ [ and a letter.
    bool first = true;
    while (next_byte_of_key(byte)) {
      if (first && byte == '[') {
        next_byte_of_key(byte);
        return;
      }
      first = false;
      if (byte >= 0x40 && byte <= 0x7E) return;
    }
  }

  void act_on_arrived_signals() {
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
      if (!g_arrived[signal_number]) continue;
      g_arrived[signal_number] = 0;
      act_by_default(signal_number);
    }
  }

  // The terminal as it was, then the signal's default action: the process
  // ends here, or stops. A stopped process goes on here once continued, and
  // waits on in raw mode; a stop that the system discards (the process group
  // is orphaned) goes on at once.
  void act_by_default(int signal_number) {
    tcsetattr(tty_, TCSANOW, &saved_);
    // The prompt's colour must not stay on the terminal either.
    if (g_output.terminal) write_all(STDOUT_FILENO, kColourReset);
    struct sigaction by_default {};
    by_default.sa_handler = SIG_DFL;
    sigemptyset(&by_default.sa_mask);
    sigaction(signal_number, &by_default, nullptr);
    raise(signal_number);  // pending, as it is blocked
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, signal_number);
    sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
    sigprocmask(SIG_BLOCK, &just_this, nullptr);
    take(signal_number, nullptr);
    tcsetattr(tty_, TCSANOW, &raw_);
  }

  static constexpr std::string_view kColourReset = "\x1b[0m";

  int tty_;
  termios saved_, raw_;
  bool raw_on_ = false;
  sigset_t blocked_;    // the signals that the wait takes
  sigset_t wait_mask_;  // the signal mask before the wait, in force inside ppoll
  struct sigaction previous_[NSIG];
};

}  // namespace

void prepare_process() {
  // A reader that goes away must not end a run between two writes of a
  // script; the lost output is simply not seen.
  std::signal(SIGPIPE, SIG_IGN);
  // Nor may a file size limit (ulimit -f): a write past it fails as any
  // other failed write does, and is reported so.
  std::signal(SIGXFSZ, SIG_IGN);
  choose_output_form();
}

void write_output(std::string_view bytes) {
  if (g_output.form != output_form::Form::converted) {
    write_all(STDOUT_FILENO, bytes);
    return;
  }
  // Texts converted, escapes as they are, in one write. The buffer keeps its
  // room from one report to the next.
  static std::string converted;
  converted.clear();
  while (!bytes.empty()) {
    escapes::Piece piece = escapes::next_piece(bytes);
    if (piece.escape || !append_converted(piece.bytes, converted)) converted.append(piece.bytes);
  }
  write_all(STDOUT_FILENO, converted);
}

void wait_for_key(std::string_view prompt) {
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  termios saved;
  if (fd < 0 || tcgetattr(fd, &saved) != 0) {
    // No controlling terminal: nothing to wait for.
    if (fd >= 0) ::close(fd);
    write_output(prompt);
    return;
  }
  {
    KeyWait wait(fd, saved);
    write_output(prompt);
    if (wait.raw()) wait.read_key();
  }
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
