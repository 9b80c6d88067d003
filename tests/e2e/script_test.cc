// Patch scripts run through the program: the validate pass with its reports,
// the apply pass, and what the target files hold afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "e2e/messages.h"
#include "support/program.h"
#include "support/read_only.h"
#include "support/temp_dir.h"

namespace hexpoke::testing {
namespace {

namespace fs = std::filesystem;

class ScriptRun : public ::testing::Test {
 protected:
  // a.bin: 200 hex bytes counting up from 00, so the byte at 100 hex is 00.
  void SetUp() override { dir.write("a.bin", counting_bytes(0x200)); }

  // Writes the script as fix.hxp and runs it by its bare name from the
  // scratch directory; the status must be 0 and standard error empty.
  std::string run_script(const std::string& text, RunOptions options = {}) {
    dir.write("fix.hxp", text);
    return run({"fix.hxp"}, options);
  }

  std::string run(const std::vector<std::string>& arguments, RunOptions options = {}) {
    if (options.cwd.empty()) options.cwd = dir.path();
    return run_checked(arguments, options);
  }

  // a.bin as it started, with some bytes changed.
  static std::string a_bin_with(std::initializer_list<std::pair<int, char>> changes) {
    std::string bytes = counting_bytes(0x200);
    for (auto [at, value] : changes) bytes[at] = value;
    return bytes;
  }

