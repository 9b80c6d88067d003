// The program run on a pseudo-terminal of its own, as on a user's terminal:
// the terminal is its controlling terminal, with the special characters that
// a new terminal has (Ctrl+C interrupts, Ctrl+\ quits, Ctrl+Z suspends,
// Ctrl+S stops the output, ISIG and IXON on). Its standard output goes to a
// pipe, or to the terminal itself.
#ifndef HEXPOKE_TESTS_SUPPORT_TERMINAL_SESSION_H_
#define HEXPOKE_TESTS_SUPPORT_TERMINAL_SESSION_H_

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace hexpoke::testing {

struct TerminalOptions {
  std::vector<std::string> arguments = {};
  std::string typed_ahead = {};     // keys that reach the terminal before the program starts
  std::string standard_input = {};  // what standard input (a pipe) holds
  std::vector<int> ignored = {};    // signals the program starts with ignored, as nohup starts it
  // NAME=value entries set for the program, or NAME alone to remove one.
  std::vector<std::string> environment = {};
  // Standard input, output and error on the terminal, as a shell starts a
  // program; else standard input and output are pipes.
  bool on_terminal = false;
  std::filesystem::path cwd = {};   // empty: the test's own
  bool hxp = false;                 // runs hxp rather than hexpoke
  unsigned short columns = 0;       // the terminal's width; 0: it does not say
};

class TerminalSession {
 public:
  explicit TerminalSession(const TerminalOptions& options);
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // Types keys on the terminal.
  void type(std::string_view keys);

  // Collects the output until it ends with the text or the time is up. With
  // the output on the terminal, that is what the terminal displays.
  bool shows(const std::string& text, std::chrono::milliseconds within = std::chrono::seconds(5));
  // The same for the text of the output: without escape sequences and
  // carriage returns (text_of), which a console that draws on the terminal
  // adds as it likes.
  bool shows_text(const std::string& text, std::chrono::milliseconds within = std::chrono::seconds(5));
  const std::string& output() const { return output_; }
  // Collects the output until it holds the text or the time is up.
  bool shows_somewhere(const std::string& text, std::chrono::milliseconds within = std::chrono::seconds(5));
  // Collects whatever output comes for the time, and returns all of it.
  const std::string& output_after(std::chrono::milliseconds time);

  // Waits until the program ends; false if it is still running afterwards.
  bool ends_within(std::chrono::milliseconds time);
  bool stopped_within(std::chrono::milliseconds time);
  bool raw_within(std::chrono::milliseconds time);

  bool exited_normally_with_0() const;
  bool killed_by(int signal_number) const;
  pid_t pid() const { return pid_; }

  // Whether the terminal is in the mode it had before the program started:
  // every flag, every special character and the speeds.
  bool mode_is_initial() const;
  // Whether it is in raw mode: no echo, no line editing, no signal keys, no
  // flow control.
  bool mode_is_raw() const;
  // What the terminal displayed when the output goes to a pipe: anything here
  // was echoed.
  std::string displayed();
  // Keys typed on the terminal that nobody has read: what the shell would get.
  std::string unread_input();

 private:
  bool running();
  char process_state() const;
  template <typename Condition>
  bool collect_until(Condition done, std::chrono::milliseconds within);

  int master_ = -1, slave_ = -1, out_ = -1;
  pid_t leader_ = -1;  // the session leader, whose status mirrors the program's
  pid_t pid_ = -1;     // the program
  int status_ = 0;
  termios initial_mode_{};
  std::string output_;
};

// Output without its escape sequences (ESC "[" ... final byte) and carriage
// returns.
std::string text_of(std::string_view output);

// The mode of a new terminal: the special characters and flags that Linux
// gives a pseudo-terminal when it is opened.
termios new_terminal_mode();

}  // namespace hexpoke::testing

#endif  // HEXPOKE_TESTS_SUPPORT_TERMINAL_SESSION_H_
