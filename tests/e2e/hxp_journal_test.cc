// The safety net of hxp apply tested on its own failure paths: a journal
// that is damaged, unreadable, not hxp's, held by a running apply, or whose
// files changed since the crash; scripts that name themselves, their
// journal, or files outside their folder; two writers at once; a target
// changed between the check and the writes; scratch space that cannot be
// had. In every case nothing is made worse: what cannot be proven hxp's own
// is refused and left as it is.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "support/pause.h"
#include "support/program.h"
#include "support/temp_dir.h"

namespace hexpoke::testing {
namespace {

namespace fs = std::filesystem;

// Three files of three pages each; every 101st byte changes, and the last
// file grows.
constexpr int kFiles = 3;
constexpr std::size_t kFileSize = 3 * 64 * 1024;

std::string name_of(int file) { return "f" + std::to_string(file) + ".bin"; }

std::map<std::string, std::string> targets_in(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir))
    if (entry.path().extension() == ".bin") files[entry.path().filename().string()] = TempDir::read_path(entry.path());
  return files;
}

class HxpJournal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string why = PausePoint::unavailable(); !why.empty()) GTEST_SKIP() << why;
    fs::create_directories(dir.path() / "original");
    fs::create_directories(dir.path() / "modified");
    for (int file = 0; file < kFiles; ++file) {
      std::string bytes = counting_bytes(kFileSize + static_cast<std::size_t>(file));
      original[name_of(file)] = bytes;
      for (std::size_t at = static_cast<std::size_t>(file); at < bytes.size(); at += 101)
        bytes[at] = static_cast<char>(~bytes[at]);
      if (file == kFiles - 1) bytes += std::string(500, '\x5A');
      modified[name_of(file)] = bytes;
      dir.write("original/" + name_of(file), original[name_of(file)]);
      dir.write("modified/" + name_of(file), bytes);
    }
    RunResult diff = run({"diff", "original", "modified", "-o", "patch.hxp"}, "");
    ASSERT_EQ(diff.exit_code, 0) << diff.err;
    lay_out_copy();
  }

  void lay_out_copy() {
    fs::remove_all(copy());
    fs::create_directories(copy());
    for (const auto& [name, bytes] : original) dir.write("copy/" + name, bytes);
    fs::copy_file(dir.path() / "patch.hxp", copy() / "patch.hxp");
  }

  fs::path copy() const { return dir.path() / "copy"; }
  fs::path journal() const { return copy() / "patch.hxp-journal"; }

  RunResult run(const std::vector<std::string>& arguments, const std::string& in = "copy", RunOptions options = {}) {
    options.cwd = dir.path() / in;
    return run_hxp(arguments, options);
  }

  // An apply killed at the given page write of a target: its journal stays,
  // and the files are half written.
  void crash_at(const std::string& file, int write) {
    PausePoint point(PausePoint::FileWrite{file, write}, [](pid_t program) { kill(program, SIGKILL); });
    RunOptions options;
    point.prepare(options);
    RunResult apply = run({"apply", "patch.hxp"}, "copy", options);
    ASSERT_TRUE(point.reached()) << apply.err;
    ASSERT_TRUE(fs::exists(journal()));
  }

  TempDir dir;
  std::map<std::string, std::string> original, modified;
};

