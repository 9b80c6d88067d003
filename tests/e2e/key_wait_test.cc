// The key wait tried for real: the program runs with a pseudo-terminal as its
// controlling terminal while its standard input and output go elsewhere.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <thread>

#include "e2e/messages.h"
#include "support/program.h"

namespace hexpoke::testing {
namespace {

using namespace std::chrono_literals;

class TerminalSession {
 public:
  // Starts the program; keys typed ahead reach the terminal before it starts.
  // The program starts with the signals in ignored ignored, as nohup starts
  // a program with SIGHUP ignored.
  explicit TerminalSession(const std::vector<std::string>& arguments, std::string_view typed_ahead = "",
                           std::string_view standard_input = "", const std::vector<int>& ignored = {}) {
    termios mode{};
    cfmakeraw(&mode);
    mode.c_iflag = ICRNL | IXON;
    mode.c_oflag = OPOST | ONLCR;
    mode.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | IEXTEN;
    mode.c_cflag = CS8 | CREAD;
    if (openpty(&master_, &slave_, nullptr, &mode, nullptr) != 0) ADD_FAILURE() << "openpty";
    tcgetattr(slave_, &initial_mode_);
    type(typed_ahead);
    int in[2], out[2];
    if (pipe(in) || pipe(out)) ADD_FAILURE() << "pipe";
    if (!standard_input.empty()) write(in[1], standard_input.data(), standard_input.size());
    close(in[1]);
    std::vector<std::string> command = hexpoke_command(arguments);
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
      ioctl(slave_, TIOCSCTTY, 0);
      pid_t program = fork();
      if (program == 0) {
        setpgid(0, 0);
        signal(SIGTTOU, SIG_IGN);
        tcsetpgrp(slave_, getpid());
        signal(SIGTTOU, SIG_DFL);
        for (int signal_number : ignored) signal(signal_number, SIG_IGN);
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(out[1], STDERR_FILENO);
        std::vector<char*> argv;
        for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
      }
      write(pid_pipe[1], &program, sizeof program);
      int status = 0;
      while (waitpid(program, &status, 0) < 0 && errno == EINTR) {
      }
      if (WIFSIGNALED(status)) {
        signal(WTERMSIG(status), SIG_DFL);
        raise(WTERMSIG(status));
      }
      _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 126);
    }
    close(pid_pipe[1]);
    if (read(pid_pipe[0], &pid_, sizeof pid_) != sizeof pid_) ADD_FAILURE() << "no program started";
    close(pid_pipe[0]);
    close(in[0]);
    close(out[1]);
    out_ = out[0];
  }

  ~TerminalSession() {
    if (running()) {
      kill(pid_, SIGKILL);
      kill(leader_, SIGKILL);
      waitpid(leader_, nullptr, 0);
    }
    close(out_);
    close(master_);
    close(slave_);
  }

  void type(std::string_view keys) {
    if (!keys.empty()) write(master_, keys.data(), keys.size());
  }

