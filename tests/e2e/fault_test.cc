// Faults in the world around the program, tried through the real program:
// targets and scripts that are not what they should be, from the start or
// from the moment between the two passes of a script, writes that fail, and a
// file size limit. Each case checks the exact report and every file's bytes
// afterwards: nothing is lost, and a failure is never reported as success.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "e2e/messages.h"
#include "support/pause.h"
#include "support/program.h"
#include "support/temp_dir.h"

namespace hexpoke::testing {
namespace {

namespace fs = std::filesystem;

// What stands at a path: a plain file as its bytes, anything else by kind.
std::string state_of(const TempDir& dir, const std::string& name) {
  fs::file_status status = fs::symlink_status(dir.file(name));
  switch (status.type()) {
    case fs::file_type::not_found: return "<missing>";
    case fs::file_type::directory: return "<directory>";
    case fs::file_type::fifo: return "<fifo>";
    case fs::file_type::regular: break;
    default: return "<other>";
  }
  chmod(dir.file(name).c_str(), 0666);  // readable again for the test itself
  return dir.read(name);
}

std::string with_byte(std::string bytes, std::size_t at, char value) {
  bytes[at] = value;
  return bytes;
}

class Fault : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() == 0) {
      if (std::string why = unprivileged_run_unavailable(); !why.empty()) GTEST_SKIP() << why;
    }
    dir.write("a.bin", original);
    dir.write("b.bin", original);
    // What a run that ended abnormally left for the next case to find.
    fs::remove(dir.file("fix.hxp-journal"));
    // The program may run as nobody (to be kept out of an unreadable file).
    chmod(dir.file("a.bin").c_str(), 0666);
    chmod(dir.file("b.bin").c_str(), 0666);
  }

  // Runs the program in the scratch directory. As root it runs as nobody, so
  // that a file without read permission is unreadable for it too.
  std::string run(const std::vector<std::string>& arguments, RunOptions options = {}) {
    return run_checked(arguments, in_dir(options));
  }
  RunOptions in_dir(RunOptions options = {}) const {
    options.cwd = dir.path();
    options.unprivileged = geteuid() == 0;
    return options;
  }

  TempDir dir;
  const std::string original = counting_bytes(0x20);
};

TEST_F(Fault, TargetsAndScriptsThatAreNoPlainFiles) {
  if (testing_windows_program()) GTEST_SKIP() << "FIFOs and /dev/full exist only on Linux";
  fs::create_directory(dir.file("sub"));
  ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0666), 0);
  dir.write("locked.hxp", "FILE=a.bin\nCHANGE 1 01 AA\n");
  chmod(dir.file("locked.hxp").c_str(), 0);
  dir.write("locked.bin", "x");
  chmod(dir.file("locked.bin").c_str(), 0);
  struct {
    const char* name;
    std::vector<std::string> arguments;
    std::string script;
    std::string output;
    std::string a_bin;
  } const cases[] = {
      {"a directory as target", {"fix.hxp"}, "FILE=sub\nCHANGE 0 41\n0 41\n",
       red(kFileNotFound, 2) + red(kFileNotFound, 3) + green(kNothingRewritten) + prompt(), original},
      {"a FIFO as target: no wait", {"fix.hxp"}, "FILE=pipe\nCHANGE 0 41\n0 41\n",
       red(kFileNotFound, 2) + red(kFileNotFound, 3) + green(kNothingRewritten) + prompt(), original},
      {"a target that cannot be read", {"fix.hxp"}, "FILE=a.bin\nCHANGE 1 01 AA\nFILE=locked.bin\nCHANGE 0 78 41\n",
       red(kFileNotFound, 4) + green(kNothingRewritten) + prompt(), original},
      // /dev/full has no size: no change inside it passes, and a write past
      // its end is tried and fails; the lines before it stay applied.
      {"/dev/full, mode 3", {"/dev/full", "0", "41"}, "", red(kAddressOutOfFile), original},
      {"/dev/full, mode 2", {"/dev/full", "0", "00", "41"}, "", red(kAddressOutOfFile), original},
      {"/dev/full, CHANGE", {"fix.hxp"}, "PATH=/dev\nFILE=full\nCHANGE 0 41\n",
       red(kAddressOutOfFile, 3) + green(kNothingRewritten) + prompt(), original},
      {"/dev/full, address line with its old value", {"fix.hxp"},
       "FILE=a.bin\nCHANGE 1 01 AA\nPATH=/dev\nFILE=full\n0 00 41\n",
       red(kCannotWriteTarget) + red(kAbnormalEnd) + prompt(), with_byte(original, 1, '\xAA')},
      // A device is read again before each line: a byte that two lines
      // change is written twice, and each write that fails is told.
      {"/dev/full, one byte twice", {"fix.hxp"}, "PATH=/dev\nFILE=full\n0 00 41\n0 00 42\n",
       red(kCannotWriteTarget) + red(kCannotWriteTarget) + red(kAbnormalEnd) + prompt(), original},
      {"/dev/zero, which keeps nothing, one byte twice", {"fix.hxp"},
       "FILE=a.bin\nCHANGE 1 01 AA\nPATH=/dev\nFILE=zero\n0 00 41\n0 00 42\n", white(kDone) + prompt(),
       with_byte(original, 1, '\xAA')},
      // A device has no end to hash to: it is not the original a fingerprint
      // names, and the run does not read /dev/zero for ever.
      {"a fingerprint of /dev/zero", {"fix.hxp"},
       "PATH=/dev\nFILE=zero\n# hxp fingerprint: 4 bytes xxh3-128:0d6f96f996e8fba2582f5c4cfde3cb0e, becomes 4 bytes "
       "xxh3-128:7725a1e752d1b442a6e18f3275747336\n",
       red(kOldValueMismatch, 3) + green(kNothingRewritten) + prompt(), original},
      {"an unreadable script", {"locked.hxp"}, "", red(kScriptNotFound) + prompt(), original},
      {"a FIFO as script: no wait", {"pipe"}, "", red(kScriptNotFound) + prompt(), original},
  };
  for (const auto& c : cases) {
    SetUp();
    if (!c.script.empty()) dir.write("fix.hxp", c.script);
    EXPECT_EQ(run(c.arguments), c.output) << c.name;
    EXPECT_EQ(state_of(dir, "a.bin"), c.a_bin) << c.name;
  }
}

