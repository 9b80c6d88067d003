// A script run killed at a random moment (SIGKILL, which no program can
// catch): every byte is either its old or its new value, and the next run of
// the script finishes the job from the journal the killed one left; no other
// file appears beside the targets.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <random>
#include <set>
#include <thread>

#include "support/pause.h"
#include "support/program.h"
#include "support/temp_dir.h"

namespace hexpoke::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// a.bin holds kChanges bytes and every one of them is changed by a CHANGE
// line to its complement; b.bin starts empty and grows by one byte with each
// address line. The lines of the two files alternate.
constexpr int kChanges = 2000;

struct Change {
  bool grows;  // an address line of b.bin, else a CHANGE line of a.bin
  int address;
  char old_value, new_value;
};

std::vector<Change> the_changes() {
  std::vector<Change> changes;
  for (int i = 0; i < kChanges; ++i) {
    char old_value = static_cast<char>(i & 0xFF);
    changes.push_back({false, i, old_value, static_cast<char>(~old_value)});
    changes.push_back({true, i, 0, static_cast<char>(0x80 | (i & 0x7F))});
  }
  return changes;
}

std::string script_of(const std::vector<Change>& changes) {
  std::string script;
  char line[64];
  for (const Change& c : changes) {
    if (c.grows)
      std::snprintf(line, sizeof line, "FILE=b.bin\n%X %02X\n", c.address, c.new_value & 0xFF);
    else
      std::snprintf(line, sizeof line, "FILE=a.bin\nCHANGE %X %02X %02X\n", c.address, c.old_value & 0xFF,
                    c.new_value & 0xFF);
    script += line;
  }
  return script;
}

// How many changes the files show; fails the test when a byte is neither
// its old nor its new value.
std::size_t changes_made(const TempDir& dir, const std::vector<Change>& changes) {
  const std::string a = dir.read("a.bin"), b = dir.read("b.bin");
  EXPECT_EQ(a.size(), static_cast<std::size_t>(kChanges)) << "a.bin changed its size";
  std::size_t made = 0;
  for (const Change& c : changes) {
    const std::size_t at = static_cast<std::size_t>(c.address);
    if (c.grows) {
      if (at >= b.size()) continue;
      EXPECT_EQ(b[at], c.new_value) << "b.bin at " << at;
    } else if (a[at] != c.new_value) {
      EXPECT_EQ(a[at], c.old_value) << "a.bin at " << at;
      continue;
    }
    ++made;
  }
  return made;
}

std::set<std::string> names_in(const TempDir& dir) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir.path()))
    names.insert(entry.path().filename().string());
  return names;
}

TEST(InterruptedRun, AKilledScriptRunLeavesWholeBytesAndNoOtherFiles) {
  if (std::string why = PausePoint::unavailable(); !why.empty()) GTEST_SKIP() << why;
  const std::vector<Change> changes = the_changes();
  const std::string script = script_of(changes);
  TempDir dir;
  auto prepare_files = [&] {
    dir.write("a.bin", counting_bytes(kChanges));
    dir.write("b.bin", "");
    dir.write("fix.hxp", script);
  };
  RunOptions options;
  options.cwd = dir.path();

  // The whole run once, from the moment it opens the script, to learn how
  // long it lasts here.
  prepare_files();
  Clock::time_point apply_start;
  Clock::duration apply_time;
  {
    PausePoint at_start("fix.hxp", 1, {}, [&](pid_t) { apply_start = Clock::now(); });
    at_start.prepare(options);
    RunResult whole = run_hexpoke({"fix.hxp"}, options);
    apply_time = Clock::now() - apply_start;
    ASSERT_EQ(whole.exit_code, 0);
    ASSERT_EQ(changes_made(dir, changes), changes.size());
  }

  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  std::uniform_int_distribution<long> moment(0, std::chrono::duration_cast<std::chrono::microseconds>(apply_time).count());
  std::cout << "run of " << changes.size() << " changes: "
            << std::chrono::duration_cast<std::chrono::milliseconds>(apply_time).count() << " ms; seed " << seed << "\n";
  const std::set<std::string> expected_names{"a.bin", "b.bin", "fix.hxp"};
  int killed_half_way = 0;
  for (int trial = 0; trial < 12; ++trial) {
    prepare_files();
    // The first trial kills the program as it opens the script.
    const std::chrono::microseconds delay(trial == 0 ? -1 : moment(random));
    SCOPED_TRACE("seed " + std::to_string(seed) + ", kill after " + std::to_string(delay.count()) + " us");
    PausePoint at_start(
        "fix.hxp", 1,
        [&](pid_t program) {
          if (delay.count() < 0) kill(program, SIGKILL);
        },
        [&](pid_t program) {
          if (delay.count() < 0) return;
          std::this_thread::sleep_for(delay);
          kill(program, SIGKILL);
        });
    RunOptions held = options;
    at_start.prepare(held);
    RunResult result = run_hexpoke({"fix.hxp"}, held);
    EXPECT_FALSE(result.timed_out);
    // A sanitizer's report ends the run before the kill comes. (A kill that
    // lands in the leak check at exit makes that check complain: not ours.)
    if (result.signal != SIGKILL) {
      EXPECT_EQ(result.err, "");
    }
    std::size_t made = changes_made(dir, changes);
    if (trial == 0) {
      EXPECT_EQ(made, 0u);
    }
    if (result.signal == SIGKILL && made > 0 && made < changes.size()) ++killed_half_way;
    std::cout << "  killed after " << delay.count() << " us: " << made << " of " << changes.size()
              << " changes made" << (result.signal == SIGKILL ? "" : " (the run had ended)") << "\n";
    // Run again, it makes the rest, whatever moment the kill came at.
    RunResult again = run_hexpoke({"fix.hxp"}, options);
    EXPECT_EQ(again.exit_code, 0);
    EXPECT_EQ(changes_made(dir, changes), changes.size());
    EXPECT_EQ(names_in(dir), expected_names);
  }
  std::cout << killed_half_way << " of 11 runs killed half-way through the writes\n";
}

}  // namespace
}  // namespace hexpoke::testing
