// hxp apply all or nothing: an apply of a script over several files, killed
// (SIGKILL, which no program can catch) at every kind of moment, and then
// recovered, leaves every file as it was, byte for byte and size for size;
// without the kill, every file is the modified one. Never a mixture. A
// write that fails half-way puts the files back by itself.
//
// hexpoke's run of the same script: killed half-way, the next run finishes
// the job, and hxp recover puts every file back instead; a hang-up or
// Ctrl+C while it writes lets it finish.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "messages.h"
#include "support/pause.h"
#include "support/program.h"
#include "support/read_only.h"
#include "support/temp_dir.h"

namespace hexpoke::testing {
namespace {

namespace fs = std::filesystem;

// Five files of four pages each; every 97th byte changes, and the last file
// grows by a thousand bytes.
constexpr int kFiles = 5;
constexpr std::size_t kFileSize = 4 * 64 * 1024;

std::string name_of(int file) { return "f" + std::to_string(file) + ".bin"; }

std::string modified_bytes(std::string bytes, int file) {
  for (std::size_t at = static_cast<std::size_t>(file); at < bytes.size(); at += 97) bytes[at] = static_cast<char>(~bytes[at]);
  if (file == kFiles - 1) bytes += std::string(999, '\x5A') + '\x01';
  return bytes;
}

// How many writes an apply makes to a file: one for each stretch of changed
// bytes (the bytes it grows by among them), a stretch cut where a page of
// 64 KiB ends.
int writes_of(const std::string& original, const std::string& modified) {
  int writes = 0;
  bool in_stretch = false;
  for (std::size_t at = 0; at < modified.size(); ++at) {
    bool changed = at >= original.size() || original[at] != modified[at];
    if (changed && (!in_stretch || at % (64 * 1024) == 0)) ++writes;
    in_stretch = changed;
  }
  return writes;
}

std::map<std::string, std::string> files_in(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    files[name] = TempDir::read_path(entry.path());
  }
  return files;
}

class HxpCrash : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string why = PausePoint::unavailable(); !why.empty()) GTEST_SKIP() << why;
    fs::create_directories(dir.path() / "original");
    fs::create_directories(dir.path() / "modified");
    for (int file = 0; file < kFiles; ++file) {
      std::string bytes = counting_bytes(kFileSize + static_cast<std::size_t>(file));
      dir.write("original/" + name_of(file), bytes);
      dir.write("modified/" + name_of(file), modified_bytes(bytes, file));
    }
    RunResult diff = run("", {"diff", "original", "modified", "-o", "patch.hxp"});
    ASSERT_EQ(diff.exit_code, 0) << diff.err;
    original = files_in(dir.path() / "original");
    modified = files_in(dir.path() / "modified");
    original["patch.hxp"] = modified["patch.hxp"] = dir.read("patch.hxp");
  }

  // A fresh copy of the original folder with the script at its top.
  void lay_out_copy() {
    fs::remove_all(dir.path() / "copy");
    fs::create_directories(dir.path() / "copy");
    for (const auto& [name, bytes] : original) dir.write("copy/" + name, bytes);
  }

  RunResult run(const std::string& in, const std::vector<std::string>& arguments, RunOptions options = {}) {
    options.cwd = dir.path() / in;
    return run_hxp(arguments, options);
  }

  RunResult run_hexpoke_in_copy(RunOptions options = {}) {
    options.cwd = dir.path() / "copy";
    return run_hexpoke({"patch.hxp"}, options);
  }

  TempDir dir;
  std::map<std::string, std::string> original, modified;
};