TEST_F(HxpJournal, ADamagedOrForeignJournalIsRefusedKeptAndNothingIsWritten) {
  struct Case {
    const char* what;
    std::function<std::string(std::string)> damage;
    bool ours;  // --discard removes it
  };
  const Case cases[] = {
      {"a byte flipped in the middle", [](std::string j) { j[j.size() / 2] ^= 0x01; return j; }, true},
      {"a byte flipped near the end", [](std::string j) { j[j.size() - 20] ^= 0x40; return j; }, true},
      {"cut in half", [](std::string j) { return j.substr(0, j.size() / 2); }, true},
      {"bytes after its end", [](std::string j) { return j + "xyz"; }, true},
      {"a file of notes", [](std::string) { return std::string("notes\n"); }, false},
      {"an empty file", [](std::string) { return std::string(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lay_out_copy();
    crash_at(name_of(1), 2);
    std::map<std::string, std::string> half = targets_in(copy());
    std::string damaged = c.damage(TempDir::read_path(journal()));
    dir.write("copy/patch.hxp-journal", damaged);

    RunResult recover = run({"recover", "patch.hxp"});
    EXPECT_EQ(recover.exit_code, 2) << recover.err;
    EXPECT_EQ(TempDir::read_path(journal()), damaged);
    EXPECT_EQ(targets_in(copy()), half);
    // A journal of hxp's, however damaged, waits for recover (status 4); a
    // file that is none is in the way of a person (status 2).
    RunResult check = run({"check", "patch.hxp"});
    EXPECT_EQ(check.exit_code, c.ours ? 4 : 2) << check.err;
    RunResult apply = run({"apply", "patch.hxp"});
    EXPECT_EQ(apply.exit_code, c.ours ? 4 : 2) << apply.err;
    EXPECT_EQ(targets_in(copy()), half);

    RunResult discard = run({"recover", "--discard", "patch.hxp"});
    EXPECT_EQ(discard.exit_code, c.ours ? 0 : 2) << discard.err;
    EXPECT_EQ(fs::exists(journal()), !c.ours);
    EXPECT_EQ(targets_in(copy()), half);
  }
}

TEST_F(HxpJournal, AJournalThatCannotBeReadIsAnErrorNeverTheEndOfTheFile) {
  crash_at(name_of(1), 2);
  std::map<std::string, std::string> half = targets_in(copy());
  PausePoint point("patch.hxp-journal", 1, [](pid_t) {});
  point.fail_reads_after_resume();
  RunOptions options;
  point.prepare(options);
  RunResult recover = run({"recover", "patch.hxp"}, "copy", options);
  ASSERT_TRUE(point.reached());
  EXPECT_EQ(recover.exit_code, 2) << recover.err;
  EXPECT_NE(recover.err.find("cannot be read"), std::string::npos) << recover.err;
  EXPECT_TRUE(fs::exists(journal()));
  EXPECT_EQ(targets_in(copy()), half);
  // Read whole, it puts every file back.
  RunResult again = run({"recover", "patch.hxp"});
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(targets_in(copy()), original);
}

TEST_F(HxpJournal, ALiveApplyIsNeitherRecoveredNorJoinedAndOneByteHasOneWriter) {
  // A second script that changes a byte of the same file.
  dir.write("copy/other.hxp", "FILE = " + name_of(0) + "\nCHANGE 0 00 77\n");
  // The same script under another name: its own journal, the same files.
  fs::copy_file(copy() / "patch.hxp", copy() / "twin.hxp");
  RunResult recover, second, check, other, twin;
  PausePoint point(PausePoint::FileWrite{name_of(1), 1}, [&](pid_t) {
    recover = run({"recover", "patch.hxp"});
    second = run({"apply", "patch.hxp"});
    check = run({"check", "patch.hxp"});
    other = run({"apply", "other.hxp"});
    twin = run({"apply", "twin.hxp"});
  });
  RunOptions options;
  point.prepare(options);
  RunResult apply = run({"apply", "patch.hxp"}, "copy", options);
  ASSERT_TRUE(point.reached());
  // Each of them is busy (75): the same command later finds the way free.
  EXPECT_EQ(recover.exit_code, 75) << recover.err;
  EXPECT_NE(recover.err.find("running"), std::string::npos) << recover.err;
  EXPECT_EQ(second.exit_code, 75) << second.err;
  EXPECT_NE(second.err.find("running"), std::string::npos) << second.err;
  EXPECT_EQ(check.exit_code, 75) << check.err;
  EXPECT_EQ(other.exit_code, 75) << other.err;
  EXPECT_NE(other.err.find("another run of hxp or hexpoke"), std::string::npos) << other.err;
  // The files another run is writing are not read: half-written, they
  // would pass for other versions.
  EXPECT_NE(twin.err.find("another run of hxp or hexpoke"), std::string::npos) << twin.err;
  EXPECT_EQ(twin.err.find("original"), std::string::npos) << twin.err;
  EXPECT_EQ(twin.err.find("expected"), std::string::npos) << twin.err;
  EXPECT_EQ(apply.exit_code, 0) << apply.err;
  EXPECT_EQ(targets_in(copy()), modified);
  EXPECT_FALSE(fs::exists(journal()));
}

TEST_F(HxpJournal, TheJournalIsReadableByItsOwnerAlone) {
  fs::permissions(copy() / name_of(0), fs::perms::owner_read | fs::perms::owner_write);
  mode_t mode = 0;
  PausePoint point(PausePoint::FileWrite{name_of(0), 1}, [&](pid_t) {
    struct stat status;
    if (stat(journal().c_str(), &status) == 0) mode = status.st_mode & 0777;
  });
  RunOptions options;
  point.prepare(options);
  RunResult apply = run({"apply", "patch.hxp"}, "copy", options);
  ASSERT_TRUE(point.reached());
  EXPECT_EQ(apply.exit_code, 0) << apply.err;
  EXPECT_EQ(mode, 0600u);
}

TEST_F(HxpJournal, RecoverDecidesFromWhatTheFilesHold) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> after_crash;  // on the half-written f1.bin
    int status;  // of recover
  };
  auto rewrite = [](const fs::path& file, const std::function<void(std::string&)>& change) {
    std::string bytes = TempDir::read_path(file);
    change(bytes);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  };
  const Case cases[] = {
      {"nothing happened since", [](const fs::path&) {}, 0},
      {"a byte the apply wrote was changed since",
       [&](const fs::path& file) { rewrite(file, [](std::string& b) { b[1] = static_cast<char>(b[1] ^ 0x55); }); }, 1},
      {"the file grew since", [&](const fs::path& file) { rewrite(file, [](std::string& b) { b += "more"; }); }, 1},
      {"the file was cut to 1,000 bytes",
       [&](const fs::path& file) { rewrite(file, [](std::string& b) { b.resize(1000); }); }, 1},
      {"a new file at its name",
       [](const fs::path& file) {
         fs::remove(file);
         std::ofstream(file, std::ios::binary) << std::string(kFileSize + 1, 'n');
       },
       1},
      {"the half-written file copied to a new inode",
       [](const fs::path& file) {
         fs::copy_file(file, file.string() + ".tmp");
         fs::remove(file);
         fs::rename(file.string() + ".tmp", file);
       },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lay_out_copy();
    crash_at(name_of(1), 2);
    c.after_crash(copy() / name_of(1));
    std::map<std::string, std::string> before = targets_in(copy());
    RunResult recover = run({"recover", "patch.hxp"});
    EXPECT_EQ(recover.exit_code, c.status) << recover.err;
    if (c.status == 0) {
      EXPECT_EQ(targets_in(copy()), original);
      EXPECT_FALSE(fs::exists(journal()));
      continue;
    }
    EXPECT_NE(recover.err.find(name_of(1)), std::string::npos) << recover.err;
    EXPECT_EQ(targets_in(copy()), before);
    EXPECT_TRUE(fs::exists(journal()));
    // Forced, it puts the journal's bytes and sizes back over them.
    RunResult forced = run({"recover", "--force", "patch.hxp"});
    EXPECT_EQ(forced.exit_code, 0) << forced.err;
    EXPECT_EQ(targets_in(copy())[name_of(0)], original[name_of(0)]);
    EXPECT_EQ(targets_in(copy())[name_of(1)].size(), original[name_of(1)].size());
    EXPECT_FALSE(fs::exists(journal()));
  }
}

TEST_F(HxpJournal, RecoverWritesOnlyTheFilesTheApplyReached) {
  crash_at(name_of(0), 2);
  fs::file_time_type untouched = fs::last_write_time(copy() / name_of(2));
  fs::last_write_time(copy() / name_of(2), untouched - std::chrono::hours(1));
  untouched = fs::last_write_time(copy() / name_of(2));
  RunResult recover = run({"recover", "patch.hxp"});
  EXPECT_EQ(recover.exit_code, 0) << recover.err;
  EXPECT_EQ(targets_in(copy()), original);
  EXPECT_EQ(fs::last_write_time(copy() / name_of(2)), untouched);
}

// A first file that holds its old bytes again, rewritten in place after the
// crash (same identity), says nothing of the files after it: they are
// looked at all the same.
TEST_F(HxpJournal, AFirstFileBackAsItWasDoesNotHideTheFilesWrittenAfterIt) {
  crash_at(name_of(2), 2);
  dir.write("copy/" + name_of(0), original[name_of(0)]);
  RunResult recover = run({"recover", "patch.hxp"});
  EXPECT_EQ(recover.exit_code, 0) << recover.err;
  EXPECT_EQ(targets_in(copy()), original);
}

// A journal is put back only for the script it belongs to, and only on the
// files below that script's folder as it is now: never from a journal laid
// beside another script, never into the folder a copy was made from, never
// through a link put in a file's place since, and never outside the folder
// without --outside.
TEST_F(HxpJournal, AJournalIsPutBackOnlyForItsScriptAndWithinItsFolder) {
  crash_at(name_of(1), 2);
  const std::map<std::string, std::string> half = targets_in(copy());
  ASSERT_NE(half, original);

  // Under the name of another script's journal.
  dir.write("copy/other.hxp", "# another script\n");
  fs::copy_file(journal(), copy() / "other.hxp-journal");
  RunResult other = run({"recover", "other.hxp"});
  EXPECT_EQ(other.exit_code, 2) << other.err;
  EXPECT_NE(other.err.find("the journal of another script"), std::string::npos) << other.err;
  EXPECT_TRUE(fs::exists(copy() / "other.hxp-journal"));
  EXPECT_EQ(targets_in(copy()), half);

  // The half-patched folder copied, journal and all: the copy recovers
  // itself, and the folder it came from stays as it was.
  fs::copy(copy(), dir.path() / "copy2", fs::copy_options::recursive);
  RunResult copied = run({"recover", "patch.hxp"}, "copy2");
  EXPECT_EQ(copied.exit_code, 0) << copied.err;
  EXPECT_EQ(targets_in(dir.path() / "copy2"), original);
  EXPECT_EQ(targets_in(copy()), half);
  EXPECT_TRUE(fs::exists(journal()));

  // A file replaced by a link to another with the same bytes.
  fs::create_directories(dir.path() / "elsewhere");
  dir.write("elsewhere/" + name_of(0), half.at(name_of(0)));
  fs::remove(copy() / name_of(0));
  fs::create_symlink(dir.path() / "elsewhere" / name_of(0), copy() / name_of(0));
  RunResult linked = run({"recover", "patch.hxp"});
  EXPECT_EQ(linked.exit_code, 1) << linked.err;
  EXPECT_NE(linked.err.find("leads to"), std::string::npos) << linked.err;
  EXPECT_EQ(TempDir::read_path(dir.path() / "elsewhere" / name_of(0)), half.at(name_of(0)));
  EXPECT_EQ(TempDir::read_path(copy() / name_of(1)), half.at(name_of(1)));
  EXPECT_TRUE(fs::exists(journal()));
}

// The journal of a script whose targets lie outside its folder, as hexpoke
// runs them: hxp recover puts them back only with --outside.
TEST_F(HxpJournal, AFileOutsideTheScriptsFolderIsPutBackOnlyWithOutside) {
  fs::create_directories(dir.path() / "scripts");
  std::string script = TempDir::read_path(dir.path() / "patch.hxp");
  // Its comment of where the original was becomes a PATH line, so that the
  // count of its end line still holds.
  std::size_t comment = script.find("# original: ");
  script.replace(comment, script.find('\r', comment) - comment, "PATH = ..\\copy");
  dir.write("scripts/patch.hxp", script);
  PausePoint point(PausePoint::FileWrite{name_of(1), 2}, [](pid_t program) { kill(program, SIGKILL); });
  RunOptions options;
  point.prepare(options);
  RunResult apply = run({"apply", "--outside", "patch.hxp"}, "scripts", options);
  ASSERT_TRUE(point.reached()) << apply.err;
  const std::map<std::string, std::string> half = targets_in(copy());
  RunResult confined = run({"recover", "patch.hxp"}, "scripts");
  EXPECT_EQ(confined.exit_code, 1) << confined.err;
  EXPECT_NE(confined.err.find("only with --outside"), std::string::npos) << confined.err;
  EXPECT_EQ(targets_in(copy()), half);
  RunResult outside = run({"recover", "--outside", "patch.hxp"}, "scripts");
  EXPECT_EQ(outside.exit_code, 0) << outside.err;
  EXPECT_EQ(targets_in(copy()), original);
}

TEST_F(HxpJournal, WhatStandsAtTheJournalsNameIsToldNeverPassedOver) {
  // A script without old values, which nothing else would stop.
  dir.write("copy/plain.hxp", "FILE = " + name_of(0) + "\nCHANGE 0 77\n");
  fs::create_symlink("nowhere", copy() / "plain.hxp-journal");
  RunResult apply = run({"apply", "plain.hxp"});
  EXPECT_EQ(apply.exit_code, 2) << apply.err;
  EXPECT_NE(apply.err.find("leads nowhere"), std::string::npos) << apply.err;
  EXPECT_EQ(targets_in(copy()), original);
  RunResult recover = run({"recover", "plain.hxp"});
  EXPECT_EQ(recover.exit_code, 2) << recover.err;
  EXPECT_TRUE(fs::is_symlink(copy() / "plain.hxp-journal"));
}

TEST_F(HxpJournal, AJournalOfAnotherUserThatCannotBeReadIsRefused) {
  if (!unprivileged_run_unavailable().empty()) GTEST_SKIP() << unprivileged_run_unavailable();
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run hxp as nobody";
  crash_at(name_of(1), 2);
  fs::permissions(journal(), fs::perms::owner_read | fs::perms::owner_write);
  fs::permissions(copy(), fs::perms::all);
  for (const auto& entry : fs::directory_iterator(copy())) fs::permissions(entry.path(), fs::perms::all);
  fs::permissions(journal(), fs::perms::owner_read | fs::perms::owner_write);
  RunOptions as_nobody;
  as_nobody.unprivileged = true;
  RunResult apply = run({"apply", "patch.hxp"}, "copy", as_nobody);
  EXPECT_EQ(apply.exit_code, 2) << apply.err;
  EXPECT_NE(apply.err.find("cannot be read"), std::string::npos) << apply.err;
  RunResult recover = run({"recover", "patch.hxp"}, "copy", as_nobody);
  EXPECT_EQ(recover.exit_code, 2) << recover.err;
  EXPECT_TRUE(fs::exists(journal()));
}

TEST_F(HxpJournal, AScriptNeverChangesItselfOrItsJournal) {
  dir.write("copy/self.hxp", "FILE = self.hxp\nCHANGE 0 46 66\n");
  std::string self = TempDir::read_path(copy() / "self.hxp");
  RunResult apply = run({"apply", "self.hxp"});
  EXPECT_EQ(apply.exit_code, 1) << apply.err;
  EXPECT_NE(apply.err.find("is the script itself"), std::string::npos) << apply.err;
  EXPECT_EQ(TempDir::read_path(copy() / "self.hxp"), self);

  dir.write("copy/own.hxp", "FILE = own.hxp-journal\n0 41\n");
  dir.write("copy/own.hxp-journal", "mine");
  RunResult own = run({"apply", "own.hxp"});
  EXPECT_EQ(own.exit_code, 2) << own.err;
  EXPECT_EQ(TempDir::read_path(copy() / "own.hxp-journal"), "mine");
}

TEST_F(HxpJournal, AFingerprintedScriptCannotReachOutOfItsFolder) {
  fs::create_directories(dir.path() / "outside");
  dir.write("outside/victim.bin", original[name_of(0)]);
  std::string script = TempDir::read_path(dir.path() / "patch.hxp");
  // The lines of f0.bin, aimed elsewhere: its FILE line, its fingerprint,
  // its changes.
  std::size_t from = script.find("FILE = " + name_of(0));
  std::size_t to = script.find("FILE = " + name_of(1));
  std::string body = script.substr(from, to - from);
  std::string after_file = body.substr(body.find('\n') + 1);
  fs::create_directory_symlink(dir.path() / "outside", copy() / "inside");
  const std::pair<const char*, std::string> cases[] = {
      {"..", "FILE = ../outside/victim.bin\r\n" + after_file},
      {"an absolute PATH", "PATH = " + (dir.path() / "outside").string() + "\r\nFILE = victim.bin\r\n" + after_file},
      {"a link inside that leads out", "FILE = inside/victim.bin\r\n" + after_file},
  };
  for (const auto& [what, text] : cases) {
    SCOPED_TRACE(what);
    dir.write("copy/out.hxp", text);
    RunResult apply = run({"apply", "out.hxp"});
    EXPECT_EQ(apply.exit_code, 1) << apply.err;
    EXPECT_NE(apply.err.find("outside the folder of the script"), std::string::npos) << apply.err;
    EXPECT_EQ(TempDir::read_path(dir.path() / "outside" / "victim.bin"), original[name_of(0)]);
  }
}

TEST_F(HxpJournal, ATargetChangedBetweenTheCheckAndTheWritesIsNotWrittenAndTheRestGoesBack) {
  // Held at the first write of the first file, another program puts a new
  // file in the place of the second.
  std::string replacement(kFileSize + 1, 'r');
  PausePoint point(PausePoint::FileWrite{name_of(0), 1}, [&](pid_t) {
    dir.write("copy/new.tmp", replacement);
    fs::rename(copy() / "new.tmp", copy() / name_of(1));
  });
  RunOptions options;
  point.prepare(options);
  RunResult apply = run({"apply", "patch.hxp"}, "copy", options);
  ASSERT_TRUE(point.reached());
  EXPECT_EQ(apply.exit_code, 3) << apply.err;
  EXPECT_NE(apply.err.find("changed by another program since it was checked"), std::string::npos) << apply.err;
  EXPECT_NE(apply.err.find("every file is as it was"), std::string::npos) << apply.err;
  EXPECT_EQ(TempDir::read_path(copy() / name_of(0)), original[name_of(0)]);
  EXPECT_EQ(TempDir::read_path(copy() / name_of(1)), replacement);
  EXPECT_FALSE(fs::exists(journal()));
  RunResult check = run({"check", "patch.hxp"});
  EXPECT_NE(check.exit_code, 2) << check.err;
}

// A write puts back no byte that the script leaves alone: a byte that
// another program writes between the changed bytes of a page, while the
// page is being written, keeps its value.
TEST_F(HxpJournal, AByteTheScriptLeavesAloneIsNeverWrittenBack) {
  PausePoint point(PausePoint::FileWrite{name_of(0), 1}, [&](pid_t) {
    std::fstream file(copy() / name_of(0), std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(50);
    file.put('Z');
  });
  RunOptions options;
  point.prepare(options);
  RunResult apply = run({"apply", "patch.hxp"}, "copy", options);
  ASSERT_TRUE(point.reached());
  EXPECT_EQ(apply.exit_code, 0) << apply.err;
  std::string expected = modified[name_of(0)];
  expected[50] = 'Z';
  EXPECT_EQ(TempDir::read_path(copy() / name_of(0)), expected);
}

TEST_F(HxpJournal, ATargetChangedWhileItIsWrittenIsNeverToldAsApplied) {
  // Held at the second write of the second file, another program puts a
  // new file in its place: the file written is no longer the one the script
  // names.
  std::string replacement(kFileSize + 1, 'r');
  PausePoint point(PausePoint::FileWrite{name_of(1), 2}, [&](pid_t) {
    dir.write("copy/new.tmp", replacement);
    fs::rename(copy() / "new.tmp", copy() / name_of(1));
  });
  RunOptions options;
  point.prepare(options);
  RunResult apply = run({"apply", "patch.hxp"}, "copy", options);
  ASSERT_TRUE(point.reached());
  EXPECT_EQ(apply.exit_code, 3) << apply.err;
  EXPECT_NE(apply.err.find("its name leads to another file now"), std::string::npos) << apply.err;
  EXPECT_NE(apply.err.find("every file is as it was"), std::string::npos) << apply.err;
  EXPECT_EQ(TempDir::read_path(copy() / name_of(0)), original[name_of(0)]);
  EXPECT_EQ(TempDir::read_path(copy() / name_of(1)), replacement);
  EXPECT_FALSE(fs::exists(journal()));
  EXPECT_EQ(TempDir::read_path(copy() / name_of(2)), original[name_of(2)]);
}

TEST_F(HxpJournal, BytesAppendedDuringAnApplyAreNamedNotCutOff) {
  PausePoint point(PausePoint::FileWrite{name_of(0), 1}, [&](pid_t) {
    std::ofstream(copy() / name_of(0), std::ios::binary | std::ios::app) << std::string(28, 'a');
  });
  RunOptions options;
  point.prepare(options);
  RunResult apply = run({"apply", "patch.hxp"}, "copy", options);
  ASSERT_TRUE(point.reached());
  EXPECT_EQ(apply.exit_code, 3) << apply.err;
  EXPECT_NE(apply.err.find("another program changed it"), std::string::npos) << apply.err;
  EXPECT_EQ(TempDir::read_path(copy() / name_of(0)), original[name_of(0)] + std::string(28, 'a'));
  EXPECT_EQ(TempDir::read_path(copy() / name_of(1)), original[name_of(1)]);
}

TEST_F(HxpJournal, ScratchSpaceThatCannotBeHadIsNamed) {
  // Enough changes to spill the change log beyond its memory.
  std::string script = "FILE = " + name_of(0) + "\n";
  script.reserve(std::size_t{40} << 20);
  char line[32];
  for (unsigned i = 0; i < (2u << 20) + 10; ++i) {
    std::snprintf(line, sizeof line, "%08X %02X\n", static_cast<unsigned>(i % kFileSize), i & 0xFF);
    script += line;
  }
  dir.write("copy/big.hxp", script);
  RunOptions options;
  options.environment = {"TMPDIR=" + (dir.path() / "no-such-folder").string()};
  RunResult check = run({"check", "big.hxp"}, "copy", options);
  EXPECT_EQ(check.exit_code, 2) << check.err;
  EXPECT_NE(check.err.find("no-such-folder (TMPDIR)"), std::string::npos) << check.err;
  EXPECT_EQ(check.err.find("cannot be read"), std::string::npos) << check.err;
}

}  // namespace
}  // namespace hexpoke::testing
