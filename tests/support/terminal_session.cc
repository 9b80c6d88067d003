/*
 * Runs the program under test on a fresh pseudo-terminal, inside a session whose leader forks the
 * program into a foreground process group of its own. Tests then type keys, collect output and
 * inspect the process and the terminal mode. The constructor opens the terminal and queues
 * typed-ahead keys. It builds the arguments and environment before forking, and learns the
 * program's pid from the leader over a pipe. Output is read from out_, which is either a pipe or
 * the terminal master, into output_, which grows across every shows call. status_ is only filled
 * when running() reaps the leader, so the exit checks need ends_within to have returned true
 * first.
 */
#include "support/terminal_session.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "support/program.h"

namespace hexpoke::testing {
namespace {

using namespace std::chrono_literals;

// Checks the condition every 5 ms until it holds or the deadline has passed. A condition that is
// already true returns true even with zero time.
template <typename Condition>
bool eventually(std::chrono::milliseconds time, Condition condition) {
  auto deadline = std::chrono::steady_clock::now() + time;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// The test's environment with the entries applied (NAME=value sets, NAME
// alone removes), made before the fork: the child only calls exec.
std::vector<std::string> environment_with(const std::vector<std::string>& entries) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
  for (const std::string& entry : entries) {
    // Without '=' the name is the whole entry. For example, "TERM=dumb" replaces any TERM entry,
    // while "TERM" only removes it.
    std::string name = entry.substr(0, entry.find('='));
    std::erase_if(environment, [&](const std::string& e) { return e.starts_with(name + "="); });
    // Only an entry longer than its name, one with '=', is added back.
    if (entry.size() > name.size()) environment.push_back(entry);
  }
  return environment;
}

// The pointers point into the strings themselves, so words must outlive them and stay unchanged.
// The trailing null ends the list as exec needs.
std::vector<char*> pointers_to(std::vector<std::string>& words) {
  std::vector<char*> pointers;
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

std::string text_of(std::string_view output) {
  std::string text;
  for (std::size_t i = 0; i < output.size(); ++i) {
    if (output[i] == '\r') continue;
    if (output[i] == '\x1b' && i + 1 < output.size() && output[i + 1] == '[') {
      std::size_t end = i + 2;
      while (end < output.size() && !(output[end] >= 0x40 && output[end] <= 0x7E)) ++end;
      i = end;
      continue;
    }
    text += output[i];
  }
  return text;
}

termios new_terminal_mode() {
  termios mode{};
  mode.c_iflag = ICRNL | IXON;
  mode.c_oflag = OPOST | ONLCR;
  mode.c_cflag = CS8 | CREAD | HUPCL;
  mode.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE | IEXTEN;
  mode.c_cc[VINTR] = 0x03;     // Ctrl+C
  mode.c_cc[VQUIT] = 0x1C;     // Ctrl+backslash
  mode.c_cc[VERASE] = 0x7F;
  mode.c_cc[VKILL] = 0x15;     // Ctrl+U
  mode.c_cc[VEOF] = 0x04;      // Ctrl+D
  mode.c_cc[VSTART] = 0x11;    // Ctrl+Q
  mode.c_cc[VSTOP] = 0x13;     // Ctrl+S
  mode.c_cc[VSUSP] = 0x1A;     // Ctrl+Z
  mode.c_cc[VREPRINT] = 0x12;  // Ctrl+R
  mode.c_cc[VDISCARD] = 0x0F;  // Ctrl+O
  mode.c_cc[VWERASE] = 0x17;   // Ctrl+W
  mode.c_cc[VLNEXT] = 0x16;    // Ctrl+V
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  cfsetispeed(&mode, B38400);
  cfsetospeed(&mode, B38400);
  return mode;
}

TerminalSession::TerminalSession(const TerminalOptions& options) {
  termios mode = new_terminal_mode();
  winsize size{};
  size.ws_col = options.columns;
  // Rows are only given along with columns. Both stay 0 when the test gives no width.
  size.ws_row = options.columns ? 24 : 0;
  if (openpty(&master_, &slave_, nullptr, &mode, &size) != 0) ADD_FAILURE() << "openpty";
  // Kept for mode_is_initial and as the base that unread_input makes raw.
  tcgetattr(slave_, &initial_mode_);
  // Written to the master before the fork, so the keys already wait in the terminal's input when
  // the program starts.
  type(options.typed_ahead);
  int in[2], out[2];
  if (pipe(in) || pipe(out)) ADD_FAILURE() << "pipe";
  if (!options.standard_input.empty()) {
    ssize_t ignored = write(in[1], options.standard_input.data(), options.standard_input.size());
    (void)ignored;
  }
  // Closing the write end lets the program read the content and then end of file.
  close(in[1]);
  std::vector<std::string> command = options.hxp ? hxp_command(options.arguments) : hexpoke_command(options.arguments);
  std::vector<std::string> environment = environment_with(options.environment);
  std::vector<char*> argv = pointers_to(command), envp = pointers_to(environment);
  // Standard error always goes where standard output goes.
  int input = options.on_terminal ? slave_ : in[0];
  int output = options.on_terminal ? slave_ : out[1];
  int pid_pipe[2];
  if (pipe(pid_pipe)) ADD_FAILURE() << "pipe";
  leader_ = fork();
  if (leader_ == 0) {
    // A session leader that owns the terminal, as a shell does, with the
    // program in a foreground group of its own: a stop signal only stops a
    // group whose session has such a parent.
    setsid();
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);  // a signal that dumps core leaves no file behind
    // Makes the slave the controlling terminal of the session setsid just created.
    ioctl(slave_, TIOCSCTTY, 0);
    pid_t program = fork();
    if (program == 0) {
      setpgid(0, 0);
      // Lets the new group make itself the foreground with tcsetpgrp without being stopped.
      signal(SIGTTOU, SIG_IGN);
      tcsetpgrp(slave_, getpid());
      // Every signal as a shell starts a foreground job, whatever the test
      // was started with (a background job of a script ignores SIGINT),
      // but for the ones that the test has the program ignore.
      for (int signal_number = 1; signal_number < NSIG; ++signal_number) signal(signal_number, SIG_DFL);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      for (int signal_number : options.ignored) signal(signal_number, SIG_IGN);
      // Exit 126 reports a failed chdir and 127 a failed exec.
      if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
      dup2(input, STDIN_FILENO);
      dup2(output, STDOUT_FILENO);
      dup2(output, STDERR_FILENO);
      execvpe(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    ssize_t ignored = write(pid_pipe[1], &program, sizeof program);
    (void)ignored;
    int status = 0;
    // Retries when interrupted. Without WUNTRACED this returns only when the program ends.
    while (waitpid(program, &status, 0) < 0 && errno == EINTR) {
    }
    // The leader dies of the same signal with its default action, so its status mirrors the
    // program's. If raise does not end it, the leader exits with 126.
    if (WIFSIGNALED(status)) {
      signal(WTERMSIG(status), SIG_DFL);
      raise(WTERMSIG(status));
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 126);
  }
  close(pid_pipe[1]);
  // Blocks until the leader sends the pid. A short read means the leader ended first.
  if (read(pid_pipe[0], &pid_, sizeof pid_) != sizeof pid_) ADD_FAILURE() << "no program started";
  close(pid_pipe[0]);
  // Closing the parent's copies of the child's ends lets a read of out[0] see end of file once the
  // program closes its output.
  close(in[0]);
  close(out[1]);
  if (options.on_terminal) {
    close(out[0]);
    // Sharing master_ means the destructor closes it only once.
    out_ = master_;
  } else {
    out_ = out[0];
  }
}

TerminalSession::~TerminalSession() {
  // running() reaps the leader if it ended. Otherwise both processes are killed and the leader is
  // reaped.
  if (running()) {
    kill(pid_, SIGKILL);
    kill(leader_, SIGKILL);
    waitpid(leader_, nullptr, 0);
  }
  if (out_ != master_) close(out_);
  close(master_);
  close(slave_);
}

void TerminalSession::type(std::string_view keys) {
  if (keys.empty()) return;
  ssize_t ignored = write(master_, keys.data(), keys.size());
  (void)ignored;
}

bool TerminalSession::shows(const std::string& text, std::chrono::milliseconds within) {
  return collect_until([&] { return output_.ends_with(text); }, within);
}

bool TerminalSession::shows_text(const std::string& text, std::chrono::milliseconds within) {
  return collect_until([&] { return text_of(output_).ends_with(text); }, within);
}

bool TerminalSession::shows_somewhere(const std::string& text, std::chrono::milliseconds within) {
  return collect_until([&] { return output_.find(text) != std::string::npos; }, within);
}

const std::string& TerminalSession::output_after(std::chrono::milliseconds time) {
  // The condition never holds, so this reads until the time is up or the output ends.
  collect_until([] { return false; }, time);
  return output_;
}

template <typename Condition>
bool TerminalSession::collect_until(Condition done, std::chrono::milliseconds within) {
  auto deadline = std::chrono::steady_clock::now() + within;
  while (!done()) {
    // The time left is recomputed on each pass, so the whole wait stays within the deadline.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd ready{out_, POLLIN, 0};
    // A timeout, a poll error or a hang-up that read then reports as 0 bytes ends the wait with
    // false.
    if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) != 1) return false;
    char buffer[512];
    ssize_t n = read(out_, buffer, sizeof buffer);
    if (n <= 0) return false;
    output_.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

bool TerminalSession::ends_within(std::chrono::milliseconds time) {
  return eventually(time, [this] { return !running(); });
}

bool TerminalSession::stopped_within(std::chrono::milliseconds time) {
  // 'T' is the letter that process_state reads for a stopped process.
  return eventually(time, [this] { return process_state() == 'T'; });
}

bool TerminalSession::raw_within(std::chrono::milliseconds time) {
  return eventually(time, [this] { return mode_is_raw(); });
}

// status_ is 0 until running() reaps the leader, so this is also true before the program ends.
bool TerminalSession::exited_normally_with_0() const { return WIFEXITED(status_) && WEXITSTATUS(status_) == 0; }

bool TerminalSession::killed_by(int signal_number) const {
  return WIFSIGNALED(status_) && WTERMSIG(status_) == signal_number;
}

bool TerminalSession::mode_is_initial() const {
  termios now{};
  tcgetattr(slave_, &now);
  return now.c_iflag == initial_mode_.c_iflag && now.c_oflag == initial_mode_.c_oflag &&
         now.c_cflag == initial_mode_.c_cflag && now.c_lflag == initial_mode_.c_lflag &&
         std::memcmp(now.c_cc, initial_mode_.c_cc, sizeof now.c_cc) == 0 &&
         cfgetispeed(&now) == cfgetispeed(&initial_mode_) && cfgetospeed(&now) == cfgetospeed(&initial_mode_);
}

bool TerminalSession::mode_is_raw() const {
  termios now{};
  tcgetattr(slave_, &now);
  return !(now.c_lflag & (ICANON | ECHO | ISIG)) && !(now.c_iflag & IXON);
}

std::string TerminalSession::displayed() {
  std::string shown;
  char buffer[256];
  int flags = fcntl(master_, F_GETFL);
  // Temporarily non-blocking, so the loop drains what is queued and stops instead of waiting. The
  // flags are restored afterwards.
  fcntl(master_, F_SETFL, flags | O_NONBLOCK);
  for (ssize_t n; (n = read(master_, buffer, sizeof buffer)) > 0;) shown.append(buffer, static_cast<std::size_t>(n));
  fcntl(master_, F_SETFL, flags);
  return shown;
}

std::string TerminalSession::unread_input() {
  termios raw = initial_mode_;
  // With VMIN and VTIME at 0, read returns at once with whatever is queued, including a partial
  // line that canonical mode would hold back. The slave is left in this mode.
  cfmakeraw(&raw);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  tcsetattr(slave_, TCSANOW, &raw);
  std::string unread;
  char buffer[256];
  for (ssize_t n; (n = read(slave_, buffer, sizeof buffer)) > 0;) unread.append(buffer, static_cast<std::size_t>(n));
  return unread;
}

bool TerminalSession::running() {
  if (leader_ <= 0) return false;
  // WNOHANG gives 0 while the leader runs, and an error also counts as running. Setting leader_ to
  // -1 keeps later calls from waiting again.
  if (waitpid(leader_, &status_, WNOHANG) != leader_) return true;
  leader_ = -1;
  return false;
}

// The state letter of the program's process: R, S, T (stopped) and so on.
char TerminalSession::process_state() const {
  std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
  std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The command name in parentheses may itself hold ") ", so the last one is used. For "12
  // (hexpoke) S 1 …" this gives 'S', and a missing file gives '?'.
  std::size_t after_name = all.rfind(") ");
  return after_name == std::string::npos ? '?' : all[after_name + 2];
}

}  // namespace hexpoke::testing