TEST_F(HxpCrash, AKilledApplyIsRecoveredToTheOriginalAndAWholeOneGivesTheModified) {
  lay_out_copy();
  RunResult whole = run("copy", {"apply", "patch.hxp"});
  ASSERT_EQ(whole.exit_code, 0) << whole.err;
  EXPECT_EQ(files_in(dir.path() / "copy"), modified);

  // Where to kill it: at a write to the journal, which has no name until it
  // is whole (its writes go to an unnamed file opened through its folder,
  // here "." for the script "patch.hxp"), and at the first, a middle and the last write of each
  // target.
  struct Moment {
    std::string file;
    int count;
  };
  std::vector<Moment> moments = {{".", 1}};
  for (int file = 0; file < kFiles; ++file) {
    int last = writes_of(original[name_of(file)], modified[name_of(file)]);
    for (int write : {1, last / 2, last}) moments.push_back({name_of(file), write});
  }
  int killed = 0;
  for (const Moment& moment : moments) {
    SCOPED_TRACE(moment.file + " write " + std::to_string(moment.count));
    lay_out_copy();
    auto kill_it = [](pid_t program) { kill(program, SIGKILL); };
    PausePoint point(PausePoint::FileWrite{moment.file, moment.count}, kill_it);
    RunOptions options;
    point.prepare(options);
    RunResult apply = run("copy", {"apply", "patch.hxp"}, options);
    ASSERT_TRUE(point.reached()) << apply.err;
    ASSERT_EQ(apply.signal, SIGKILL) << apply.err;
    ++killed;
    if (moment.file == ".") {
      // Killed before its journal was whole: nothing was written, and
      // nothing is left behind.
      EXPECT_EQ(files_in(dir.path() / "copy"), original);
      continue;
    }
    EXPECT_TRUE(fs::exists(dir.path() / "copy" / "patch.hxp-journal"));
    // While the journal is there, the script is neither checked nor applied:
    // status 4, recover first.
    RunResult again = run("copy", {"apply", "patch.hxp"});
    EXPECT_EQ(again.exit_code, 4);
    EXPECT_NE(again.err.find("hxp recover"), std::string::npos) << again.err;

    RunResult recover = run("copy", {"recover", "patch.hxp"});
    EXPECT_EQ(recover.exit_code, 0) << recover.err;
    EXPECT_EQ(files_in(dir.path() / "copy"), original);
  }
  EXPECT_EQ(killed, static_cast<int>(moments.size()));
  RunResult nothing = run("copy", {"recover", "patch.hxp"});
  EXPECT_EQ(nothing.exit_code, 0);
  EXPECT_NE(nothing.err.find("nothing to recover"), std::string::npos) << nothing.err;
}

// Ctrl+C or a polite kill (SIGTERM, SIGHUP) is no crash: while the journal
// is being made it goes with the process; once the files are being written,
// the writes stop, every file is put back, and then the request ends the
// process. A request that comes with the last page written lets the apply
// end whole. Either way nothing is left to recover.
TEST_F(HxpCrash, AnInterruptedApplyLeavesEveryFileAsItWasAndNoJournal) {
  struct Moment {
    std::string file;
    int write;
    int signal;
    bool whole;
  };
  const Moment moments[] = {
      {".", 1, SIGINT, false},
      {name_of(0), 1, SIGTERM, false},
      {name_of(2), 3, SIGINT, false},
      {name_of(kFiles - 1), writes_of(original[name_of(kFiles - 1)], modified[name_of(kFiles - 1)]), SIGHUP, true},
  };
  for (const Moment& moment : moments) {
    SCOPED_TRACE(moment.file + " write " + std::to_string(moment.write) + ", signal " + std::to_string(moment.signal));
    lay_out_copy();
    int signal = moment.signal;
    PausePoint point(PausePoint::FileWrite{moment.file, moment.write}, [signal](pid_t program) { kill(program, signal); });
    RunOptions options;
    point.prepare(options);
    RunResult apply = run("copy", {"apply", "patch.hxp"}, options);
    ASSERT_TRUE(point.reached()) << apply.err;
    EXPECT_EQ(apply.signal, moment.signal) << apply.err;
    EXPECT_EQ(files_in(dir.path() / "copy"), moment.whole ? modified : original) << apply.err;
  }
}

