// What hxp check and apply tell, and refuse, besides the faults of single
// lines: files known by what they are whatever their names, targets outside
// the script's folder, runs of faults told as one, what a script touches, the
// journal beside the script, messages for the usual slips, and a script read
// from standard input.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/program.h"
#include "support/temp_dir.h"

namespace hexpoke::testing {
namespace {

namespace fs = std::filesystem;

// Messages print paths with the separator of the platform the program is built for, so expected
// paths written with '/' become '\' for a Windows build: "./a.bin" turns into ".\a.bin".
std::string native(std::string path) {
  if (testing_windows_program()) std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

class HxpCheck : public ::testing::Test {
 protected:
  void SetUp() override { dir.write("a.bin", counting_bytes(16)); }

  // Unlike run_checked, any exit status is allowed: the tests check exit_code and err themselves,
  // and only a run that timed out fails here.
  RunResult hxp(const std::vector<std::string>& arguments, RunOptions options = {}) {
    if (options.cwd.empty()) options.cwd = dir.path();
    RunResult result = run_hxp(arguments, options);
    EXPECT_FALSE(result.timed_out);
    return result;
  }
  // Writes fix.hxp and puts its name right after the subcommand: {"check", "--verbose"} becomes
  // {"check", "fix.hxp", "--verbose"}; command must hold at least one element.
  RunResult with_script(const std::vector<std::string>& command, const std::string& text) {
    dir.write("fix.hxp", text);
    std::vector<std::string> arguments = command;
    arguments.insert(arguments.begin() + 1, "fix.hxp");
    return hxp(arguments);
  }
  bool says(const RunResult& result, const std::string& text) { return result.err.find(text) != std::string::npos; }

  TempDir dir;
};

TEST_F(HxpCheck, TwoNamesOfOneFileAreOneFile) {
  // Changed under two spellings, a byte is changed twice: the second old value
  // no longer holds once the first line is applied.
  RunResult twice = with_script({"apply"}, "FILE = a.bin\nCHANGE 0 00 61\nFILE = ./a.bin\nCHANGE 0 00 7A\n");
  // "./a.bin" names the same file as "a.bin": once the first CHANGE sets byte 0 to 61, the old
  // value 00 of the second fails, and the whole script is refused, so a.bin keeps its counting
  // bytes.
  EXPECT_EQ(twice.exit_code, 1);
  EXPECT_TRUE(says(twice, "fix.hxp:4: " + native("./a.bin") + ": when applied, the byte at 00000000 is 61")) << twice.err;
  EXPECT_EQ(dir.read("a.bin"), counting_bytes(16));
  // Without old values, the second one wins, with a warning.
  RunResult warned = with_script({"check"}, "FILE = a.bin\nCHANGE 0 61\nFILE = ./a.bin\nCHANGE 0 7A\n");
  EXPECT_EQ(warned.exit_code, 0);
  EXPECT_TRUE(says(warned, "fix.hxp:4: warning: ")) << warned.err;
  EXPECT_TRUE(says(warned, "fix.hxp: 1 file, 1 byte changed, 0 added")) << warned.err;

  // Hard links are not tried for a Windows build; returning rather than skipping keeps the checks
  // above counted.
  if (testing_windows_program()) return;
  // Two hard links to one file.
  fs::create_hard_link(dir.path() / "a.bin", dir.path() / "b.bin");
  // The names differ and nothing in the text ties them together; the file itself is recognised,
  // and the fault points back to the script line that changed it first.
  RunResult linked = with_script({"apply"}, "FILE = a.bin\nCHANGE 1 01 61\nFILE = b.bin\nCHANGE 1 01 7A\n");
  EXPECT_EQ(linked.exit_code, 1);
  EXPECT_TRUE(says(linked, "line 2 changes it first")) << linked.err;
  EXPECT_EQ(dir.read("a.bin"), counting_bytes(16));
}

TEST_F(HxpCheck, TargetsOutsideTheScriptsFolderNeedOutside) {
  fs::create_directories(dir.path() / "patch" / "sub");
  fs::create_directories(dir.path() / "elsewhere");
  dir.write("patch/sub/in.bin", counting_bytes(4));
  dir.write("elsewhere/out.bin", counting_bytes(4));
  struct Case {
    const char* name;
    std::string script;
    bool outside;
  };
  // The FILE lines use backslashes, and a build for POSIX passes the inside cases too, so a
  // script's paths accept '\' as a separator on either platform.
  std::vector<Case> cases = {
      {"a file beside", "FILE = sub\\in.bin\nCHANGE 0 00 11\n", false},
      {"'..' that stays inside", "FILE = sub\\..\\sub\\in.bin\nCHANGE 0 00 11\n", false},
      {"'..' out", "FILE = ..\\elsewhere\\out.bin\nCHANGE 0 00 11\n", true},
      {"an absolute PATH", "PATH = " + path_for_program(dir.path() / "elsewhere") + "\nFILE = out.bin\nCHANGE 0 00 11\n",
       true},
  };
  // A symbolic link inside patch/ that leads to elsewhere/: its path reads as inside, so being
  // outside is judged by where the link leads.
  if (!testing_windows_program()) {
    fs::create_directory_symlink(dir.path() / "elsewhere", dir.path() / "patch" / "link");
    cases.push_back({"a link that leads out", "FILE = link\\out.bin\nCHANGE 0 00 11\n", true});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("patch/fix.hxp", c.script);
    RunResult check = hxp({"check", "patch/fix.hxp"});
    EXPECT_EQ(check.exit_code, c.outside ? 1 : 0) << check.err;
    EXPECT_EQ(says(check, "outside the folder of the script"), c.outside) << check.err;
    if (c.outside) {
      // The script is named as the user named it.
      EXPECT_TRUE(says(check, "patch/fix.hxp:3:") || says(check, "patch/fix.hxp:2:")) << check.err;
      // --outside lifts the refusal; check still writes nothing, as the bytes of out.bin
      // afterwards show.
      EXPECT_EQ(hxp({"check", "patch/fix.hxp", "--outside"}).exit_code, 0);
    }
  }
  EXPECT_EQ(dir.read("elsewhere/out.bin"), counting_bytes(4));
}

TEST_F(HxpCheck, RunsOfTheSameFaultAreToldAsOne) {
  std::string missing = "FILE = missing.bin\n";
  for (int i = 0; i < 1000; ++i) missing += "CHANGE " + std::to_string(i) + " 00 11\n";
  RunResult told = with_script({"check"}, missing);
  EXPECT_EQ(told.exit_code, 1);
  // The count is written with a thousands separator, and a note tells how to see every line.
  EXPECT_EQ(told.err, lines("fix.hxp:2-1001: " + native("./missing.bin") + ": no such file (1,000 lines)\n"
                            "hxp: runs of lines with the same fault are told as one; --verbose tells every line\n"
                            "hxp: fix.hxp: 1,000 faulty lines; it would not apply, and nothing was written\n"));
  RunResult every = with_script({"check", "--verbose"}, missing);
  // With --verbose, 1000 line reports plus the final summary give 1001 newlines; on failure only
  // the first 300 characters are shown.
  EXPECT_EQ(std::count(every.err.begin(), every.err.end(), '\n'), 1001) << every.err.substr(0, 300);

  // Old values that differ, in any order of the lines: the first in line
  // order is shown.
  std::string mismatches = "FILE = a.bin\n";
  for (int i = 15; i >= 0; --i) mismatches += std::string("CHANGE ") + "0123456789ABCDEF"[i] + " FF 11\n";
  RunResult differ = with_script({"check"}, mismatches);
  EXPECT_TRUE(says(differ, "fix.hxp:2-17: " + native("./a.bin") +
                               ": the byte at 0000000F is 0F, not the expected FF (the first of 16 lines like it)"))
      << differ.err;
  // Two lines are told as they are.
  RunResult two = with_script({"check"}, "FILE = a.bin\nCHANGE 1 FF 11\nCHANGE 2 FF 11\n");
  EXPECT_TRUE(says(two, "fix.hxp:2: ")) << two.err;
  EXPECT_TRUE(says(two, "fix.hxp:3: ")) << two.err;
}

TEST_F(HxpCheck, TheSummaryAndTheListSayWhatAScriptTouches) {
  dir.write("b.bin", "xy");
  // b.bin holds 2 bytes, so writes at 2 and 3 lie past its end and count as added: 2 changed in
  // a.bin, 2 added in b.bin.
  RunResult check = with_script({"check", "--list"},
                                "FILE = a.bin\nCHANGE 0 00 11\nCHANGE 1 01 12\n"
                                "FILE = b.bin\n2 41\n3 42\n");
  EXPECT_EQ(check.exit_code, 0) << check.err;
  EXPECT_EQ(check.err, lines("fix.hxp: 2 files, 2 bytes changed, 2 added\n"));
  // --list prints one line per file on standard output: the bytes changed, a tab, the bytes added,
  // a tab, the path.
  EXPECT_EQ(check.out, lines("2\t0\t" + native("./a.bin") + "\n0\t2\t" + native("./b.bin") + "\n"));
}

TEST_F(HxpCheck, MessagesForTheUsualSlips) {
  struct Case {
    std::string line;
    const char* says;
    bool warning;
  };
  // The strings with a zero byte are built with an explicit length, 24 and 15, so the bytes after
  // the zero are kept; the skipped line's old value 99 would not match, yet its status is 0.
  const std::vector<Case> cases = {
      {"100000000 41", "address '100000000' is too long: at most 8 hexadecimal digits", false},
      {"CHANGE 100000000 00 41", "address '100000000' is too long", false},
      {"CHANGE 1 01 41 # the lives", "a '#' after a command starts no comment", false},
      {std::string("CHANGE 1 01 41\0 and more", 24), "the rest of the line after its zero byte is ignored", true},
      {std::string("\0CHANGE 1 99 41", 15), "the line starts with a zero byte, so hexpoke skips it whole", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    RunResult check = with_script({"check"}, "FILE = a.bin\n" + c.line + "\nCHANGE 2 02 42\n");
    EXPECT_EQ(check.exit_code, c.warning ? 0 : 1) << check.err;
    EXPECT_TRUE(says(check, std::string("fix.hxp:2: ") + (c.warning ? "warning: " : ""))) << check.err;
    EXPECT_TRUE(says(check, c.says)) << check.err;
  }
  // FF FE and then "FILE" with a zero after each letter is a UTF-16 little-endian start; the
  // literal is split after \xFE because a hex escape would swallow the following F, and the length
  // 10 keeps the zeros.
  RunResult utf16 = with_script({"check"}, std::string("\xFF\xFE" "F\0I\0L\0E\0", 10));
  EXPECT_TRUE(says(utf16, "looks like UTF-16")) << utf16.err;
}

// Three files that hxp diff turns into their modified versions, with the
// script at the top of the original folder.
class HxpWholeScripts : public HxpCheck {
 protected:
  // orig/ holds "original a" and so on, mod/ "modified a"; the script that hxp diff writes into
  // orig/ is kept in script for the cases to cut.
  void SetUp() override {
    fs::create_directories(dir.path() / "orig");
    fs::create_directories(dir.path() / "mod");
    put("original");
    for (const char* name : {"a.bin", "b.bin", "c.bin"}) dir.write(std::string("mod/") + name, "modified " + bytes(name));
    RunResult diff = hxp({"diff", "orig", "mod", "-o", "orig/fix.hxp"});
    ASSERT_EQ(diff.exit_code, 0) << diff.err;
    script = dir.read("orig/fix.hxp");
  }
  // "a.bin" → "a": the files differ in 8 bytes, "original a" and "modified a".
  static std::string bytes(const std::string& name) { return name.substr(0, 1); }
  // The files of the user's folder, orig/, as one version holds them.
  void put(const std::string& version) {
    for (const char* name : {"a.bin", "b.bin", "c.bin"}) dir.write(std::string("orig/") + name, version + " " + bytes(name));
  }
  // A journal left in orig/ also counts as not holding the version, so a refused or finished run
  // must leave none.
  bool holds(const std::string& version) {
    for (const char* name : {"a.bin", "b.bin", "c.bin"})
      if (dir.read(std::string("orig/") + name) != version + " " + bytes(name)) return false;
    return !fs::exists(dir.path() / "orig" / "fix.hxp-journal");
  }

  std::string script;  // as hxp diff wrote it
};

TEST_F(HxpWholeScripts, AScriptCutShortOrThatChangesNothingIsRefused) {
  // With the files in the order a, b, c, last_file is where the FILE line of c.bin starts and
  // second_file that of b.bin; the +1 skips the first match.
  std::size_t last_file = script.rfind("FILE = ");
  std::size_t second_file = script.find("FILE = ", script.find("FILE = ") + 1);
  struct Case {
    const char* name;
    std::string text;
    int status;
    std::string says;
  };
  // Status 1 is a fault found in the lines, status 6 a script that is not whole as hxp diff wrote
  // it; dropping b.bin's lines leaves 25 of its 35 lines.
  const std::vector<Case> cases = {
      {"lines that end in CR alone", "# the fix\rFILE = a.bin\rCHANGE 0 6F 4F\r", 1,
       "orig/fix.hxp:1: a carriage return alone ends a line here (old Mac line ends)"},
      {"no change at all", "# the fix\r\nFILE = a.bin\r\n", 1,
       "hxp: orig/fix.hxp: changes nothing: no line of it changes a byte; nothing was written"},
      // Not the script hxp wrote: status 6, get it again.
      {"cut before its last FILE line", script.substr(0, last_file), 6,
       "hxp: orig/fix.hxp: cut short: it ends after 2 files and 24 lines without the end line"},
      {"a file's lines taken out", script.substr(0, second_file) + script.substr(last_file), 6,
       "hxp: orig/fix.hxp: cut short: 2 of 3 files, 25 of 35 lines; nothing was checked or written"},
      {"a line after its end", script + "CHANGE 0 6F 4F\r\n", 6, "lines follow its end line"},
      {"whole as hxp wrote it", script, 0, "3 files, 24 bytes changed, 0 added"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("orig/fix.hxp", c.text);
    for (const char* command : {"check", "apply"}) {
      SCOPED_TRACE(command);
      RunResult run = hxp({command, "orig/fix.hxp"});
      EXPECT_EQ(run.exit_code, c.status) << run.err;
      EXPECT_TRUE(says(run, c.says)) << run.err;
      if (c.status != 0) {
        EXPECT_TRUE(holds("original"));
      }
    }
    // Put back after each case, since the apply of the whole script left the modified version.
    put("original");
  }
  // Two sides that are the same: a whole script without a change, which
  // has nothing to do.
  RunResult same = hxp({"diff", "orig", "orig", "-o", "same.hxp"});
  ASSERT_EQ(same.exit_code, 0) << same.err;
  fs::rename(dir.path() / "same.hxp", dir.path() / "orig" / "same.hxp");
  for (const char* command : {"check", "apply"}) {
    RunResult run = hxp({command, "orig/same.hxp"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, lines("orig/same.hxp: nothing to change: the script is whole and holds no change\n"));
  }
}

TEST_F(HxpWholeScripts, APatchedTreeIsAlreadyAppliedAndAHalfPatchedOneIsToldFileByFile) {
  // ASSERT: every later step starts from the modified files.
  ASSERT_EQ(hxp({"apply", "orig/fix.hxp"}).exit_code, 0);
  ASSERT_TRUE(holds("modified"));
  const std::string applied =
      "orig/fix.hxp: already applied: its 3 files are the modified version; nothing was written\n";
  // apply has nothing to do, and succeeds; check tells it by status 5.
  for (const char* command : {"apply", "check"}) {
    SCOPED_TRACE(command);
    RunResult again = hxp({command, "orig/fix.hxp"});
    EXPECT_EQ(again.exit_code, std::string(command) == "apply" ? 0 : 5);
    EXPECT_EQ(again.err, lines(applied));
    EXPECT_EQ(again.out, "");
    EXPECT_TRUE(holds("modified"));
  }
  RunResult every = hxp({"apply", "orig/fix.hxp", "--verbose"});
  EXPECT_EQ(every.exit_code, 0);
  // One report for each of the three files plus the summary gives 4 newlines.
  EXPECT_EQ(std::count(every.err.begin(), every.err.end(), '\n'), 4) << every.err;
  EXPECT_TRUE(says(every, "orig/fix.hxp:16: " + native("orig/b.bin") + ": patched: it is the modified version already"))
      << every.err;
  // From standard input, which cannot be read twice, the same.
  RunOptions from_input;
  // The script comes on standard input, so the run is started in orig/ and is named <stdin> in its
  // messages.
  from_input.cwd = dir.path() / "orig";
  from_input.input = script;
  RunResult piped = run_hxp({"apply", "-"}, from_input);
  EXPECT_EQ(piped.exit_code, 0);
  EXPECT_EQ(piped.err, lines("<stdin>: already applied: its 3 files are the modified version; nothing was written\n"));

  // One file put back, one that is neither version: each file in a line.
  dir.write("orig/b.bin", "original b");
  // "another  c" has ten bytes like both versions, so it differs from them by content only.
  dir.write("orig/c.bin", "another  c");
  for (const char* command : {"apply", "check"}) {
    SCOPED_TRACE(command);
    RunResult half = hxp({command, "orig/fix.hxp"});
    // Both commands refuse a partly applied tree with status 1, and neither writes, as the bytes
    // below show.
    EXPECT_EQ(half.exit_code, 1);
    EXPECT_EQ(half.err, lines("orig/fix.hxp:6: " + native("orig/a.bin") +
                              ": patched: it is the modified version already\n"
                              "orig/fix.hxp:16: " + native("orig/b.bin") + ": original: not patched yet\n"
                              "orig/fix.hxp:26: " + native("orig/c.bin") +
                              ": neither the original nor the modified version\n"
                              "hxp: orig/fix.hxp: partly applied: 1 of 3 files is the modified version already; "
                              "nothing was written\n"));
  }
  EXPECT_EQ(dir.read("orig/a.bin"), "modified a");
  EXPECT_EQ(dir.read("orig/b.bin"), "original b");
  EXPECT_EQ(dir.read("orig/c.bin"), "another  c");
}

TEST_F(HxpCheck, AJournalThatCannotBeWrittenStopsApplyBeforeAnyWrite) {
  if (testing_windows_program()) GTEST_SKIP() << "a folder closed to the user nobody";
  if (std::string why = unprivileged_run_unavailable(); !why.empty()) GTEST_SKIP() << why;
  if (getuid() != 0) GTEST_SKIP() << "runs as the user nobody, which needs root";
  fs::create_directories(dir.path() / "ro");
  dir.write("ro/fix.hxp", "FILE = " + path_for_program(dir.path() / "a.bin") + "\nCHANGE 0 00 11\n");
  chmod((dir.path() / "ro").c_str(), 0755);  // nobody cannot write there
  // The scratch folder and a.bin are opened to everyone, so the journal is the only thing nobody
  // cannot write.
  chmod(dir.path().c_str(), 0777);
  chmod((dir.path() / "a.bin").c_str(), 0666);
  RunOptions options;
  options.cwd = dir.path();
  options.unprivileged = true;
  // --outside is needed because a.bin lies outside ro/.
  RunResult apply = run_hxp({"apply", "ro/fix.hxp", "--outside"}, options);
  EXPECT_EQ(apply.exit_code, 2) << apply.err;
  EXPECT_TRUE(says(apply, "cannot write its journal ro/fix.hxp-journal: Permission denied")) << apply.err;
  EXPECT_EQ(dir.read("a.bin"), counting_bytes(16));
}

TEST_F(HxpCheck, AScriptOnStandardInput) {
  RunOptions options;
  options.cwd = dir.path();
  options.input = "FILE = a.bin\nCHANGE 0 00 11\n";
  RunResult check = run_hxp({"check", "-"}, options);
  EXPECT_EQ(check.exit_code, 0) << check.err;
  EXPECT_EQ(check.err, lines("<stdin>: 1 file, 1 byte changed, 0 added\n"));
  // undo prints the reverse script: the old and new values swapped, the address in eight digits.
  RunResult undo = run_hxp({"undo", "-"}, options);
  EXPECT_EQ(undo.exit_code, 0) << undo.err;
  EXPECT_TRUE(undo.out.find("CHANGE 00000000 11 00") != std::string::npos) << undo.out;
  RunResult apply = run_hxp({"apply", "-"}, options);
  EXPECT_EQ(apply.exit_code, 0) << apply.err;
  EXPECT_EQ(dir.read("a.bin")[0], '\x11');
  // After a successful apply from standard input, no file ending in -journal is left in the
  // folder.
  for (const fs::directory_entry& entry : fs::directory_iterator(dir.path()))
    EXPECT_FALSE(entry.path().string().ends_with("-journal")) << entry.path();
  options.input = "FILE = a.bin\nCHANGE 0 00 22\n";
  // The byte is now 11, so the old value 00 is refused with status 1.
  RunResult refused = run_hxp({"apply", "-"}, options);
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_TRUE(says(refused, "<stdin>:2: " + native("./a.bin") + ": the byte at 00000000 is 11, not the expected 00"))
      << refused.err;
  // recover gets an empty standard input and reports nothing to recover.
  options.input.clear();
  RunResult recover = run_hxp({"recover", "-"}, options);
  EXPECT_EQ(recover.exit_code, 0);
  EXPECT_TRUE(says(recover, "nothing to recover")) << recover.err;
}

}  // namespace
}  // namespace hexpoke::testing
