// The program's output on a terminal, as a person sees it: standard output is
// the pseudo-terminal itself, and what it displays is compared with Python's
// conversion of the Shift_JIS bytes that a pipe gets.
#include <gtest/gtest.h>
#include <locale.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "e2e/messages.h"
#include "support/program.h"
#include "support/reference_converter.h"
#include "support/terminal_session.h"
#include "support/temp_dir.h"

namespace hexpoke::testing {
namespace {

using namespace std::chrono_literals;

// What the terminal displays of output that a pipe gets as these bytes:
// converted to the codec (or not at all), each line break as the terminal's
// output processing makes it, CR LF.
std::string displayed_as(const std::string& sjis_output, const char* codec) {
  std::string shown = codec ? reference_conversion(sjis_output, "shift_jis", codec) : sjis_output;
  std::string with_crlf;
  for (char c : shown) {
    if (c == '\n') with_crlf += '\r';
    with_crlf += c;
  }
  return with_crlf;
}

// The prompt as it stands while the program waits: no reset sequence yet.
std::string waiting_prompt() { return "\x1b[37m" + sjis(kPressAnyKey); }

// The locale variables of the test's own environment are removed first.
std::vector<std::string> locale(std::vector<std::string> settings) {
  settings.insert(settings.begin(), {"LC_ALL", "LC_CTYPE", "LANG"});
  return settings;
}

class OnTheTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testing_windows_program()) GTEST_SKIP() << "a POSIX terminal";
  }
};

TEST_F(OnTheTerminal, TheUsageScreenAndThePromptReadAsJapaneseInUtf8) {
  TerminalSession session({.environment = locale({"LC_ALL=C.UTF-8"}), .on_terminal = true});
  ASSERT_TRUE(session.shows(displayed_as(usage_screen() + waiting_prompt(), "utf-8")))
      << "the prompt is shown before the key";
  ASSERT_TRUE(session.raw_within(3s));
  session.type("x");
  ASSERT_TRUE(session.ends_within(3s));
  EXPECT_TRUE(session.exited_normally_with_0());
  const std::string whole = displayed_as(usage_screen() + prompt(), "utf-8");
  EXPECT_TRUE(session.shows(whole));
  EXPECT_EQ(session.output(), whole);
  EXPECT_TRUE(session.mode_is_initial());
}

TEST_F(OnTheTerminal, AScriptRunsReportsReadAsJapaneseInUtf8) {
  TempDir dir;
  dir.write("a.bin", "abcd");
  dir.write("fix.hxp", "FILE = a.bin\nCHANGE 10 41\nBOGUS\nCHANGE 0 61 41\n");
  const std::string reports = red(kAddressOutOfFile, 2) + red(kUndefinedCommand, 3) + green(kNothingRewritten);
  TerminalSession session(
      {.arguments = {"fix.hxp"}, .environment = locale({"LANG=C.UTF-8"}), .on_terminal = true, .cwd = dir.path()});
  ASSERT_TRUE(session.shows(displayed_as(reports + waiting_prompt(), "utf-8")));
  ASSERT_TRUE(session.raw_within(3s));
  session.type("\r");
  ASSERT_TRUE(session.ends_within(3s));
  const std::string whole = displayed_as(reports + prompt(), "utf-8");
  EXPECT_TRUE(session.shows(whole));
  EXPECT_EQ(session.output(), whole);
  EXPECT_EQ(dir.read("a.bin"), "abcd");
}

TEST_F(OnTheTerminal, WithoutALocaleTheTerminalGetsTheShiftJisBytes) {
  for (const std::vector<std::string>& settings :
       {locale({}), locale({"LC_ALL=C"}), locale({"LC_ALL=POSIX", "LANG=C.UTF-8"}), locale({"LANG=ja_JP.SJIS"})}) {
    TerminalSession session({.environment = settings, .on_terminal = true});
    ASSERT_TRUE(session.shows(displayed_as(usage_screen() + waiting_prompt(), nullptr))) << settings.back();
    ASSERT_TRUE(session.raw_within(3s));
    session.type("x");
    ASSERT_TRUE(session.ends_within(3s));
    EXPECT_TRUE(session.shows(displayed_as(usage_screen() + prompt(), nullptr))) << settings.back();
  }
}

TEST_F(OnTheTerminal, ASignalDuringTheWaitLeavesNoColourBehind) {
  TerminalSession session({.environment = locale({"LC_ALL=C.UTF-8"}), .on_terminal = true});
  ASSERT_TRUE(session.raw_within(3s));
  kill(session.pid(), SIGTERM);
  ASSERT_TRUE(session.ends_within(3s));
  EXPECT_TRUE(session.killed_by(SIGTERM));
  EXPECT_TRUE(session.shows(displayed_as(waiting_prompt() + "\x1b[0m", "utf-8")));
  EXPECT_TRUE(session.mode_is_initial());
}

// The Windows program under Wine, started on a terminal: its console is the
// terminal, and Wine shows the wide texts that the program writes in the
// terminal's UTF-8, drawing with escapes of its own. Its texts read as the
// Shift_JIS bytes converted by Python.
class WindowsConsoleUnderWine : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing_windows_program()) GTEST_SKIP() << "the Windows program";
  }
};

