/*
 * Builds a command line for the program under test (the words of HEXPOKE_RUNNER, then the program,
 * then the arguments) and runs it in a forked child whose standard streams are pipes. The parent
 * feeds standard input and drains output and error with poll until both pipes reach end of file or
 * the time limit passes. It then reaps the child and records its exit code, signal and peak
 * memory. The run_* entry points differ only in the command they build, and run_checked adds the
 * expectations a successful run must meet. The line-break and path helpers adapt expected text and
 * paths for the Windows program under Wine.
 */
#include "support/program.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>

#ifndef HEXPOKE_PROGRAM
#define HEXPOKE_PROGRAM "hexpoke"
#endif
#ifndef HXP_PROGRAM
#define HXP_PROGRAM "hxp"
#endif

namespace hexpoke::testing {
namespace {

// A variable that is unset and one set to the empty string both give the fallback, so
// HEXPOKE_RUNNER set to nothing means no runner.
std::string env_or(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

constexpr uid_t kNobody = 65534;

RunResult run_command(const std::vector<std::string>& command, const RunOptions& options);

// Runs only in the forked child and never returns: execvp replaces the process, or the child exits
// with 126 when the working directory or the user switch fails and with 127 when execvp fails.
[[noreturn]] void exec_child(const std::vector<std::string>& command, const RunOptions& options,
                             int in, int out, int err) {
  setsid();  // no controlling terminal
  // Signals as a shell leaves them to a program it starts in the
  // foreground, whatever the test runner was started with (a background
  // job of a shell without job control ignores SIGINT).
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) signal(signal_number, SIG_DFL);
  // The signal mask survives fork and exec, so it is cleared too; otherwise a signal blocked in
  // the test runner would stay blocked in the program.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // dup2 leaves the new descriptors 0, 1 and 2 without close-on-exec, so they survive execvp,
  // while the O_CLOEXEC originals are closed by it.
  dup2(in, STDIN_FILENO);
  dup2(out, STDOUT_FILENO);
  dup2(err, STDERR_FILENO);
  if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
  // putenv keeps the string's pointer rather than a copy; the entries of options live until
  // execvp, and an entry whose name is already set replaces it.
  for (const std::string& entry : options.environment) putenv(const_cast<char*>(entry.c_str()));
  // The order matters: groups and the group id are dropped while the process is still root,
  // because after setuid it can no longer change them.
  if (options.unprivileged &&
      (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
    _exit(126);
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  // The pipe write ends are closed at exec as well, so the parent sees end of file on both at
  // once.
  if (options.closed_output) {
    close(STDOUT_FILENO);
    close(STDERR_FILENO);
  }
  execvp(argv[0], argv.data());
  _exit(127);
}

// With HEXPOKE_RUNNER "wine", program "hexpoke.exe" and arguments {"a"}, the result is {"wine",
// "hexpoke.exe", "a"}; the runner is split on whitespace, with no quoting.
std::vector<std::string> program_command(const char* program, const std::vector<std::string>& arguments) {
  std::vector<std::string> command;
  std::istringstream runner(env_or("HEXPOKE_RUNNER", ""));
  for (std::string word; runner >> word;) command.push_back(word);
  command.push_back(program);
  command.insert(command.end(), arguments.begin(), arguments.end());
  return command;
}

}  // namespace

std::vector<std::string> hexpoke_command(const std::vector<std::string>& arguments) {
  return program_command(env_or("HEXPOKE_PROGRAM", HEXPOKE_PROGRAM).c_str(), arguments);
}

std::vector<std::string> hxp_command(const std::vector<std::string>& arguments) {
  return program_command(env_or("HXP_PROGRAM", HXP_PROGRAM).c_str(), arguments);
}

std::vector<std::string> platform_command(const std::string& program, const std::vector<std::string>& arguments) {
  return program_command(program.c_str(), arguments);
}

std::string unprivileged_run_unavailable() {
  const std::filesystem::path program = std::filesystem::absolute(env_or("HEXPOKE_PROGRAM", HEXPOKE_PROGRAM));
  // Other users need to search every directory above the program and to run it.
  for (std::filesystem::path path = program;; path = path.parent_path()) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0 || !(status.st_mode & S_IXOTH))
      return "the user nobody cannot reach " + program.string() + " (" + path.string() + " is closed to other users)";
    if (path == path.root_path()) return "";
  }
}

// Any value but "crlf", unset included, means the Linux program.
bool testing_windows_program() { return env_or("HEXPOKE_LINE_BREAK", "lf") == std::string("crlf"); }

std::string lines(std::string text) {
  if (!testing_windows_program()) return text;
  std::string converted;
  for (char c : text) {
    if (c == '\n') converted += '\r';
    converted += c;
  }
  return converted;
}

std::string path_for_program(const std::filesystem::path& path) {
  std::string text = path.string();
  if (!testing_windows_program()) return text;
  std::replace(text.begin(), text.end(), '/', '\\');
  return "Z:" + text;
}

RunResult run_hexpoke(const std::vector<std::string>& arguments, const RunOptions& options) {
  return run_command(hexpoke_command(arguments), options);
}

RunResult run_hxp(const std::vector<std::string>& arguments, const RunOptions& options) {
  return run_command(hxp_command(arguments), options);
}

RunResult run_platform_program(const std::string& program, const std::vector<std::string>& arguments,
                               const RunOptions& options) {
  return run_command(platform_command(program, arguments), options);
}

// Takes the compiled-in HXP_PROGRAM with no runner, ignoring the HXP_PROGRAM and HEXPOKE_RUNNER
// variables.
RunResult run_linux_hxp(const std::vector<std::string>& arguments, const RunOptions& options) {
  std::vector<std::string> command = {HXP_PROGRAM};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return run_command(command, options);
}

namespace {

RunResult run_command(const std::vector<std::string>& command, const RunOptions& options) {
  int in[2], out[2], err[2];
  // When a pipe cannot be made, nothing starts and the default result comes back: exit_code -1,
  // not timed out.
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) return {};
  pid_t pid = fork();
  if (pid == 0) exec_child(command, options, in[0], out[1], err[1]);
  // The parent drops the child's ends, so end of file arrives once the program closes its own.
  close(in[0]);
  close(out[1]);
  close(err[1]);