  // Collects standard output until it ends with the text or the time is up.
  bool shows(const std::string& text, std::chrono::milliseconds within = 5s) {
    auto deadline = std::chrono::steady_clock::now() + within;
    while (!output_.ends_with(text)) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd ready{out_, POLLIN, 0};
      if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) != 1) return false;
      char buffer[512];
      ssize_t n = read(out_, buffer, sizeof buffer);
      if (n <= 0) return false;
      output_.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  }

  // Waits until the program ends; false if it is still running afterwards.
  bool ends_within(std::chrono::milliseconds time) {
    return eventually(time, [this] { return !running(); });
  }

  bool stopped_within(std::chrono::milliseconds time) {
    return eventually(time, [this] { return process_state() == 'T'; });
  }

  bool raw_within(std::chrono::milliseconds time) {
    return eventually(time, [this] { return mode_is_raw(); });
  }

  bool exited_normally_with_0() const { return WIFEXITED(status_) && WEXITSTATUS(status_) == 0; }
  bool killed_by(int signal_number) const { return WIFSIGNALED(status_) && WTERMSIG(status_) == signal_number; }
  pid_t pid() const { return pid_; }
  const std::string& output() const { return output_; }

  // Whether the terminal is in the mode it had before the program started.
  bool mode_is_initial() const {
    termios now{};
    tcgetattr(slave_, &now);
    return now.c_lflag == initial_mode_.c_lflag && now.c_iflag == initial_mode_.c_iflag &&
           now.c_oflag == initial_mode_.c_oflag && now.c_cc[VMIN] == initial_mode_.c_cc[VMIN];
  }
  bool mode_is_raw() const {
    termios now{};
    tcgetattr(slave_, &now);
    return !(now.c_lflag & (ICANON | ECHO | ISIG)) && !(now.c_iflag & IXON);
  }

  // What the terminal displayed: anything here was echoed.
  std::string displayed() {
    std::string shown;
    char buffer[256];
    int flags = fcntl(master_, F_GETFL);
    fcntl(master_, F_SETFL, flags | O_NONBLOCK);
    for (ssize_t n; (n = read(master_, buffer, sizeof buffer)) > 0;) shown.append(buffer, static_cast<std::size_t>(n));
    fcntl(master_, F_SETFL, flags);
    return shown;
  }

  // Keys typed on the terminal that nobody has read: what the shell would get.
  std::string unread_input() {
    termios raw = initial_mode_;
    cfmakeraw(&raw);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    tcsetattr(slave_, TCSANOW, &raw);
    std::string unread;
    char buffer[256];
    for (ssize_t n; (n = read(slave_, buffer, sizeof buffer)) > 0;) unread.append(buffer, static_cast<std::size_t>(n));
    return unread;
  }

 private:
  bool running() {
    if (leader_ <= 0) return false;
    if (waitpid(leader_, &status_, WNOHANG) != leader_) return true;
    leader_ = -1;
    return false;
  }

  template <typename Condition>
  static bool eventually(std::chrono::milliseconds time, Condition condition) {
    auto deadline = std::chrono::steady_clock::now() + time;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }

  // The state letter of the program's process: R, S, T (stopped) and so on.
  char process_state() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::size_t after_name = all.rfind(") ");
    return after_name == std::string::npos ? '?' : all[after_name + 2];
  }

  int master_ = -1, slave_ = -1, out_ = -1;
  pid_t leader_ = -1;  // the session leader, whose status mirrors the program's
  pid_t pid_ = -1;     // the program
  int status_ = 0;
  termios initial_mode_{};
  std::string output_;
};

// The prompt as it stands while the program waits: no reset sequence yet.
std::string waiting_prompt() { return "\x1b[37m" + sjis(kPressAnyKey); }
const std::string kPromptEnd = "\x1b[0m\n";

class KeyWait : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testing_windows_program()) GTEST_SKIP() << "the POSIX terminal key wait";
  }
};

TEST_F(KeyWait, OneKeyEndsTheWaitWithoutEchoAndTheModeIsRestored) {
  TerminalSession session({});
  ASSERT_TRUE(session.shows(waiting_prompt()));
  EXPECT_FALSE(session.ends_within(300ms)) << "did not wait";
  EXPECT_TRUE(session.mode_is_raw());
  session.type("x");
  ASSERT_TRUE(session.ends_within(3s));
  EXPECT_TRUE(session.exited_normally_with_0());
  EXPECT_TRUE(session.shows(waiting_prompt() + kPromptEnd));
  EXPECT_EQ(session.displayed(), "");
  EXPECT_TRUE(session.mode_is_initial());
  EXPECT_EQ(session.unread_input(), "");
}

TEST_F(KeyWait, EveryScriptRunEndsWithTheWait) {
  TerminalSession session({"no-such-script.hxp"});
  ASSERT_TRUE(session.shows(red(kScriptNotFound) + waiting_prompt()));
  EXPECT_FALSE(session.ends_within(300ms)) << "did not wait";
  session.type("\r");
  ASSERT_TRUE(session.ends_within(3s));
  EXPECT_TRUE(session.exited_normally_with_0());
}

TEST_F(KeyWait, ControlKeysAreOrdinaryKeys) {
  for (std::string key : {"\x03", "\x1a", "\x1c", "\x13", "\r"}) {
    TerminalSession session({});
    ASSERT_TRUE(session.shows(waiting_prompt()));
    session.type(key);
    ASSERT_TRUE(session.ends_within(3s)) << int(key[0]);
    EXPECT_TRUE(session.exited_normally_with_0()) << int(key[0]);
    EXPECT_TRUE(session.mode_is_initial());
  }
}

