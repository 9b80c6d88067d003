// The progress of long work on one rewritten line of standard error, as dd
// status=progress and rsync show it: what is being done, how much of how much
// (bytes or lines), the percentage, the rate and the time left.
//
//   diff: 1.25 GiB of 10.0 GiB (12%), 312 MiB/s, 0:28 left
//
// Game and firmware folders run to tens of gigabytes, which a cold disk reads
// for minutes; the line tells the person at the terminal that hxp is working
// and when it will be done. Nothing is drawn before the command has run for a
// couple of seconds, so a quick run looks exactly as it would without it, and
// nothing at all unless a terminal is given (hxp gives standard error when
// it is a terminal and --quiet is not given).
//
// How long work uses it. Every command reaches the Progress through the
// Diagnostics it reports to, so no signature has to change:
//
//   Progress& progress = diagnostics.progress();
//   progress.start("check", ProgressUnit::lines, line_count);  // 0: unknown
//   for (...each line...) progress.add(1);                   // cheap
//   progress.finish();                                        // clears it
//
// start() again begins the next piece of work on the same line (its rate and
// time left start anew); add() is a counter add and, every so often, a look
// at the clock, so it may be called for every line of a script. Every
// message that goes through the Diagnostics clears the line first, so none
// follows half a progress line; it is drawn again a moment later. hxp
// finishes the progress when a command returns, so an early return leaves no
// line behind either.
#ifndef HEXPOKE_HXP_PROGRESS_H_
#define HEXPOKE_HXP_PROGRESS_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace hexpoke::hxp {

enum class ProgressUnit { bytes, lines };

// ---- The text of the line: pure functions ---------------------------------

// 1023 → "1023 B", 1536 → "1.50 KiB", 10.5 MiB → "10.5 MiB", 300 GiB →
// "300 GiB": three significant digits from KiB on.
std::string format_bytes(std::uint64_t bytes);
// 1234567 → "1,234,567".
std::string format_count(std::uint64_t count);
// A count and its noun, which agree: 1 → "1 byte", 1234 → "1,234 bytes".
std::string counted(std::uint64_t count, std::string_view noun);
// Whole seconds as m:ss, or h:mm:ss from an hour on.
std::string format_duration(std::uint64_t seconds);

// What the line shows at one moment.
struct ProgressFigures {
  std::string_view what;  // short and ASCII: "diff"
  ProgressUnit unit = ProgressUnit::bytes;
  std::uint64_t done = 0;
  std::uint64_t total = 0;  // 0: not known
  double seconds = 0;       // since this piece of work began
};

// The line, at most `columns` characters. The rate and the time left come
// once the work has run for a second and done some of it; where the line is
// too wide, the rate goes first, then what is being done, then the time left.
std::string progress_text(const ProgressFigures& figures, std::size_t columns);

// ---- The terminal and the clock, injected ---------------------------------

class ProgressTerminal {
 public:
  virtual ~ProgressTerminal() = default;
  // Writes the bytes as they are.
  virtual void write(std::string_view bytes) = 0;
  // How many columns the terminal has; 0 when it does not say.
  virtual int width() = 0;
};

// Standard error, with the width of its terminal or console.
ProgressTerminal& standard_error_terminal();

class ProgressClock {
 public:
  virtual ~ProgressClock() = default;
  // A steady time, from any starting point.
  virtual std::chrono::nanoseconds now() = 0;
};

ProgressClock& steady_clock();

// ---- The line itself ------------------------------------------------------

class Progress {
 public:
  static constexpr std::chrono::nanoseconds kDefaultDelay = std::chrono::seconds(2);
  // The line is rewritten at most this often.
  static constexpr std::chrono::nanoseconds kRedrawInterval = std::chrono::milliseconds(250);

  explicit Progress(ProgressClock& clock = steady_clock()) : clock_(clock) {}
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Shows the progress on the terminal once `delay` has passed from now (hxp
  // calls it as a command begins); null shows nothing, as does a Progress
  // that is never given one.
  void show_on(ProgressTerminal* terminal, std::chrono::nanoseconds delay = kDefaultDelay);

  // Begins a piece of work: what it is, its unit and its total (0 when not
  // known: then no percentage and no time left).
  void start(std::string_view what, ProgressUnit unit, std::uint64_t total);
  // Counts `amount` more done.
  void add(std::uint64_t amount) {
    done_ += amount;
    if (--countdown_ == 0) look();
  }
  // The work has ended: the line is cleared, and nothing drawn until the
  // next start().
  void finish();
  // Clears the line now, if it is drawn, for something else to be written to
  // the terminal; it is drawn again as the work goes on.
  void clear();

 private:
  // The clock is looked at about this often; how many add() calls that takes
  // is learnt as the work goes.
  static constexpr std::chrono::nanoseconds kLookInterval = std::chrono::milliseconds(20);
  static constexpr std::uint32_t kMostCallsBetweenLooks = 1u << 20;

  void look();
  void draw(std::chrono::nanoseconds now);

  ProgressClock& clock_;
  ProgressTerminal* terminal_ = nullptr;

  std::string what_;
  ProgressUnit unit_ = ProgressUnit::bytes;
  std::uint64_t done_ = 0;
  std::uint64_t total_ = 0;
  bool working_ = false;

  std::chrono::nanoseconds shown_from_{};  // when the delay has passed
  std::chrono::nanoseconds started_{};     // this piece of work's start
  std::chrono::nanoseconds last_look_{};
  std::optional<std::chrono::nanoseconds> last_draw_;
  std::uint32_t calls_between_looks_ = 1;
  std::uint32_t countdown_ = 1;
  std::size_t drawn_ = 0;  // the length of the line on the terminal; 0: none
};

}  // namespace hexpoke::hxp

#endif  // HEXPOKE_HXP_PROGRESS_H_
