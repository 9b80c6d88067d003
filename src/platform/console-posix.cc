// Standard output, standard error and the key wait on POSIX: the reports
// converted for a terminal, and the wait for one key on the terminal itself.
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>

#include "platform/console.h"
#include "platform/escapes.h"
#include "platform/output_form.h"
#include "platform/posix.h"

namespace hexpoke::platform {
namespace {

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

SystemError write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return SystemError(static_cast<std::uint32_t>(n < 0 ? errno : EIO));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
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

SystemError write_bytes(Stream stream, std::string_view bytes) {
  return write_all(stream == Stream::output ? STDOUT_FILENO : STDERR_FILENO, bytes);
}

SystemError write_text(Stream stream, std::string_view text, NameEncoding) { return write_bytes(stream, text); }

bool is_terminal(Stream stream) { return isatty(stream == Stream::output ? STDOUT_FILENO : STDERR_FILENO) == 1; }

Result<int> terminal_width(Stream stream) {
  winsize size{};
  if (ioctl(stream == Stream::output ? STDOUT_FILENO : STDERR_FILENO, TIOCGWINSZ, &size) != 0)
    return last_system_error();
  return static_cast<int>(size.ws_col);
}

std::string_view line_break() { return "\n"; }

}  // namespace hexpoke::platform