  TempDir dir;
};

TEST_F(ScriptRun, ACleanScriptIsApplied) {
  EXPECT_EQ(run_script("FILE=a.bin\nCHANGE 100 00 FF\n"), white(kDone) + prompt());
  EXPECT_EQ(dir.read("a.bin"), a_bin_with({{0x100, '\xFF'}}));
}

TEST_F(ScriptRun, AFaultyLineRejectsTheWholeScript) {
  EXPECT_EQ(run_script("FILE=a.bin\nCHANGE 100 00 FF\nCHANGE 300 00 FF\n"),
            red(kAddressOutOfFile, 3) + green(kNothingRewritten) + prompt());
  EXPECT_EQ(dir.read("a.bin"), counting_bytes(0x200));
}

TEST_F(ScriptRun, EveryFaultIsReportedInFileOrderWithItsLineNumber) {
  const std::string script =
      "# every line counts, blank and comment lines too\n"
      "\n"
      "CHANGE 100 00 FF\n"          // 3: no FILE yet
      "FILE=a.bin\n"
      "CHANGE 10 10 EE\n"           // good, but not written
      "CHANGE 100 01 FF\n"          // 6
      "CHECK maybe\n"               // 7
      "HELLO FF\n"                  // 8
      "CHANGE 100\n"                // 9
      "PATH C:\\nowhere\n"          // 10: no "="
      "100 FF 00 11\n"              // 11
      "CHANGE XYZ 00\n"             // 12
      "CHANGE 1 0G 00\n"            // 13
      "CHANGE 1 01 100\n"           // 14
      + std::string(512, '#') + "\n"  // 15: too long
      "CHANGE 1 01 02";             // last line, no line feed: good
  EXPECT_EQ(run_script(script),
            red(kFileNotFound, 3) + red(kOldValueMismatch, 6) + red(kBadCheck, 7) +
                red(kUndefinedCommand, 8) + red(kBadArgCount, 9) + red(kSyntax, 10) +
                red(kBadArgCount, 11) + red(kBadAddress, 12) + red(kBadOldValue, 13) +
                red(kBadNewValue, 14) + red(kSyntax, 15) + green(kNothingRewritten) + prompt());
  EXPECT_EQ(dir.read("a.bin"), counting_bytes(0x200));
}

TEST_F(ScriptRun, TwoChangesOfTheSameByte) {
  struct {
    const char* script;
    std::string output;
    char byte;
  } const cases[] = {
      {"CHANGE 100 00 11\nCHANGE 100 00 22\n", red(kAbnormalEnd), 0x11},
      {"CHANGE 100 00 11\nCHANGE 100 11 22\n", red(kOldValueMismatch, 3) + green(kNothingRewritten), 0x00},
      {"CHANGE 100 11\nCHANGE 100 22\n", white(kDone), 0x22},
      {"CHECK OFF\nCHANGE 100 00 11\nCHANGE 100 00 22\n", white(kDone), 0x22},
  };
  for (const auto& c : cases) {
    SetUp();
    EXPECT_EQ(run_script(std::string("FILE=a.bin\n") + c.script), c.output + prompt()) << c.script;
    EXPECT_EQ(dir.read("a.bin"), a_bin_with({{0x100, c.byte}})) << c.script;
  }
}

TEST_F(ScriptRun, AReadOnlyTargetFailsOnlyItsOwnWrites) {
  dir.write("ro.bin", "ro");
  ReadOnlyFile read_only(dir.file("ro.bin"));
  if (!read_only.unavailable().empty()) GTEST_SKIP() << read_only.unavailable();
  RunOptions options;
  options.unprivileged = read_only.needs_unprivileged_run();
  chmod(dir.file("a.bin").c_str(), 0666);
  EXPECT_EQ(run_script("FILE=a.bin\nCHANGE 1 01 AA\nFILE=ro.bin\nCHANGE 0 72 52\n1 6F 4F\n"
                       "FILE=a.bin\nCHANGE 2 02 BB\n",
                       options),
            red(kCannotOpenTarget) + red(kCannotOpenTarget) + red(kAbnormalEnd) + prompt());
  EXPECT_EQ(dir.read("a.bin"), a_bin_with({{1, '\xAA'}, {2, '\xBB'}}));
  EXPECT_EQ(dir.read("ro.bin"), "ro");
}

TEST_F(ScriptRun, TheApplyPassStartsFromTheSameContext) {
  // Without the reset the apply pass would begin in sub with b.bin and the
  // comparison off, and line 2 would land in the wrong file.
  fs::create_directory(dir.file("sub"));
  dir.write("sub/b.bin", "bbbb");
  EXPECT_EQ(run_script("FILE=a.bin\nCHANGE 1 01 AA\nCHECK OFF\nPATH=sub\nFILE=b.bin\nCHANGE 0 FF BB\n"),
            white(kDone) + prompt());
  EXPECT_EQ(dir.read("a.bin"), a_bin_with({{1, '\xAA'}}));
  EXPECT_EQ(dir.read("sub/b.bin"), "\xBB" "bbb");
}

TEST_F(ScriptRun, LineEndsAndTheEndOfTheText) {
  const std::string l511 = "#" + std::string(510, '-');
  struct {
    const char* name;
    std::string script;
    std::string output;
    std::string a_bin;
  } const cases[] = {
      {"CR LF", "FILE=a.bin\r\nCHANGE 1 01 AA\r\n", white(kDone), a_bin_with({{1, '\xAA'}})},
      // A carriage return that more of the line follows was meant as a line
      // end (old Mac line ends): read as one, the lines around it would be
      // lost, most often in a comment.
      {"a carriage return inside a line", "FILE=a.b\rin\nCHANGE 1 0\r1 AA",
       red(kSyntax, 1) + red(kSyntax, 2) + green(kNothingRewritten), counting_bytes(0x200)},
      {"carriage returns alone end the lines", "# fix\rFILE=a.bin\rCHANGE 1 01 AA\r",
       red(kSyntax, 1) + green(kNothingRewritten), counting_bytes(0x200)},
      {"CR CR LF", "FILE=a.bin\r\r\nCHANGE 1 01 AA\r\r\n", white(kDone), a_bin_with({{1, '\xAA'}})},
      {"1A ends the script", "FILE=a.bin\nCHANGE 1 01 AA\x1a\nCHANGE 2 02 BB\nbroken\n", white(kDone),
       a_bin_with({{1, '\xAA'}})},
      {"a line of 511 characters", "FILE=a.bin\n" + l511 + "\nCHANGE 1 01 AA\n", white(kDone),
       a_bin_with({{1, '\xAA'}})},
      {"511 characters in the last line", "FILE=a.bin\n" + l511, white(kDone), counting_bytes(0x200)},
      {"a line of 512 characters", "FILE=a.bin\n" + l511 + "-\nCHANGE 1 01 AA\n",
       red(kSyntax, 2) + green(kNothingRewritten), counting_bytes(0x200)},
      {"empty", "", white(kDone), counting_bytes(0x200)},
      {"comments only", "# one\n\n  # two\n", white(kDone), counting_bytes(0x200)},
      {"an address line past the end extends the file", "FILE=a.bin\n204 AB\n", white(kDone),
       counting_bytes(0x200) + std::string("\0\0\0\0\xAB", 5)},
      // A UTF-8 byte-order mark, as Windows editors write it, is skipped at
      // the start of the script, and only there.
      {"a byte-order mark", "\xEF\xBB\xBF" "FILE=a.bin\r\nCHANGE 1 01 AA\r\n", white(kDone),
       a_bin_with({{1, '\xAA'}})},
      {"a byte-order mark before a faulty first line", "\xEF\xBB\xBF" "CHANGE 1 01 AA\n",
       red(kFileNotFound, 1) + green(kNothingRewritten), counting_bytes(0x200)},
      {"a byte-order mark alone", "\xEF\xBB\xBF", white(kDone), counting_bytes(0x200)},
      {"a byte-order mark in the second line", "FILE=a.bin\n\xEF\xBB\xBF" "CHANGE 1 01 AA\n",
       red(kUndefinedCommand, 2) + green(kNothingRewritten), counting_bytes(0x200)},
  };
  for (const auto& c : cases) {
    SetUp();
    EXPECT_EQ(run_script(c.script), c.output + prompt()) << c.name;
    EXPECT_EQ(dir.read("a.bin"), c.a_bin) << c.name;
  }
}

TEST_F(ScriptRun, APathLineNamesAnAbsoluteDirectory) {
  TempDir elsewhere;
  elsewhere.write("b.bin", "bb");
  EXPECT_EQ(run_script("PATH=" + path_for_program(elsewhere.path()) + "\nFILE=b.bin\nCHANGE 1 62 42\n"),
            white(kDone) + prompt());
  EXPECT_EQ(elsewhere.read("b.bin"), "bB");
}

TEST_F(ScriptRun, AScriptThatCannotBeReadChangesNothing) {
  fs::create_directory(dir.file("sub.hxp"));
  for (std::string script : {"missing.hxp", "sub.hxp"}) {
    EXPECT_EQ(run({script}), red(kScriptNotFound) + prompt()) << script;
  }
}

TEST_F(ScriptRun, AScriptThatOpensButCannotBeReadIsNotRun) {
  if (testing_windows_program()) GTEST_SKIP() << "/proc/self/mem exists only on Linux";
  EXPECT_EQ(run({"/proc/self/mem"}), red(kScriptNotFound) + prompt());
}

TEST_F(ScriptRun, AWriteThatFailsIsNeverReportedAsDone) {
  if (testing_windows_program()) GTEST_SKIP() << "/dev/full exists only on Linux";
  EXPECT_EQ(run_script("PATH=/dev\nFILE=full\n0 FF\n"),
            red(kCannotWriteTarget) + red(kAbnormalEnd) + prompt());
}

}  // namespace
}  // namespace hexpoke::testing