TEST_F(KeyWait, AKeyThatSendsSeveralBytesIsConsumedWhole) {
  for (std::string key : {"\x1b", "\x1b[A", "\x1b[15~", "\x1bOP", "\x1b[[A", "\x1b" "a", "\xc3\xa9", "\xe3\x81\x82"}) {
    TerminalSession session({});
    ASSERT_TRUE(session.shows(waiting_prompt()));
    session.type(key);
    ASSERT_TRUE(session.ends_within(3s));
    EXPECT_EQ(session.unread_input(), "") << "left of the key " << key.substr(1);
  }
}

TEST_F(KeyWait, KeysTypedAheadAreKeptAndTheFirstEndsTheWait) {
  TerminalSession session({}, "ab");
  ASSERT_TRUE(session.ends_within(3s));
  EXPECT_TRUE(session.exited_normally_with_0());
  EXPECT_EQ(session.unread_input(), "b");
}

TEST_F(KeyWait, RedirectedInputDoesNotEndTheWait) {
  TerminalSession session({}, "", "x\ny\n");
  ASSERT_TRUE(session.shows(waiting_prompt()));
  EXPECT_FALSE(session.ends_within(300ms));
  session.type(" ");
  EXPECT_TRUE(session.ends_within(3s));
}

TEST_F(KeyWait, ASignalThatEndsTheProgramRestoresTheMode) {
  // Every signal whose default is to end the process and that another
  // process may send while the program waits.
  for (int signal_number : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
                            SIGPOLL, SIGPWR, SIGSTKFLT, SIGRTMIN, SIGRTMAX}) {
    TerminalSession session({});
    ASSERT_TRUE(session.raw_within(3s));
    kill(session.pid(), signal_number);
    ASSERT_TRUE(session.ends_within(3s));
    EXPECT_TRUE(session.killed_by(signal_number));
    EXPECT_TRUE(session.mode_is_initial()) << signal_number;
  }
}

TEST_F(KeyWait, AStopRestoresTheModeAndAContinueResumesTheWait) {
  for (int signal_number : {SIGTSTP, SIGTTIN}) {
    TerminalSession session({});
    ASSERT_TRUE(session.shows(waiting_prompt()));
    ASSERT_TRUE(session.raw_within(3s));
    kill(session.pid(), signal_number);
    ASSERT_TRUE(session.stopped_within(3s)) << signal_number;
    EXPECT_TRUE(session.mode_is_initial()) << signal_number;
    kill(session.pid(), SIGCONT);
    EXPECT_TRUE(session.raw_within(3s)) << signal_number;
    session.type("q");
    ASSERT_TRUE(session.ends_within(3s)) << signal_number;
    EXPECT_TRUE(session.exited_normally_with_0()) << signal_number;
    EXPECT_TRUE(session.mode_is_initial()) << signal_number;
  }
}

TEST_F(KeyWait, ASignalThatTheProgramWasToldToIgnoreStaysIgnored) {
  // As nohup starts it: a hangup during the wait does not end it.
  TerminalSession session({}, "", "", {SIGHUP, SIGUSR1});
  ASSERT_TRUE(session.raw_within(3s));
  kill(session.pid(), SIGHUP);
  kill(session.pid(), SIGUSR1);
  EXPECT_FALSE(session.ends_within(300ms));
  EXPECT_TRUE(session.mode_is_raw());
  session.type("q");
  ASSERT_TRUE(session.ends_within(3s));
  EXPECT_TRUE(session.exited_normally_with_0());
  EXPECT_TRUE(session.mode_is_initial());
}

// Also the Windows program: started from a pipe under Wine it has no console.
TEST(NoTerminal, TheKeyWaitEndsAtOnce) {
  RunOptions options;
  options.timeout = 5s;
  RunResult result = run_hexpoke({}, options);
  EXPECT_FALSE(result.timed_out);
  EXPECT_TRUE(result.out.ends_with(prompt()));
}

}  // namespace
}  // namespace hexpoke::testing