TEST_F(WindowsConsoleUnderWine, TheUsageScreenAndThePromptReadAsJapanese) {
  TerminalSession session({.environment = locale({"LC_ALL=C.UTF-8"}), .on_terminal = true});
  ASSERT_TRUE(session.shows_text(text_of(displayed_as(usage_screen() + sjis(kPressAnyKey), "utf-8")), 30s));
  session.type("x");
  ASSERT_TRUE(session.ends_within(10s));
  EXPECT_TRUE(session.exited_normally_with_0());
  const std::string whole = text_of(displayed_as(usage_screen() + prompt(), "utf-8"));
  EXPECT_TRUE(session.shows_text(whole));
  EXPECT_EQ(text_of(session.output()), whole);
}

TEST_F(WindowsConsoleUnderWine, AScriptRunsReportsReadAsJapanese) {
  TempDir dir;
  dir.write("a.bin", "abcd");
  dir.write("fix.hxp", "FILE = a.bin\nCHANGE 10 41\nBOGUS\n");
  const std::string reports = red(kAddressOutOfFile, 2) + red(kUndefinedCommand, 3) + green(kNothingRewritten);
  TerminalSession session(
      {.arguments = {"fix.hxp"}, .environment = locale({"LC_ALL=C.UTF-8"}), .on_terminal = true, .cwd = dir.path()});
  ASSERT_TRUE(session.shows_text(text_of(displayed_as(reports + sjis(kPressAnyKey), "utf-8")), 30s));
  session.type("x");
  ASSERT_TRUE(session.ends_within(10s));
  const std::string whole = text_of(displayed_as(reports + prompt(), "utf-8"));
  EXPECT_TRUE(session.shows_text(whole));
  EXPECT_EQ(text_of(session.output()), whole);
}


// Ctrl+C while hxp apply checks a script, on Linux and on the Windows
// program under Wine: the journal, which has no name until the check has
// passed, goes with the process, so nothing keeps the next run from
// checking the script. (Should the key come once the writes have begun,
// they are put back: the file is whole either way.)
TEST(HxpOnATerminal, CtrlCWhileAnApplyChecksLeavesNoJournal) {
  TempDir dir;
  const std::size_t size = std::size_t{1} << 20;
  dir.write("a.bin", std::string(size, '\0'));
  std::string script = "FILE = a.bin\n";
  char line[32];
  for (std::size_t i = 0; i < 3 * size; ++i) {
    std::snprintf(line, sizeof line, "%08X 01\n", static_cast<unsigned>(i % size));
    script += line;
  }
  dir.write("big.hxp", script);
  TerminalSession session({.arguments = {"apply", "big.hxp"},
                           .environment = {"HXP_PROGRESS_DELAY=0"},
                           .on_terminal = true,
                           .cwd = dir.path(),
                           .hxp = true});
  ASSERT_TRUE(session.shows_somewhere("reading", 60s)) << session.output();
  session.type("\x03");
  ASSERT_TRUE(session.ends_within(60s));
  std::vector<std::string> names;
  for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(dir.path()))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.bin", "big.hxp"}));
  std::string bytes = dir.read("a.bin");
  EXPECT_TRUE(bytes == std::string(size, '\0') || bytes == std::string(size, '\1'));
  RunOptions options;
  options.cwd = dir.path();
  RunResult check = run_hxp({"check", "big.hxp"}, options);
  EXPECT_NE(check.exit_code, 2) << check.err;
}

TEST_F(WindowsConsoleUnderWine, HxpShowsUtf8NamesAsTheyReadOnAJapaneseConsole) {
  // The names of a script with the mark are UTF-8, whose bytes a console of
  // code page 932 would show as other characters (陦ｨ for 表): the list on
  // standard output and the messages on standard error show them as they
  // read.
  locale_t japanese = newlocale(LC_ALL_MASK, "ja_JP.UTF-8", nullptr);
  if (!japanese) GTEST_SKIP() << "no ja_JP.UTF-8 locale for Wine (see LOCPATH in tests/wine.sh)";
  freelocale(japanese);
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "表");
  dir.write("表/x.bin", "abc");
  const std::string mark = "\xEF\xBB\xBF";
  dir.write("fix.hxp", mark + "FILE = 表\\x.bin\r\nCHANGE 0 61 41\r\n");
  dir.write("missing.hxp", mark + "FILE = 表\\y.bin\r\nCHANGE 0 61 41\r\n");
  for (const char* script : {"fix.hxp", "missing.hxp"}) {
    TerminalSession session({.arguments = {"check", "--list", script},
                             .environment = locale({"LC_ALL=ja_JP.UTF-8"}),
                             .on_terminal = true,
                             .cwd = dir.path(),
                             .hxp = true});
    const std::string name = script == std::string("fix.hxp") ? "表\\x.bin" : "表\\y.bin";
    EXPECT_TRUE(session.shows_somewhere(name, 30s)) << session.output();
    ASSERT_TRUE(session.ends_within(10s));
    EXPECT_EQ(session.output().find("陦"), std::string::npos) << session.output();
  }
}

}  // namespace
}  // namespace hexpoke::testing
