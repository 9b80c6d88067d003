// Runs the built program as a user would: a command line, a working
// directory, standard input; collects standard output, standard error and the
// exit status. The program runs without a controlling terminal, so its key
// wait ends at once.
//
// HEXPOKE_PROGRAM names another program to run (default: the one just built)
// and HEXPOKE_RUNNER a command to run it with (for example "wine"); with
// HEXPOKE_LINE_BREAK=crlf the expected line breaks are CR LF.
#ifndef HEXPOKE_TESTS_SUPPORT_PROGRAM_H_
#define HEXPOKE_TESTS_SUPPORT_PROGRAM_H_

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace hexpoke::testing {

struct RunOptions {
  std::filesystem::path cwd;  // empty: the test's own
  std::string input;          // standard input
  bool unprivileged = false;  // run as the user nobody (needs root)
  // A guard against a program that hangs, not a measure of its speed: a
  // loaded machine or a sanitized build must never reach it.
  std::chrono::milliseconds timeout{std::chrono::minutes(5)};
  std::vector<std::string> environment;  // NAME=value entries added for the program
  bool closed_output = false;  // start it with standard output and standard error closed
};

struct RunResult {
  std::string out;
  std::string err;
  int exit_code = -1;  // -1 when the program did not exit normally
  int signal = 0;      // the signal that ended it, if one did
  bool timed_out = false;
  long max_rss_kib = 0;  // the largest resident memory of the program, in KiB
};

RunResult run_hexpoke(const std::vector<std::string>& arguments, const RunOptions& options = {});

// The same for hxp: HXP_PROGRAM names another build of it (default: the one
// just built), started with HEXPOKE_RUNNER.
RunResult run_hxp(const std::vector<std::string>& arguments, const RunOptions& options = {});

// Another program of the platform under test, started as platform_command
// starts it: "cmd" is cmd.exe under Wine.
RunResult run_platform_program(const std::string& program, const std::vector<std::string>& arguments,
                               const RunOptions& options = {});

// The hxp of this build, the Linux one, whatever program is under test: for
// scripts made on Linux and used on Windows.
RunResult run_linux_hxp(const std::vector<std::string>& arguments, const RunOptions& options = {});

// Runs the program and checks what every run must satisfy whatever it
// reports: it ends, its status is 0 and standard error stays empty. Returns
// standard output.
std::string run_checked(const std::vector<std::string>& arguments, const RunOptions& options);

// The command line that starts the program with these arguments.
std::vector<std::string> hexpoke_command(const std::vector<std::string>& arguments);
std::vector<std::string> hxp_command(const std::vector<std::string>& arguments);

// The command line that starts another program of the platform under test
// (with HEXPOKE_RUNNER, as the program is started) with these arguments.
std::vector<std::string> platform_command(const std::string& program, const std::vector<std::string>& arguments);

// Empty when the user nobody can reach the program's file, so that it can be
// run with RunOptions::unprivileged; else why not (a directory above it is
// closed to other users, as root's home directory is).
std::string unprivileged_run_unavailable();

// Whether the program under test is the Windows one.
bool testing_windows_program();

// Text with "\n" line breaks turned into the program's line breaks.
std::string lines(std::string text);

// An absolute path of this system as the program under test names it: as it
// stands for the Linux program; for the Windows program under Wine, the same
// file on drive Z:, with '\' as separator ("/tmp/a.bin" is "Z:\tmp\a.bin").
std::string path_for_program(const std::filesystem::path& path);

}  // namespace hexpoke::testing

#endif  // HEXPOKE_TESTS_SUPPORT_PROGRAM_H_