TEST_F(HxpCrash, AWriteThatFailsHalfWayPutsEveryFileBack) {
  lay_out_copy();
  // The last target cannot grow past the limit; the journal and the other
  // targets stay below it.
  rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit limited = saved;
  limited.rlim_cur = kFileSize + kFiles;
  setrlimit(RLIMIT_FSIZE, &limited);
  RunResult apply = run("copy", {"apply", "patch.hxp"});
  setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_EQ(apply.exit_code, 3) << apply.err;
  EXPECT_NE(apply.err.find(name_of(kFiles - 1) + ": cannot be written: File too large"), std::string::npos)
      << apply.err;
  EXPECT_NE(apply.err.find("every file is as it was"), std::string::npos) << apply.err;
  EXPECT_EQ(files_in(dir.path() / "copy"), original);
}

// The pages where a run is cut: the first of the first file, a middle one
// of another, and the page the last file grows by.
struct Cut {
  std::string file;
  int write;
};
const Cut kCuts[] = {{name_of(0), 1}, {name_of(2), 3}, {name_of(kFiles - 1), 5}};

TEST_F(HxpCrash, AKilledHexpokeRunIsFinishedByTheNextRunOrPutBackByRecover) {
  const std::string done = white(kDone) + prompt();
  for (bool rerun : {true, false}) {
    for (const Cut& cut : kCuts) {
      SCOPED_TRACE(cut.file + " write " + std::to_string(cut.write) + (rerun ? ", run again" : ", recovered"));
      lay_out_copy();
      PausePoint point(PausePoint::FileWrite{cut.file, cut.write}, [](pid_t program) { kill(program, SIGKILL); });
      RunOptions options;
      point.prepare(options);
      RunResult killed = run_hexpoke_in_copy(options);
      ASSERT_TRUE(point.reached()) << killed.out;
      ASSERT_EQ(killed.signal, SIGKILL);
      ASSERT_TRUE(fs::exists(dir.path() / "copy" / "patch.hxp-journal"));
      if (rerun) {
        RunResult again = run_hexpoke_in_copy();
        EXPECT_EQ(again.out, done);
        EXPECT_EQ(files_in(dir.path() / "copy"), modified);
      } else {
        RunResult recover = run("copy", {"recover", "patch.hxp"});
        EXPECT_EQ(recover.exit_code, 0) << recover.err;
        EXPECT_EQ(files_in(dir.path() / "copy"), original);
      }
    }
  }
}

// A request to end the run while it writes waits for the writes: the run
// finishes, tells how it ended, and only then ends as the request says.
TEST_F(HxpCrash, AHexpokeRunAskedToEndWhileItWritesFinishesFirst) {
  const int signals[] = {SIGHUP, SIGINT, SIGTERM};
  for (std::size_t i = 0; i < std::size(kCuts); ++i) {
    const Cut& cut = kCuts[i];
    int signal = signals[i];
    SCOPED_TRACE(cut.file + " write " + std::to_string(cut.write) + ", signal " + std::to_string(signal));
    lay_out_copy();
    PausePoint point(PausePoint::FileWrite{cut.file, cut.write}, [signal](pid_t program) { kill(program, signal); });
    RunOptions options;
    point.prepare(options);
    RunResult run = run_hexpoke_in_copy(options);
    ASSERT_TRUE(point.reached()) << run.out;
    EXPECT_EQ(run.signal, signal);
    EXPECT_EQ(run.out, white(kDone));
    EXPECT_EQ(files_in(dir.path() / "copy"), modified);
  }
}

