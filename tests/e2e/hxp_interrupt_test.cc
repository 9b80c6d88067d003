// hxp diff -o ended from outside while it writes: the script's temporary
// file goes with the process, and an older script stays as it was.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>

#include "support/pause.h"
#include "support/program.h"
#include "support/temp_dir.h"

namespace hexpoke::testing {
namespace {

namespace fs = std::filesystem;

std::size_t entries_in(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(HxpDiffInterrupted, NoTemporaryFileOutlivesASignalThatEndsTheRun) {
  if (std::string why = PausePoint::unavailable(); !why.empty()) GTEST_SKIP() << why;
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
    SCOPED_TRACE(signal_number);
    TempDir dir;
    // 1.bin has enough changes that part of the script is written when hxp
    // opens 2.bin, where it is held and ended. The script being written has
    // no name yet, so even SIGKILL leaves nothing behind.
    fs::create_directories(dir.path() / "a");
    fs::create_directories(dir.path() / "b");
    dir.write("a/1.bin", std::string(100000, 'a'));
    dir.write("b/1.bin", std::string(100000, 'b'));
    dir.write("a/2.bin", "a");
    dir.write("b/2.bin", "b");
    dir.write("fix.hxp", "older");
    std::size_t held_entries = 0;
    PausePoint pause("2.bin", 1, [&](pid_t program) {
      held_entries = entries_in(dir.path());
      kill(program, signal_number);
    });
    RunOptions options;
    options.cwd = dir.path();
    pause.prepare(options);
    RunResult diff = run_hxp({"diff", "a", "b", "-o", "fix.hxp"}, options);
    ASSERT_TRUE(pause.reached());
    EXPECT_EQ(held_entries, 3u) << "the script being written has no name";
    EXPECT_EQ(diff.signal, signal_number);
    EXPECT_EQ(dir.read("fix.hxp"), "older");
    EXPECT_EQ(entries_in(dir.path()), 3u) << "no temporary file is left";
  }
}

}  // namespace
}  // namespace hexpoke::testing