  RunResult result;
  std::string_view input = options.input;
  // With no input, closing the write end gives the program end of file at once, and the descriptor
  // -1 makes poll skip that entry.
  if (input.empty()) close(in[1]);
  pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {input.empty() ? -1 : in[1], POLLOUT, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  auto deadline = std::chrono::steady_clock::now() + options.timeout;
  // The loop ends when both output pipes close, not when the process exits. Writing input in the
  // same loop as reading keeps a program that fills its output pipe from deadlocking against a
  // blocked input write.
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timed_out = true;
      break;
    }
    // A failed poll, such as one interrupted by a signal, is retried; the deadline still bounds
    // the loop.
    if (poll(fds, 3, static_cast<int>(left.count())) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      // A hang-up also sets revents; read then returns 0, and the pipe is closed just as on a read
      // error.
      if (fds[i].fd < 0 || !fds[i].revents) continue;
      char buffer[4096];
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
      }
    }
    if (fds[2].fd >= 0 && fds[2].revents) {
      // A partial write drops what was taken and sends the rest at the next POLLOUT; a failed
      // write gives up on the remaining input.
      ssize_t n = write(fds[2].fd, input.data(), input.size());
      if (n > 0) input.remove_prefix(static_cast<std::size_t>(n));
      if (n <= 0 || input.empty()) {
        close(fds[2].fd);
        fds[2].fd = -1;
      }
    }
  }
  for (pollfd& fd : fds)
    if (fd.fd >= 0) close(fd.fd);
  // Only a timed-out run is killed, so that wait4 cannot block; otherwise wait4 waits for the
  // program to exit even after it closed its outputs.
  if (result.timed_out) kill(pid, SIGKILL);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  // exit_code stays -1 for a run ended by a signal, for example signal 9 after a timeout.
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  // On Linux ru_maxrss is in kilobytes and covers the reaped child.
  result.max_rss_kib = usage.ru_maxrss;
  return result;
}

}  // namespace

// The checks are non-fatal EXPECTs, so the output is still returned for further assertions.
std::string run_checked(const std::vector<std::string>& arguments, const RunOptions& options) {
  RunResult result = run_hexpoke(arguments, options);
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err, "");
  return result.out;
}

}  // namespace hexpoke::testing
