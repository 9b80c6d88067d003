/*
 * Tests the progress line two ways: the pure formatters and progress_text against fixed figures,
 * and a Progress driven by a fake clock and a fake one-line terminal, so each draw, clear and
 * clock look can be counted. The fixture attaches the terminal with the default two-second delay,
 * counted from the fake clock's time, and tests move that time by hand before each add() so that
 * looks and draws fall at chosen moments.
 */
#include "hxp/progress.h"

#include <gtest/gtest.h>

namespace hexpoke::hxp {
namespace {

using namespace std::chrono_literals;

// The rows around each width change trace scaled(): 10*1024-6 bytes are 9 KiB and 1018/1024, so
// 900 + 99 = 999 hundredths, or 9.99. One byte more makes 1000 hundredths, so tenths are used: 90
// + 10 = 100, or 10.0.
TEST(ProgressFormat, SizesCountsAndTimes) {
  const struct {
    std::uint64_t bytes;
    const char* text;
  } sizes[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.00 KiB"},
      {1536, "1.50 KiB"},
      {10 * 1024 - 6, "9.99 KiB"},
      {10 * 1024 - 5, "10.0 KiB"},  // 9.995 rounds up into the next width
      {100 * 1024 - 52, "99.9 KiB"},
      {100 * 1024 - 51, "100 KiB"},
      {1023 * 1024 + 511, "1023 KiB"},
      {1023 * 1024 + 513, "1.00 MiB"},  // 1023.5 KiB would read as 1024 KiB
      {std::uint64_t{5} << 30, "5.00 GiB"},
      {(std::uint64_t{25} << 30) + (std::uint64_t{1} << 29), "25.5 GiB"},
      {std::uint64_t{3} << 40, "3.00 TiB"},
      {~std::uint64_t{0}, "16.0 EiB"},
  };
  for (const auto& size : sizes) EXPECT_EQ(format_bytes(size.bytes), size.text) << size.bytes;

  EXPECT_EQ(format_count(0), "0");
  EXPECT_EQ(format_count(999), "999");
  EXPECT_EQ(format_count(1000), "1,000");
  EXPECT_EQ(format_count(1234567), "1,234,567");
  EXPECT_EQ(counted(1, "byte"), "1 byte");
  EXPECT_EQ(counted(0, "file"), "0 files");
  EXPECT_EQ(counted(1234, "line"), "1,234 lines");

  EXPECT_EQ(format_duration(0), "0:00");
  EXPECT_EQ(format_duration(59), "0:59");
  EXPECT_EQ(format_duration(61), "1:01");
  EXPECT_EQ(format_duration(3599), "59:59");
  EXPECT_EQ(format_duration(3600), "1:00:00");
  EXPECT_EQ(format_duration(100 * 3600 + 62), "100:01:02");
}

// The shared figures make a 54-character line: name 6, amount 26, rate 11 and time left 11. At 50
// columns only the rate goes (43), at 40 the name goes too (37), at 30 the time left goes (26),
// and at 10 the amount is cut.
TEST(ProgressFormat, TheLineAndWhatGoesWhenItIsTooWide) {
  constexpr std::uint64_t GiB = std::uint64_t{1} << 30;
  // 1.25 GiB in 4 s is 320 MiB/s, the 8.75 GiB left take 28 s at that rate, and 12.5% rounds down
  // to 12.
  const ProgressFigures bytes{"diff", ProgressUnit::bytes, GiB + GiB / 4, 10 * GiB, 4};
  const struct {
    const char* name;
    ProgressFigures figures;
    std::size_t columns;
    const char* text;
  } cases[] = {
      {"bytes", bytes, 79, "diff: 1.25 GiB of 10.0 GiB (12%), 320 MiB/s, 0:28 left"},
      {"lines", {"check", ProgressUnit::lines, 250000, 1000000, 2}, 79,
       "check: 250,000 of 1,000,000 lines (25%), 125,000 lines/s, 0:06 left"},
      {"no total", {"apply", ProgressUnit::bytes, 3 * 1024 * 1024, 0, 3}, 79, "apply: 3.00 MiB, 1.00 MiB/s"},
      {"no total, lines", {"check", ProgressUnit::lines, 12, 0, 0.5}, 79, "check: 12 lines"},
      {"under a second: no rate yet", {"diff", ProgressUnit::bytes, 2048, 4096, 0.9}, 79,
       "diff: 2.00 KiB of 4.00 KiB (50%)"},
      {"nothing done yet", {"diff", ProgressUnit::bytes, 0, 4096, 5}, 79, "diff: 0 B of 4.00 KiB (0%)"},
      {"done", {"diff", ProgressUnit::bytes, 4096, 4096, 2}, 79, "diff: 4.00 KiB of 4.00 KiB (100%), 2.00 KiB/s"},
      {"all but the last byte", {"diff", ProgressUnit::bytes, 4095, 4096, 2}, 79,
       "diff: 4.00 KiB of 4.00 KiB (99%), 2.00 KiB/s, 0:01 left"},
      {"more than the total", {"diff", ProgressUnit::bytes, 5000, 4096, 2}, 79,
       "diff: 4.88 KiB of 4.00 KiB (100%), 2.44 KiB/s"},
      {"months left: not worth saying", {"diff", ProgressUnit::bytes, 1, ~std::uint64_t{0}, 1}, 79,
       "diff: 1 B of 16.0 EiB (0%), 1 B/s"},
      {"the rate goes first", bytes, 50, "diff: 1.25 GiB of 10.0 GiB (12%), 0:28 left"},
      {"then what is done", bytes, 40, "1.25 GiB of 10.0 GiB (12%), 0:28 left"},
      {"then the time left", bytes, 30, "1.25 GiB of 10.0 GiB (12%)"},
      {"then it is cut", bytes, 10, "1.25 GiB o"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = progress_text(c.figures, c.columns);
    EXPECT_EQ(text, c.text);
    EXPECT_LE(text.size(), c.columns);
  }
}

// A one-line terminal: what it shows once the bytes are written, with "\r"
// going back to the start of the line and the characters written over it.
class FakeTerminal : public ProgressTerminal {
 public:
  // A "\r" moves the cursor to column 0 without erasing, and other characters overwrite, so a
  // longer earlier line keeps its tail unless spaces cover it.
  void write(std::string_view bytes) override {
    written += bytes;
    ++writes;
    for (char c : bytes) {
      if (c == '\r') {
        cursor = 0;
        continue;
      }
      if (cursor == screen.size()) screen += ' ';
      screen[cursor++] = c;
    }
  }
  int width() override { return columns; }
  // The line as a person reads it: without the blanks at its end.
  std::string shown() const { return screen.substr(0, screen.find_last_not_of(' ') + 1); }

  int columns = 0;
  std::string written;
  int writes = 0;
  std::string screen;
  std::size_t cursor = 0;
};

// Each now() counts a look and moves the time on by step, so with step 0 the time moves only when
// a test adds to it.
class FakeClock : public ProgressClock {
 public:
  std::chrono::nanoseconds now() override {
    ++looks;
    time += step;
    return time;
  }
  std::chrono::nanoseconds time{1h};
  std::chrono::nanoseconds step{0};  // how far each look moves the time on
  int looks = 0;
};

class ProgressLine : public ::testing::Test {
 protected:
  ProgressLine() { progress.show_on(&terminal); }
  // Counts one more byte once time has moved on.
  void after(std::chrono::nanoseconds time, std::uint64_t amount = 1) {
    clock.time += time;
    progress.add(amount);
  }

  FakeTerminal terminal;
  FakeClock clock;
  Progress progress{clock};
};

TEST_F(ProgressLine, DrawsNothingForTwoSecondsThenAFewTimesASecondAndClearsAtTheEnd) {
  constexpr std::uint64_t MiB = 1024 * 1024;
  progress.start("diff", ProgressUnit::bytes, 10 * MiB);
  after(1900ms, MiB);
  EXPECT_EQ(terminal.written, "") << "too soon";
  after(100ms, MiB);
  EXPECT_EQ(terminal.written, "\rdiff: 2.00 MiB of 10.0 MiB (20%), 1.00 MiB/s, 0:08 left");
  after(200ms, MiB);
  EXPECT_EQ(terminal.writes, 1) << "redrawn too soon";
  after(50ms, MiB);
  EXPECT_EQ(terminal.writes, 2);
  EXPECT_EQ(terminal.shown(), "diff: 4.00 MiB of 10.0 MiB (40%), 1.78 MiB/s, 0:04 left");

  progress.finish();
  EXPECT_EQ(terminal.shown(), "");
  EXPECT_EQ(terminal.cursor, 0u) << "what comes next starts the line";
  after(10s);
  EXPECT_EQ(terminal.shown(), "") << "nothing after the end";
}

TEST_F(ProgressLine, TheNextPieceOfWorkDrawsOverTheLastAndAMessageClearsIt) {
  progress.start("diff", ProgressUnit::bytes, 0);
  clock.time += 10s;
  // The delay has long passed at this first look, so it draws: 1 TiB over 10 s is 102.4 GiB/s,
  // shown as 102.
  progress.add(std::uint64_t{1} << 40);
  EXPECT_EQ(terminal.shown(), "diff: 1.00 TiB, 102 GiB/s");

  // Drawn at once, as the delay has passed; the shorter line leaves nothing
  // of the longer one.
  progress.start("check", ProgressUnit::lines, 0);
  // start() reset the start time, so the rate is 1 line over 1 s, not over the 11 s since the
  // first start.
  after(1s);
  EXPECT_EQ(terminal.shown(), "check: 1 line, 1 lines/s");

  progress.clear();
  EXPECT_EQ(terminal.shown(), "");
  EXPECT_EQ(terminal.cursor, 0u) << "the message starts the line";
  int writes = terminal.writes;
  progress.clear();
  EXPECT_EQ(terminal.writes, writes) << "a line that is not drawn is not cleared again";
  after(1s);
  EXPECT_EQ(terminal.shown(), "check: 2 lines, 1 lines/s") << "drawn again as the work goes on";
}

TEST_F(ProgressLine, KeepsWithinTheTerminalsWidth) {
  progress.start("a long description of the work", ProgressUnit::bytes, std::uint64_t{1} << 40);
  for (int columns : {0, 1, 30, 200}) {
    terminal.columns = columns;
    after(2s);
    // Widths 0 and 1 fall back to 79 columns, and the others lose one; at 29 the long description
    // is dropped, but the amount and the total still fit.
    std::size_t limit = columns > 1 ? static_cast<std::size_t>(columns - 1) : 79;
    EXPECT_LE(terminal.screen.size(), limit) << columns;
    EXPECT_NE(terminal.shown().find("1.00 TiB"), std::string::npos) << columns;
    progress.clear();
    terminal.screen.clear();
  }
}

TEST_F(ProgressLine, LooksAtTheClockSeldomWhenTheWorkIsQuickAndOftenWhenItIsSlow) {
  progress.start("check", ProgressUnit::lines, 0);
  // Time never moves here, so each look comes too soon and doubles the calls to the next: 1 + 2 +
  // ... + 2^19 passes a million in about 20 looks, and the line is never due.
  for (int i = 0; i < 1000000; ++i) progress.add(1);
  EXPECT_LT(clock.looks, 100);

  // Each look finds half a second gone: every call looks, and the line is
  // drawn every time.
  clock.step = 500ms;
  // Each look now finds 500 ms gone, over four look intervals, so the calls between looks stay at
  // 1; the line is due from the third add() on.
  progress.start("apply", ProgressUnit::lines, 0);
  int looks = clock.looks;
  for (int i = 0; i < 20; ++i) progress.add(1);
  EXPECT_EQ(clock.looks - looks, 20);
  EXPECT_NE(terminal.shown().find("20 lines"), std::string::npos) << terminal.shown();
}

// Without show_on() the constructor takes no look. The first add() finds no terminal and sets the
// countdown to its largest, so the other 99 calls never reach the clock, and clear() returns early
// because nothing was drawn.
TEST(Progress, WithoutATerminalNothingIsWrittenAndTheClockIsLeftAlone) {
  FakeClock clock;
  Progress progress(clock);
  progress.start("diff", ProgressUnit::bytes, 100);
  clock.step = 1s;
  for (int i = 0; i < 100; ++i) progress.add(1);
  progress.clear();
  progress.finish();
  EXPECT_LE(clock.looks, 1) << "only start() looks";
}

}  // namespace
}  // namespace hexpoke::hxp
