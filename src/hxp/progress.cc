#include "hxp/progress.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/console.h"

namespace hexpoke::hxp {
namespace {

using std::chrono::nanoseconds;

constexpr std::array<std::string_view, 7> kByteUnits = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};

// A terminal that is not asked for its width gets a line of this length, as
// 80 columns less the last one: a line that fills the last column makes some
// consoles move to the next line, which "\r" would no longer return from.
constexpr std::size_t kColumnsWithoutWidth = 79;

std::string two_digits(std::uint64_t n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// The bytes in the unit 1024^power times the factor (100: hundredths),
// rounded.
std::uint64_t scaled(std::uint64_t bytes, std::size_t power, std::uint64_t factor) {
  std::uint64_t whole = bytes >> (10 * power);
  // What is left, in 1024ths of the unit, so that the product below cannot
  // overflow.
  std::uint64_t fraction = (bytes - (whole << (10 * power))) >> (10 * (power - 1));
  return whole * factor + (fraction * factor + 512) / 1024;
}

// Longer than this, the time left means nothing and is not shown.
constexpr double kLongestTimeLeft = 100.0 * 24 * 3600;

// A figure that is not negative, rounded down; at most the largest count.
std::uint64_t whole(double figure) {
  constexpr double kMost = 18446744073709549568.0;  // the largest double below 2^64
  return static_cast<std::uint64_t>(std::min(figure, kMost));
}

std::string rate_text(ProgressUnit unit, double per_second) {
  std::uint64_t rate = whole(per_second);
  return unit == ProgressUnit::bytes ? format_bytes(rate) + "/s" : format_count(rate) + " lines/s";
}

std::string amount_text(ProgressUnit unit, std::uint64_t amount) {
  return unit == ProgressUnit::bytes ? format_bytes(amount) : format_count(amount);
}

// Whole per cents, rounded down, so that 100% means done.
std::uint64_t percent_done(std::uint64_t done, std::uint64_t total) {
  if (done >= total) return 100;
  double percent = static_cast<double>(done) * 100 / static_cast<double>(total);
  return std::min<std::uint64_t>(99, static_cast<std::uint64_t>(percent));
}

// The parts of the line, each "" when it is not shown.
struct Parts {
  std::string what;      // "diff: "
  std::string amount;    // "1.25 GiB of 10.0 GiB (12%)"
  std::string rate;      // ", 312 MiB/s"
  std::string time_left; // ", 0:28 left"

  std::string line() const { return what + amount + rate + time_left; }
};

Parts parts_of(const ProgressFigures& f) {
  Parts parts;
  if (!f.what.empty()) parts.what = std::string(f.what) + ": ";
  parts.amount = amount_text(f.unit, f.done);
  if (f.total > 0) parts.amount += " of " + amount_text(f.unit, f.total);
  if (f.unit == ProgressUnit::lines) parts.amount += (f.total > 0 ? f.total : f.done) == 1 ? " line" : " lines";
  if (f.total > 0) parts.amount += " (" + std::to_string(percent_done(f.done, f.total)) + "%)";
  // A rate taken over less than a second swings too much to be worth showing.
  if (f.seconds < 1 || f.done == 0) return parts;
  double per_second = static_cast<double>(f.done) / f.seconds;
  parts.rate = ", " + rate_text(f.unit, per_second);
  double seconds_left = std::ceil(static_cast<double>(f.total - std::min(f.done, f.total)) / per_second);
  if (f.total > f.done && seconds_left <= kLongestTimeLeft)
    parts.time_left = ", " + format_duration(whole(seconds_left)) + " left";
  return parts;
}

}  // namespace

std::string format_bytes(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  std::size_t power = 1;
  while (power + 1 < kByteUnits.size() && (bytes >> (10 * (power + 1))) > 0) ++power;
  // 1023.6 KiB reads better as 1.00 MiB than as 1024 KiB.
  if (scaled(bytes, power, 1) >= 1024 && power + 1 < kByteUnits.size()) ++power;
  std::string number;
  if (std::uint64_t hundredths = scaled(bytes, power, 100); hundredths < 1000)
    number = std::to_string(hundredths / 100) + "." + two_digits(hundredths % 100);
  else if (std::uint64_t tenths = scaled(bytes, power, 10); tenths < 1000)
    number = std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
  else
    number = std::to_string(scaled(bytes, power, 1));
  return number + " " + std::string(kByteUnits[power]);
}

std::string counted(std::uint64_t count, std::string_view noun) {
  return format_count(count) + ' ' + std::string(noun) + (count == 1 ? "" : "s");
}

std::string format_count(std::uint64_t count) {
  std::string digits = std::to_string(count);
  std::string text;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

std::string format_duration(std::uint64_t seconds) {
  std::uint64_t hours = seconds / 3600, minutes = seconds / 60 % 60;
  std::string tail = two_digits(seconds % 60);
  if (hours == 0) return std::to_string(minutes) + ":" + tail;
  return std::to_string(hours) + ":" + two_digits(minutes) + ":" + tail;
}

std::string progress_text(const ProgressFigures& figures, std::size_t columns) {
  Parts parts = parts_of(figures);
  // Left out one after the other until the line fits.
  std::string* least_wanted_first[] = {&parts.rate, &parts.what, &parts.time_left};
  for (std::string* part : least_wanted_first) {
    if (parts.line().size() <= columns) break;
    part->clear();
  }
  std::string line = parts.line();
  if (line.size() > columns) line.resize(columns);
  return line;
}

// ---- Standard error and the steady clock ----------------------------------

namespace {

class StandardErrorTerminal : public ProgressTerminal {
 public:
  void write(std::string_view bytes) override {
    // A line that cannot be drawn is not worth a message.
    (void)platform::write_bytes(platform::Stream::error, bytes);
  }
  int width() override {
    platform::Result<int> columns = platform::terminal_width(platform::Stream::error);
    return columns ? *columns : 0;
  }
};

class SteadyClock : public ProgressClock {
 public:
  nanoseconds now() override {
    return std::chrono::duration_cast<nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
  }
};

}  // namespace

ProgressTerminal& standard_error_terminal() {
  static StandardErrorTerminal terminal;
  return terminal;
}

ProgressClock& steady_clock() {
  static SteadyClock clock;
  return clock;
}

// ---- Progress -------------------------------------------------------------

void Progress::show_on(ProgressTerminal* terminal, nanoseconds delay) {
  terminal_ = terminal;
  shown_from_ = clock_.now() + delay;
}

void Progress::start(std::string_view what, ProgressUnit unit, std::uint64_t total) {
  what_ = what;
  unit_ = unit;
  total_ = total;
  done_ = 0;
  working_ = true;
  started_ = last_look_ = clock_.now();
  // The new work may go at another pace: learn it anew.
  calls_between_looks_ = countdown_ = 1;
}

void Progress::finish() {
  clear();
  working_ = false;
}

void Progress::clear() {
  if (drawn_ == 0) return;
  terminal_->write("\r" + std::string(drawn_, ' ') + "\r");
  drawn_ = 0;
}

void Progress::look() {
  if (!terminal_ || !working_) {
    // Nothing to show: look as seldom as can be.
    countdown_ = kMostCallsBetweenLooks;
    return;
  }
  nanoseconds now = clock_.now();
  // Twice as many calls before the next look when this one came too soon,
  // half as many when it came late.
  nanoseconds since = now - last_look_;
  last_look_ = now;
  if (since < kLookInterval / 2 && calls_between_looks_ < kMostCallsBetweenLooks)
    calls_between_looks_ *= 2;
  else if (since > kLookInterval * 4 && calls_between_looks_ > 1)
    calls_between_looks_ /= 2;
  countdown_ = calls_between_looks_;

  if (now < shown_from_) return;
  if (last_draw_ && now - *last_draw_ < kRedrawInterval) return;
  draw(now);
}

void Progress::draw(nanoseconds now) {
  last_draw_ = now;
  int width = terminal_->width();
  std::size_t columns = width > 1 ? static_cast<std::size_t>(width - 1) : kColumnsWithoutWidth;
  double seconds = std::chrono::duration<double>(now - started_).count();
  std::string text = progress_text({what_, unit_, done_, total_, seconds}, columns);
  // "\r" and the text over the old line; spaces over what is left of it.
  std::string bytes = "\r" + text;
  if (drawn_ > text.size()) bytes.append(drawn_ - text.size(), ' ');
  terminal_->write(bytes);
  drawn_ = text.size();
}

}  // namespace hexpoke::hxp