// A file size limit (ulimit -f) for the programs started while it lasts.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limited = saved_;
    limited.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }

 private:
  rlimit saved_;
};

TEST_F(Fault, AWriteBeyondTheFileSizeLimitIsAFailedWrite) {
  // It must not end the program half-way through the apply pass.
  if (testing_windows_program()) GTEST_SKIP() << "a POSIX file size limit";
  dir.write("fix.hxp", "FILE=a.bin\nFFFF 41\nCHANGE 1 01 AA\n");
  std::string output;
  {
    FileSizeLimit limit(1024);
    output = run({"fix.hxp"});
  }
  EXPECT_EQ(output, red(kCannotWriteTarget) + red(kAbnormalEnd) + prompt());
  EXPECT_EQ(state_of(dir, "a.bin"), with_byte(original, 1, '\xAA'));
  // The run ended abnormally: its journal stays, and the next run, without
  // the limit, puts a.bin back and applies the script whole.
  EXPECT_TRUE(fs::exists(dir.file("fix.hxp-journal")));
  RunResult again = run_hexpoke({"fix.hxp"}, in_dir());
  EXPECT_EQ(again.out, white(kDone) + prompt());
  EXPECT_NE(again.err.find("every file is back as it was"), std::string::npos) << again.err;
  std::string whole = with_byte(original, 1, '\xAA');
  whole.resize(0x10000, '\0');
  whole.back() = 'A';
  EXPECT_EQ(state_of(dir, "a.bin"), whole);
  EXPECT_FALSE(fs::exists(dir.file("fix.hxp-journal")));
}

