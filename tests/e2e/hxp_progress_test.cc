// hxp's progress line on a person's terminal, and nothing of it anywhere
// else. HXP_PROGRESS_DELAY=0 shows the line from the first block on, so that
// a diff of sparse files that takes a fraction of a second shows it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/program.h"
#include "support/temp_dir.h"
#include "support/terminal_session.h"

namespace hexpoke::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::uintmax_t MiB = 1024 * 1024;
const std::string kAtOnce = "HXP_PROGRESS_DELAY=0";

// A file of zeros that takes no room on the disk, with `last` as its last
// byte.
void sparse_file(const TempDir& dir, const std::string& name, std::uintmax_t size, char last) {
  dir.write(name, "");
  fs::resize_file(dir.path() / name, size);
  std::fstream file(dir.path() / name, std::ios::binary | std::ios::in | std::ios::out);
  file.seekp(static_cast<std::streamoff>(size - 1));
  file.put(last);
}

// What the terminal's current line shows once the output is written: "\r"
// goes back to its start, characters are written over it, "\n" starts the
// next line. Blanks at its end are not seen.
std::string current_line(std::string_view output) {
  std::string line;
  std::size_t cursor = 0;
  for (char c : output) {
    if (c == '\n') line.clear();
    if (c == '\n' || c == '\r') {
      cursor = 0;
      continue;
    }
    if (cursor == line.size()) line += ' ';
    line[cursor++] = c;
  }
  return line.substr(0, line.find_last_not_of(' ') + 1);
}

// The lines that were drawn, one per "\r", blank ones left out.
std::vector<std::string> drawn_lines(const std::string& output) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < output.size();) {
    std::size_t end = std::min(output.find('\r', start + 1), output.size());
    std::string line = output.substr(start + 1, end - start - 1);
    if (line.find_first_not_of(' ') != std::string::npos) lines.push_back(line);
    start = end;
  }
  return lines;
}

class HxpProgress : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testing_windows_program()) GTEST_SKIP() << "a POSIX terminal";
    sparse_file(dir, "a.bin", 64 * MiB, '\0');
    sparse_file(dir, "b.bin", 64 * MiB, 'x');
  }
  TerminalOptions on_terminal(std::vector<std::string> arguments, std::vector<std::string> environment) {
    return {.arguments = std::move(arguments),
            .environment = std::move(environment),
            .on_terminal = true,
            .cwd = dir.path(),
            .hxp = true};
  }

  TempDir dir;
};

TEST_F(HxpProgress, ADiffShowsItWithinTheTerminalsWidthAndClearsItAtTheEnd) {
  for (unsigned short columns : {0, 25}) {
    SCOPED_TRACE(columns);
    TerminalOptions options = on_terminal({"diff", "a.bin", "b.bin", "-o", "patch.hxp"}, {kAtOnce});
    options.columns = columns;
    TerminalSession session(options);
    ASSERT_TRUE(session.ends_within(30s));
    EXPECT_TRUE(session.exited_normally_with_0());
    const std::string& output = session.output_after(200ms);
    std::vector<std::string> lines = drawn_lines(output);
    ASSERT_FALSE(lines.empty()) << output;
    // Both files are read in blocks of 256 KiB: the first draw follows the
    // first block of each.
    EXPECT_EQ(lines.front(), columns ? "512 KiB of 128 MiB (0%)" : "diff: 512 KiB of 128 MiB (0%)");
    for (const std::string& line : lines) EXPECT_LE(line.size(), columns ? columns - 1u : 79u) << line;
    EXPECT_EQ(current_line(output), "") << "the prompt that follows starts a clean line";
    EXPECT_NE(dir.read("patch.hxp").find("CHANGE 03FFFFFF 00 78"), std::string::npos);
  }
}

TEST_F(HxpProgress, NotForAQuickRunNorWithQuietNorWhileTheScriptGoesToTheTerminal) {
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
  } cases[] = {
      {"the usual delay", {"diff", "a.bin", "b.bin", "-o", "patch.hxp"}, {"HXP_PROGRESS_DELAY"}},
      {"--quiet", {"diff", "a.bin", "b.bin", "-o", "patch.hxp", "--quiet"}, {kAtOnce}},
      {"-q", {"diff", "-q", "a.bin", "b.bin", "-o", "patch.hxp"}, {kAtOnce}},
      {"the script on the terminal", {"diff", "a.bin", "b.bin"}, {kAtOnce}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalSession session(on_terminal(c.arguments, c.environment));
    ASSERT_TRUE(session.ends_within(30s));
    EXPECT_TRUE(session.exited_normally_with_0());
    const std::string& output = session.output_after(200ms);
    EXPECT_EQ(output.find("\rdiff: "), std::string::npos) << output;
    EXPECT_EQ(output.find("MiB"), std::string::npos) << output;
  }
}

TEST_F(HxpProgress, AMessageStartsOnALineOfItsOwn) {
  // Large enough to be read for a while: the modified file is cut short
  // while the line is drawn.
  sparse_file(dir, "a.bin", 1024 * MiB, '\0');
  sparse_file(dir, "b.bin", 1024 * MiB, 'x');
  TerminalSession session(on_terminal({"diff", "a.bin", "b.bin", "-o", "patch.hxp"}, {kAtOnce}));
  ASSERT_TRUE(session.shows_somewhere("\rdiff: ", 10s)) << session.output();
  fs::resize_file(dir.path() / "b.bin", 0);
  ASSERT_TRUE(session.ends_within(30s));
  const std::string& output = session.output_after(200ms);
  std::size_t message = output.find("hxp: ");
  ASSERT_NE(message, std::string::npos) << output;
  EXPECT_EQ(current_line(output.substr(0, message)), "") << output;
  EXPECT_EQ(current_line(output), "") << output;
  EXPECT_FALSE(fs::exists(dir.path() / "patch.hxp"));
}

TEST(HxpProgressInAPipe, NothingIsWritten) {
  TempDir dir;
  dir.write("a.bin", std::string(1000000, 'a'));
  dir.write("b.bin", std::string(999999, 'a') + 'b');
  RunOptions options;
  options.cwd = dir.path();
  options.environment = {kAtOnce};
  RunResult diff = run_hxp({"diff", "a.bin", "b.bin", "-o", "patch.hxp"}, options);
  EXPECT_EQ(diff.exit_code, 0);
  EXPECT_EQ(diff.err, "");
  EXPECT_EQ(diff.out, "");
}

}  // namespace
}  // namespace hexpoke::testing