TEST_F(HxpCrash, AHexpokeRunRefusesAnotherVersionAndAPatchedTree) {
  // One byte of the customer's file differs from the original the script
  // was made from: the fingerprint's line is faulty, and nothing is written.
  lay_out_copy();
  std::string other = original[name_of(1)];
  other[5] = static_cast<char>(~other[5]);
  dir.write("copy/" + name_of(1), other);
  const std::string script = dir.read("copy/patch.hxp");
  std::size_t file_line = script.find("FILE = " + name_of(1));
  ASSERT_NE(file_line, std::string::npos);
  std::uint64_t fingerprint_line = 2 + static_cast<std::uint64_t>(std::count(script.begin(), script.begin() + static_cast<std::ptrdiff_t>(file_line), '\n'));
  std::map<std::string, std::string> before = files_in(dir.path() / "copy");
  RunResult run = run_hexpoke_in_copy();
  EXPECT_EQ(run.out, red(kOldValueMismatch, fingerprint_line) + green(kNothingRewritten) + prompt());
  EXPECT_EQ(files_in(dir.path() / "copy"), before);

  // The tree is patched already: every fingerprint line is faulty.
  lay_out_copy();
  for (int file = 0; file < kFiles; ++file) dir.write("copy/" + name_of(file), modified[name_of(file)]);
  run = run_hexpoke_in_copy();
  EXPECT_EQ(run.out.find(sjis(kDone)), std::string::npos);
  EXPECT_NE(run.out.find(sjis(kNothingRewritten)), std::string::npos);
  EXPECT_EQ(files_in(dir.path() / "copy"), modified);
}

// What stands at the journal's name and is not a whole journal of a run
// cut short is left as it is, and the run goes on as the script says.
TEST_F(HxpCrash, AHexpokeRunLeavesWhatIsNotAJournalToRecoverAlone) {
  const fs::path journal = dir.path() / "copy" / "patch.hxp-journal";
  // Another program's file: the run applies the script, without a journal.
  lay_out_copy();
  dir.write("copy/patch.hxp-journal", "notes");
  RunResult run = run_hexpoke_in_copy();
  EXPECT_EQ(run.out, white(kDone) + prompt());
  std::map<std::string, std::string> expected = modified;
  expected["patch.hxp-journal"] = "notes";
  EXPECT_EQ(files_in(dir.path() / "copy"), expected);

  // The journal of a run killed half-way, damaged since: it is not put
  // back from, and the first pass finds the files already written.
  lay_out_copy();
  PausePoint point(PausePoint::FileWrite{name_of(2), 1}, [](pid_t program) { kill(program, SIGKILL); });
  RunOptions options;
  point.prepare(options);
  ASSERT_EQ(run_hexpoke_in_copy(options).signal, SIGKILL);
  std::string damaged = TempDir::read_path(journal);
  damaged[damaged.size() / 2] ^= 1;
  dir.write("copy/patch.hxp-journal", damaged);
  std::map<std::string, std::string> before = files_in(dir.path() / "copy");
  run = run_hexpoke_in_copy();
  EXPECT_NE(run.out.find(sjis(kNothingRewritten)), std::string::npos);
  EXPECT_EQ(files_in(dir.path() / "copy"), before);
}

TEST_F(HxpCrash, AHexpokeRunInAFolderItCannotWriteRunsWithoutAJournal) {
  lay_out_copy();
  for (int file = 0; file < kFiles; ++file) fs::permissions(dir.path() / "copy" / name_of(file), fs::perms(0666));
  ReadOnlyFile folder((dir.path() / "copy").string());
  if (!folder.unavailable().empty()) GTEST_SKIP() << folder.unavailable();
  RunOptions options;
  options.unprivileged = folder.needs_unprivileged_run();
  // Where its journal would be made.
  PausePoint point(PausePoint::FileWrite{".", 1}, [](pid_t program) { kill(program, SIGKILL); });
  point.prepare(options);
  RunResult run = run_hexpoke_in_copy(options);
  EXPECT_FALSE(point.reached());
  EXPECT_EQ(run.out, white(kDone) + prompt());
  EXPECT_EQ(files_in(dir.path() / "copy"), modified);
}

}  // namespace
}  // namespace hexpoke::testing