// A target that cannot be written (read-only, or held by a running
// program): the other lines are applied and the run ends abnormally, as
// ever, but its journal stays. Once the cause is gone, running the script
// again puts back what the run wrote and applies the script whole; or hxp
// recover puts every file back as it was, the read-only one untouched.
TEST_F(Fault, AnAbnormalEndLeavesAWayToFinishAndAWayBack) {
  if (testing_windows_program()) GTEST_SKIP() << "POSIX permissions";
  enum class Then { run_again, recover };
  for (Then then : {Then::run_again, Then::recover}) {
    SetUp();
    chmod(dir.file("b.bin").c_str(), 0444);
    dir.write("fix.hxp", "FILE=a.bin\nCHANGE 1 01 AA\nFILE=b.bin\nCHANGE 2 02 BB\n");
    EXPECT_EQ(run({"fix.hxp"}), red(kCannotOpenTarget) + red(kAbnormalEnd) + prompt());
    EXPECT_EQ(state_of(dir, "a.bin"), with_byte(original, 1, '\xAA'));
    ASSERT_TRUE(fs::exists(dir.file("fix.hxp-journal")));
    if (then == Then::run_again) {
      chmod(dir.file("b.bin").c_str(), 0666);
      RunResult again = run_hexpoke({"fix.hxp"}, in_dir());
      EXPECT_EQ(again.out, white(kDone) + prompt());
      EXPECT_EQ(again.err, "hexpoke: fix.hxp: every file is back as it was before the apply that was cut short "
                           "(1 file put back, 0 left as they were)\n");
      EXPECT_EQ(state_of(dir, "a.bin"), with_byte(original, 1, '\xAA'));
      EXPECT_EQ(state_of(dir, "b.bin"), with_byte(original, 2, '\xBB'));
    } else {
      chmod(dir.file("b.bin").c_str(), 0444);  // still read-only
      RunResult recovered = run_hxp({"recover", "fix.hxp"}, in_dir());
      EXPECT_EQ(recovered.exit_code, 0) << recovered.err;
      EXPECT_EQ(state_of(dir, "a.bin"), original);
      EXPECT_EQ(state_of(dir, "b.bin"), original);
    }
    EXPECT_FALSE(fs::exists(dir.file("fix.hxp-journal")));
  }
}

// The targets are checked, then written through the same handles, a.bin
// before b.bin. What happens to b.bin while a.bin is being written: a file
// that is no longer the one that was checked is not written, its lines fail
// without a report of their own, the other lines are applied, and the run
// ends abnormally.
TEST_F(Fault, ATargetChangedBetweenTheCheckAndTheWrites) {
  if (std::string why = PausePoint::unavailable(); !why.empty()) GTEST_SKIP() << why;
  const std::string b_bin = dir.file("b.bin");
  auto make_directory = [](std::string path) { return [=] { fs::remove(path), fs::create_directory(path); }; };
  auto make_fifo = [](std::string path) { return [=] { fs::remove(path), mkfifo(path.c_str(), 0666); }; };
  const std::string a_changed = with_byte(original, 1, '\xAA');
  const std::string old_bytes = original;
  struct {
    const char* name;
    std::function<void()> action;
    std::string b_bin;
  } const cases[] = {
      {"the target is removed", [=] { fs::remove(b_bin); }, "<missing>"},
      {"the target becomes a directory", make_directory(b_bin), "<directory>"},
      {"the target becomes a FIFO", make_fifo(b_bin), "<fifo>"},
      {"the target shrinks", [=] { fs::resize_file(b_bin, 1); }, original.substr(0, 1)},
      {"another program changes the byte", [=] { fs::resize_file(b_bin, 1), fs::resize_file(b_bin, 0x20); },
       std::string(0x20, '\0')},
      {"another file takes its name",
       [=] {
         std::ofstream(b_bin + ".new") << old_bytes;
         fs::rename(b_bin + ".new", b_bin);
       },
       original},
  };
  for (const auto& c : cases) {
    fs::remove_all(b_bin);
    SetUp();
    dir.write("fix.hxp", "FILE=a.bin\nCHANGE 1 01 AA\nFILE=b.bin\nCHANGE 2 02 BB\n");
    RunOptions options;
    PausePoint before_writes(PausePoint::FileWrite{"a.bin", 1}, [&](pid_t) { c.action(); });
    before_writes.prepare(options);
    EXPECT_EQ(run({"fix.hxp"}, options), red(kAbnormalEnd) + prompt()) << c.name;
    EXPECT_TRUE(before_writes.reached()) << c.name;
    EXPECT_EQ(state_of(dir, "a.bin"), a_changed) << c.name;
    EXPECT_EQ(state_of(dir, "b.bin"), c.b_bin) << c.name;
    // b.bin was not written: the journal stays, to put a.bin back from.
    EXPECT_TRUE(fs::exists(dir.file("fix.hxp-journal"))) << c.name;
  }
}

}  // namespace
}  // namespace hexpoke::testing
