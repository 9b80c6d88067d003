// hxp apply killed at random moments (the test's timeout ends it with
// SIGKILL), on Linux and on the Windows program under Wine: whatever the
// moment, once hxp recover has run, the files are either all the original or
// all the modified ones, never a mixture, also when the files have names
// that only a UTF-8 script can hold.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>

#include "support/program.h"
#include "support/temp_dir.h"

namespace hexpoke::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFiles = 4;
constexpr std::size_t kFileSize = std::size_t{3} << 20;

std::map<std::string, std::string> targets_in(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir))
    if (entry.path().extension() == ".bin") files[entry.path().filename().string()] = TempDir::read_path(entry.path());
  return files;
}

class HxpKill : public ::testing::Test {
 protected:
  // Four files, original and modified: every 61st byte differs.
  void make_files(const std::string& prefix) {
    fs::create_directories(dir.path() / "original");
    fs::create_directories(dir.path() / "modified");
    for (int file = 0; file < kFiles; ++file) {
      std::string name = prefix + std::to_string(file) + ".bin";
      std::string bytes = counting_bytes(kFileSize);
      original[name] = bytes;
      for (std::size_t at = static_cast<std::size_t>(file); at < bytes.size(); at += 61)
        bytes[at] = static_cast<char>(~bytes[at]);
      modified[name] = bytes;
      dir.write("original/" + name, original[name]);
      dir.write("modified/" + name, bytes);
    }
  }

  // Applies patch.hxp to fresh copies of the original files, killed at
  // random moments, and recovers each.
  void kill_and_recover() {
    RunOptions in_copy;
    in_copy.cwd = dir.path() / "copy";
    auto lay_out_copy = [&] {
      fs::remove_all(dir.path() / "copy");
      fs::create_directories(dir.path() / "copy");
      for (const auto& [name, bytes] : original) dir.write("copy/" + name, bytes);
      fs::copy_file(dir.path() / "patch.hxp", dir.path() / "copy" / "patch.hxp");
    };

    // The whole apply once, to learn how long it takes here.
    lay_out_copy();
    Clock::time_point start = Clock::now();
    RunResult whole = run_hxp({"apply", "patch.hxp"}, in_copy);
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    ASSERT_EQ(whole.exit_code, 0) << whole.err;
    ASSERT_EQ(targets_in(dir.path() / "copy"), modified);

    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    std::uniform_int_distribution<long> moment(1, took.count());
    int recovered = 0, whole_runs = 0;
    for (int trial = 0; trial < 8; ++trial) {
      lay_out_copy();
      RunOptions killed = in_copy;
      killed.timeout = std::chrono::milliseconds(moment(random));
      SCOPED_TRACE("seed " + std::to_string(seed) + ", killed after " + std::to_string(killed.timeout.count()) + " ms");
      RunResult apply = run_hxp({"apply", "patch.hxp"}, killed);
      RunResult recover = run_hxp({"recover", "patch.hxp"}, in_copy);
      EXPECT_EQ(recover.exit_code, 0) << recover.err;
      std::map<std::string, std::string> now = targets_in(dir.path() / "copy");
      if (apply.timed_out) {
        EXPECT_TRUE(now == original || now == modified) << "a mixture of original and modified files";
        recovered += now == original;
        whole_runs += now == modified;
      } else {
        EXPECT_EQ(apply.exit_code, 0) << apply.err;
        EXPECT_EQ(now, modified);
      }
      EXPECT_FALSE(fs::exists(dir.path() / "copy" / "patch.hxp-journal"));
    }
    std::cout << "apply of " << kFiles << " files in " << took.count() << " ms; seed " << seed << ": " << recovered
              << " killed runs recovered to the original, " << whole_runs << " had ended\n";
  }

  TempDir dir;
  std::map<std::string, std::string> original, modified;
};

TEST_F(HxpKill, AKilledApplyIsAllOrNothingOnceRecovered) {
  make_files("f");
  RunOptions in_dir;
  in_dir.cwd = dir.path();
  RunResult diff = run_hxp({"diff", "original", "modified", "-o", "patch.hxp"}, in_dir);
  ASSERT_EQ(diff.exit_code, 0) << diff.err;
  kill_and_recover();
}

TEST_F(HxpKill, AKilledApplyOfAScriptWithUtf8NamesIsRecovered) {
  // Recover reads only the journal: it must open the files by their UTF-8
  // names, which on Windows no code page may hold.
  make_files("データ");
  std::string script = "\xEF\xBB\xBF";
  char line[32];
  for (const auto& [name, bytes] : original) {
    script += "FILE = " + name + "\r\n";
    for (std::size_t at = 0; at < bytes.size(); ++at) {
      if (bytes[at] == modified[name][at]) continue;
      std::snprintf(line, sizeof line, "CHANGE %08zX %02X %02X\r\n", at, static_cast<unsigned char>(bytes[at]),
                    static_cast<unsigned char>(modified[name][at]));
      script += line;
    }
  }
  dir.write("patch.hxp", script);
  kill_and_recover();
}

}  // namespace
}  // namespace hexpoke::testing
