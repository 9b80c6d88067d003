// hxp as a step of a deployment that patches many machines: every outcome
// as a status word and an exit status that say what to do next (apply,
// nothing to do, never retry, retry, recover first, get the script again),
// and the same outcome as one JSON object on standard output, parsed here
// strictly; scripts from anywhere (-C), from standard input, a FIFO or a
// shell's process substitution, and compressed with gzip.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/json.h"
#include "support/pause.h"
#include "support/program.h"
#include "support/temp_dir.h"

namespace hexpoke::testing {
namespace {

namespace fs = std::filesystem;

std::string native(std::string path) {
  if (testing_windows_program()) std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// A run with --json: what it printed, and its JSON object, which must be
// valid and tell the exit status the run ended with.
struct Outcome {
  RunResult run;
  Json json;

  std::string status() const { return json["status"].text; }
  bool changed() const { return json["changed"].truth; }
  // Every file as "path state action", in order.
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (const Json& file : json["files"].items)
      out.push_back(file["path"].text + " " + file["state"].text + " " + file["action"].text);
    return out;
  }
  // The reasons of the faults, each once, in the order of their first line.
  std::vector<std::string> fault_reasons() const {
    std::vector<std::string> out;
    for (const Json& fault : json["faults"].items)
      if (std::find(out.begin(), out.end(), fault["reason"].text) == out.end()) out.push_back(fault["reason"].text);
    return out;
  }
};

// Two files of a tree, their original and modified versions, and the
// script that patches them, made by hxp diff: it lies beside the tree, not
// in it, and every run names the tree with -C.
class HxpFleet : public ::testing::Test {
 protected:
  void SetUp() override {
    write_tree("original", "original");
    write_tree("modified", "modified");
    RunResult diff = run({"diff", "original", "modified", "-o", "fix.hxp"});
    ASSERT_EQ(diff.exit_code, 0) << diff.err;
    write_tree("tree", "original");
  }

  void write_tree(const std::string& folder, const std::string& version) {
    fs::create_directories(dir.path() / folder);
    for (const char* name : {"a.bin", "b.bin"}) dir.write(folder + "/" + name, version + " " + name);
  }
  std::string holds(const std::string& name) { return dir.read("tree/" + name); }
  std::string path_in_tree(const std::string& name) { return native("tree/" + name); }

  RunResult run(const std::vector<std::string>& arguments, RunOptions options = {}) {
    if (options.cwd.empty()) options.cwd = dir.path();
    RunResult result = run_hxp(arguments, options);
    EXPECT_FALSE(result.timed_out);
    return result;
  }

  Outcome json_run(std::vector<std::string> arguments, RunOptions options = {}) {
    arguments.push_back("--json");
    Outcome outcome{run(arguments, options), {}};
    std::optional<Json> json = parse_json(outcome.run.out);
    EXPECT_TRUE(json) << "not valid JSON: " << outcome.run.out;
    if (!json) return outcome;
    outcome.json = std::move(*json);
    EXPECT_EQ(outcome.json["hxp"].number, 1);
    EXPECT_EQ(outcome.json["exit_status"].number, outcome.run.exit_code) << outcome.run.out;
    return outcome;
  }

  TempDir dir;
};

TEST_F(HxpFleet, EveryOutcomeHasAWordAndAStatusThatSayWhatToDo) {
  const std::string a = path_in_tree("a.bin"), b = path_in_tree("b.bin");
  std::string script = dir.read("fix.hxp");
  struct Case {
    const char* name;
    std::function<void()> before;  // on the tree of original files, and the script
    std::vector<std::string> arguments;
    int status;
    std::string word;
    bool changed;
    std::vector<std::string> files;
    std::vector<std::string> faults;  // the reasons, each once
  };
  auto patched = [&](const char* name) { dir.write(std::string("tree/") + name, std::string("modified ") + name); };
  const std::vector<Case> cases = {
      {"check, original files", [] {}, {"check", "-C", "tree", "fix.hxp"}, 0, "would-apply", false,
       {a + " original would-write", b + " original would-write"}, {}},
      {"apply, original files", [] {}, {"apply", "-C", "tree", "fix.hxp"}, 0, "applied", true,
       {a + " original written", b + " original written"}, {}},
      {"check, patched files", [&] { patched("a.bin"), patched("b.bin"); }, {"check", "-C", "tree", "fix.hxp"}, 5,
       "already-applied", false, {a + " modified none", b + " modified none"}, {}},
      {"apply, patched files", [&] { patched("a.bin"), patched("b.bin"); }, {"apply", "-C", "tree", "fix.hxp"}, 0,
       "already-applied", false, {a + " modified none", b + " modified none"}, {}},
      {"apply, another version", [&] { dir.write("tree/b.bin", "other    b.bin"); },
       {"apply", "-C", "tree", "fix.hxp"}, 1, "refused", false, {a + " original none", b + " other none"},
       {"not-original", "old-value-differs"}},
      {"check, a file missing", [&] { fs::remove(dir.path() / "tree" / "b.bin"); }, {"check", "-C", "tree", "fix.hxp"},
       1, "refused", false, {a + " original none", b + " missing none"}, {"no-such-file"}},
      {"apply, half patched", [&] { patched("a.bin"); }, {"apply", "-C", "tree", "fix.hxp"}, 1, "partly-applied",
       false, {a + " modified none", b + " original none"}, {}},
      {"apply, the script cut short", [&] { dir.write("fix.hxp", script.substr(0, script.size() / 2)); },
       {"apply", "-C", "tree", "fix.hxp"}, 6, "incomplete", false, {}, {}},
      {"apply, no script", [] {}, {"apply", "-C", "tree"}, 2, "usage-error", false, {}, {}},
      {"apply, a script that is not there", [] {}, {"apply", "-C", "tree", "missing.hxp"}, 2, "error", false, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_tree("tree", "original");
    dir.write("fix.hxp", script);
    c.before();
    std::string a_before = holds("a.bin"), b_before = holds("b.bin");
    Outcome outcome = json_run(c.arguments);
    EXPECT_EQ(outcome.run.exit_code, c.status) << outcome.run.err;
    EXPECT_EQ(outcome.status(), c.word);
    EXPECT_EQ(outcome.changed(), c.changed);
    EXPECT_EQ(outcome.files(), c.files) << outcome.run.out;
    EXPECT_EQ(outcome.fault_reasons(), c.faults) << outcome.run.out;
    EXPECT_EQ(outcome.json["command"].text, c.arguments[0]);
    // Standard error keeps its text for a person, and the JSON carries it.
    EXPECT_FALSE(outcome.run.err.empty());
    EXPECT_EQ(outcome.json["messages"].items.size(),
              static_cast<std::size_t>(std::count(outcome.run.err.begin(), outcome.run.err.end(), '\n')));
    if (c.changed) {
      EXPECT_EQ(holds("a.bin"), "modified a.bin");
      EXPECT_EQ(holds("b.bin"), "modified b.bin");
    } else {
      EXPECT_EQ(holds("a.bin"), a_before);
      EXPECT_EQ(holds("b.bin"), b_before);
    }
    EXPECT_FALSE(fs::exists(dir.path() / "tree" / "fix.hxp-journal"));
  }
}

TEST_F(HxpFleet, AFaultyLineNamesItsLineItsFileAndItsReason) {
  dir.write("tree/b.bin", "Xriginal b.bin");
  Outcome check = json_run({"check", "-C", "tree", "fix.hxp"});
  ASSERT_EQ(check.json["faults"].items.size(), 2u) << check.run.out;
  // The fingerprint's line, then the line of the byte that differs.
  EXPECT_EQ(check.json["faults"][0]["reason"].text, "not-original");
  const Json& fault = check.json["faults"][1];
  EXPECT_EQ(fault["path"].text, path_in_tree("b.bin"));
  EXPECT_EQ(fault["reason"].text, "old-value-differs");
  EXPECT_EQ(fault["line"].number, fault["last_line"].number);
  EXPECT_EQ(fault["lines"].number, 1);
  EXPECT_NE(check.run.err.find(":" + std::to_string(static_cast<int>(fault["line"].number)) + ": " +
                               path_in_tree("b.bin") + ": " + fault["message"].text),
            std::string::npos)
      << check.run.err;
  EXPECT_EQ(check.json["journal"].text, native("tree/fix.hxp-journal"));
  EXPECT_EQ(check.json["directory"].text, "tree");
}

TEST_F(HxpFleet, DiffTellsWhatItWroteAndWantsAFileForTheScript) {
  Outcome diff = json_run({"diff", "original", "modified", "-o", "again.hxp"});
  EXPECT_EQ(diff.run.exit_code, 0) << diff.run.err;
  EXPECT_EQ(diff.status(), "written");
  EXPECT_TRUE(diff.changed());
  EXPECT_EQ(diff.json["output"].text, "again.hxp");
  EXPECT_EQ(dir.read("again.hxp"), dir.read("fix.hxp"));
  // Standard output holds the JSON object alone.
  Outcome mixed = json_run({"diff", "original", "modified"});
  EXPECT_EQ(mixed.run.exit_code, 2);
  EXPECT_EQ(mixed.status(), "usage-error");
  EXPECT_NE(mixed.run.err.find("--json needs -o"), std::string::npos) << mixed.run.err;
}

// The outcomes that need another run at the same moment: held with the
// pause library at a write of a target.
class HxpFleetHeld : public HxpFleet {
 protected:
  void SetUp() override {
    if (std::string why = PausePoint::unavailable(); !why.empty()) GTEST_SKIP() << why;
    HxpFleet::SetUp();
  }

  // An apply with -C killed at its first write of b.bin: its journal stays
  // in the tree, and a.bin is written.
  void crash() {
    PausePoint point(PausePoint::FileWrite{"b.bin", 1}, [](pid_t program) { kill(program, SIGKILL); });
    RunOptions options;
    point.prepare(options);
    RunResult apply = run({"apply", "-C", "tree", "fix.hxp"}, options);
    ASSERT_TRUE(point.reached()) << apply.err;
    ASSERT_TRUE(fs::exists(dir.path() / "tree" / "fix.hxp-journal"));
    ASSERT_EQ(holds("a.bin"), "modified a.bin");
  }
};

TEST_F(HxpFleetHeld, AnotherRunAtWorkIsBusyAndTheSameRunLaterSucceeds) {
  // Byte 9 of b.bin is "b" in both versions.
  dir.write("other.hxp", "FILE = b.bin\nCHANGE 9 62 42\n");
  Outcome check, again, recover, other;
  PausePoint point(PausePoint::FileWrite{"a.bin", 1}, [&](pid_t) {
    check = json_run({"check", "-C", "tree", "fix.hxp"});
    again = json_run({"apply", "-C", "tree", "fix.hxp"});
    recover = json_run({"recover", "-C", "tree", "fix.hxp"});
    other = json_run({"apply", "-C", "tree", "other.hxp"});
  });
  RunOptions options;
  point.prepare(options);
  RunResult apply = run({"apply", "-C", "tree", "fix.hxp"}, options);
  ASSERT_TRUE(point.reached()) << apply.err;
  for (const Outcome* busy : {&check, &again, &recover, &other}) {
    SCOPED_TRACE(busy->json["command"].text + " " + busy->json["script"].text);
    EXPECT_EQ(busy->run.exit_code, 75) << busy->run.err;
    EXPECT_EQ(busy->status(), "busy");
    EXPECT_FALSE(busy->changed());
  }
  EXPECT_EQ(other.fault_reasons(), std::vector<std::string>{"locked"});
  EXPECT_EQ(apply.exit_code, 0) << apply.err;
  Outcome later = json_run({"apply", "-C", "tree", "other.hxp"});
  EXPECT_EQ(later.run.exit_code, 0) << later.run.err;
  EXPECT_EQ(later.status(), "applied");
}

TEST_F(HxpFleetHeld, AJournalWaitingSaysRecoverFirstAndRecoverFindsItWithTheSameArguments) {
  crash();
  for (const char* command : {"check", "apply"}) {
    SCOPED_TRACE(command);
    Outcome waiting = json_run({command, "-C", "tree", "fix.hxp"});
    EXPECT_EQ(waiting.run.exit_code, 4) << waiting.run.err;
    EXPECT_EQ(waiting.status(), "recover-first");
  }
  Outcome recover = json_run({"recover", "-C", "tree", "fix.hxp"});
  EXPECT_EQ(recover.run.exit_code, 0) << recover.run.err;
  EXPECT_EQ(recover.status(), "recovered");
  EXPECT_TRUE(recover.changed());
  // The files lie below the folder of -C, where recover looks for them.
  EXPECT_EQ(recover.files(), (std::vector<std::string>{path_in_tree("a.bin") + " modified put-back",
                                                       path_in_tree("b.bin") + " original none"}));
  EXPECT_EQ(holds("a.bin"), "original a.bin");
  Outcome nothing = json_run({"recover", "-C", "tree", "fix.hxp"});
  EXPECT_EQ(nothing.run.exit_code, 0);
  EXPECT_EQ(nothing.status(), "nothing-to-recover");
  EXPECT_FALSE(nothing.changed());

  crash();
  Outcome discard = json_run({"recover", "-C", "tree", "--discard", "fix.hxp"});
  EXPECT_EQ(discard.run.exit_code, 0) << discard.run.err;
  EXPECT_EQ(discard.status(), "discarded");
  EXPECT_TRUE(discard.changed());
  EXPECT_EQ(holds("a.bin"), "modified a.bin");
}

TEST_F(HxpFleetHeld, AWriteThatFailsIsRolledBack) {
  // Held at the write of a.bin, another program puts a new file in the
  // place of b.bin.
  PausePoint point(PausePoint::FileWrite{"a.bin", 1}, [&](pid_t) {
    dir.write("new.tmp", "replaced");
    fs::rename(dir.path() / "new.tmp", dir.path() / "tree" / "b.bin");
  });
  RunOptions options;
  point.prepare(options);
  Outcome apply = json_run({"apply", "-C", "tree", "fix.hxp"}, options);
  ASSERT_TRUE(point.reached());
  EXPECT_EQ(apply.run.exit_code, 3) << apply.run.err;
  EXPECT_EQ(apply.status(), "rolled-back");
  EXPECT_FALSE(apply.changed());
  EXPECT_EQ(apply.files()[0], path_in_tree("a.bin") + " original put-back");
  EXPECT_EQ(holds("a.bin"), "original a.bin");
}

TEST_F(HxpFleetHeld, TwoScriptsOnStandardInputInOneFolderKeepTwoJournals) {
  RunOptions first_input, second_input;
  first_input.cwd = second_input.cwd = dir.path() / "tree";
  first_input.input = "FILE = a.bin\nCHANGE 0 6F 4F\n";
  second_input.input = "FILE = b.bin\nCHANGE 0 6F 4F\n";
  Outcome second;
  std::vector<std::string> journals;
  PausePoint point(PausePoint::FileWrite{"a.bin", 1}, [&](pid_t) {
    for (const auto& entry : fs::directory_iterator(dir.path() / "tree"))
      if (entry.path().filename().string().ends_with("-journal")) journals.push_back(entry.path().filename().string());
    second = json_run({"apply", "-"}, second_input);
  });
  point.prepare(first_input);
  Outcome first = json_run({"apply", "-"}, first_input);
  ASSERT_TRUE(point.reached());
  EXPECT_EQ(first.run.exit_code, 0) << first.run.err;
  EXPECT_EQ(second.run.exit_code, 0) << second.run.err;
  EXPECT_EQ(holds("a.bin"), "Original a.bin");
  EXPECT_EQ(holds("b.bin"), "Original b.bin");
  // Each journal is named by its script's fingerprint.
  ASSERT_EQ(journals.size(), 1u);
  EXPECT_EQ(journals[0], first.json["journal"].text);
  EXPECT_NE(first.json["journal"].text, second.json["journal"].text);
  EXPECT_TRUE(first.json["journal"].text.starts_with("hxp-script-")) << first.json["journal"].text;
  EXPECT_EQ(first.json["journal"].text.size(), std::string("hxp-script--journal").size() + 32);

  // Killed, the first leaves its journal; recover given the same script on
  // standard input finds it, and only it.
  RunOptions undo = second_input;
  undo.input = "FILE = a.bin\nCHANGE 0 4F 6F\n";
  {
    PausePoint kill_it(PausePoint::FileWrite{"a.bin", 1}, [](pid_t program) { kill(program, SIGKILL); });
    RunOptions killed = undo;
    kill_it.prepare(killed);
    run({"apply", "-"}, killed);
    ASSERT_TRUE(kill_it.reached());
  }
  Outcome other = json_run({"recover", "-"}, second_input);
  EXPECT_EQ(other.status(), "nothing-to-recover");
  Outcome recover = json_run({"recover", "-"}, undo);
  EXPECT_EQ(recover.run.exit_code, 0) << recover.run.err;
  EXPECT_EQ(recover.status(), "recovered");
  EXPECT_EQ(holds("a.bin"), "Original a.bin");
}

TEST_F(HxpFleet, ScriptsFromAFifoAndAProcessSubstitutionAreReadOnce) {
  if (testing_windows_program()) GTEST_SKIP() << "FIFOs and /dev/fd of a POSIX system";
  std::string script = dir.read("fix.hxp");
  ASSERT_EQ(mkfifo(dir.file("fix.fifo").c_str(), 0600), 0);
  std::thread writer([&] {
    int fd = open(dir.file("fix.fifo").c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    for (std::size_t done = 0; done < script.size();) {
      ssize_t n = write(fd, script.data() + done, script.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    close(fd);
  });
  Outcome fifo = json_run({"apply", "-C", "tree", "fix.fifo"});
  // Should hxp never open it, the writer is let go all the same.
  close(open(dir.file("fix.fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  writer.join();
  EXPECT_EQ(fifo.run.exit_code, 0) << fifo.run.err;
  EXPECT_EQ(fifo.status(), "applied");
  EXPECT_TRUE(fifo.json["journal"].text.starts_with(native("tree/hxp-script-"))) << fifo.json["journal"].text;
  EXPECT_EQ(holds("a.bin"), "modified a.bin");

  // A process substitution of a compressed script, as a shell gives it.
  write_tree("tree", "original");
  RunResult gz = run({"diff", "original", "modified", "-o", "fix.hxp.gz"});
  ASSERT_EQ(gz.exit_code, 0) << gz.err;
  RunOptions in_dir;
  in_dir.cwd = dir.path();
  std::string command;
  for (const std::string& word : hxp_command({"apply", "-C", "tree"})) command += "'" + word + "' ";
  RunResult substituted = run_platform_program("bash", {"-c", command + "<(cat fix.hxp.gz)"}, in_dir);
  EXPECT_EQ(substituted.exit_code, 0) << substituted.err;
  EXPECT_EQ(holds("b.bin"), "modified b.bin");
}

TEST_F(HxpFleet, GzipScriptsAreWrittenByTheirNameAndReadByTheirFirstBytes) {
  RunResult diff = run({"diff", "original", "modified", "-o", "fix.hxp.gz"});
  ASSERT_EQ(diff.exit_code, 0) << diff.err;
  std::string compressed = dir.read("fix.hxp.gz");
  ASSERT_TRUE(compressed.starts_with("\x1F\x8B")) << "not gzip's";
  // Standard output is never compressed: a shell compresses it if it wants.
  EXPECT_EQ(run({"diff", "original", "modified"}).out, dir.read("fix.hxp"));

  Outcome check = json_run({"check", "-C", "tree", "fix.hxp.gz"});
  EXPECT_EQ(check.run.exit_code, 0) << check.run.err;
  EXPECT_EQ(check.json["journal"].text, native("tree/fix.hxp.gz-journal"));
  RunOptions piped;
  piped.cwd = dir.path();
  piped.input = compressed;
  EXPECT_EQ(run({"check", "-C", "tree", "-"}, piped).exit_code, 0);
  // The same script compressed or not has one journal.
  piped.input = dir.read("fix.hxp");
  Outcome plain = json_run({"check", "-C", "tree", "-"}, piped);
  piped.input = compressed;
  Outcome gzipped = json_run({"check", "-C", "tree", "-"}, piped);
  EXPECT_EQ(plain.json["journal"].text, gzipped.json["journal"].text);

  // Cut short on the wire, or damaged: get it again.
  dir.write("cut.hxp.gz", compressed.substr(0, compressed.size() - 10));
  std::string damaged = compressed;
  damaged[damaged.size() - 6] ^= 0x20;
  dir.write("damaged.hxp.gz", damaged);
  for (const char* name : {"cut.hxp.gz", "damaged.hxp.gz"}) {
    SCOPED_TRACE(name);
    Outcome bad = json_run({"apply", "-C", "tree", name});
    EXPECT_EQ(bad.run.exit_code, 6) << bad.run.err;
    EXPECT_EQ(bad.status(), "incomplete");
    EXPECT_EQ(holds("a.bin"), "original a.bin");
  }
  Outcome apply = json_run({"apply", "-C", "tree", "fix.hxp.gz"});
  EXPECT_EQ(apply.run.exit_code, 0) << apply.run.err;
  EXPECT_EQ(holds("a.bin"), "modified a.bin");
}

TEST_F(HxpFleet, TheFolderOfMinusCIsTheFolderTheTargetsMustStayIn) {
  fs::create_directories(dir.path() / "tree" / "sub");
  dir.write("tree/sub/c.bin", "c");
  dir.write("outside.bin", "o");
  struct Case {
    const char* name;
    std::string script;
    std::vector<std::string> options;
    int status;
    std::string after;  // the file it names, after the run
    const char* file;
  } const cases[] = {
      {"a relative PATH is taken from the folder", "PATH = sub\nFILE = c.bin\nCHANGE 0 63 43\n", {}, 0, "C",
       "tree/sub/c.bin"},
      {"a target that climbs out", "FILE = ../outside.bin\nCHANGE 0 6F 4F\n", {}, 1, "o", "outside.bin"},
      {"a relative PATH that climbs out", "PATH = ..\nFILE = outside.bin\nCHANGE 0 6F 4F\n", {}, 1, "o",
       "outside.bin"},
      {"climbing out, allowed", "FILE = ../outside.bin\nCHANGE 0 6F 4F\n", {"--outside"}, 0, "O", "outside.bin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(dir.path() / "elsewhere");
    dir.write("elsewhere/s.hxp", c.script);
    std::vector<std::string> arguments = {"apply", "-C", "tree", "elsewhere/s.hxp"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    Outcome apply = json_run(arguments);
    EXPECT_EQ(apply.run.exit_code, c.status) << apply.run.err;
    EXPECT_EQ(dir.read(c.file), c.after);
    if (c.status == 1) {
      EXPECT_EQ(apply.fault_reasons(), std::vector<std::string>{"outside"});
    }
    EXPECT_FALSE(fs::exists(dir.path() / "elsewhere" / "s.hxp-journal"));
  }
}

TEST_F(HxpFleet, ARunningProgramAsATargetIsBusy) {
  if (testing_windows_program()) GTEST_SKIP() << "a running program of Linux (ETXTBSY)";
  // A copy of cat, running while it waits for input that the test holds.
  fs::copy_file("/bin/cat", dir.path() / "tree" / "tool", fs::copy_options::overwrite_existing);
  fs::permissions(dir.path() / "tree" / "tool", fs::perms::owner_all);
  std::string tool = dir.file("tree/tool");
  int input[2];
  ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
  pid_t child = fork();
  if (child == 0) {
    dup2(input[0], STDIN_FILENO);
    execl(tool.c_str(), tool.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(input[0]);
  // Until it runs the copy, the child runs the test's own program.
  std::string exe = "/proc/" + std::to_string(child) + "/exe";
  int status = 0;
  bool ended = false;
  while (!ended && fs::read_symlink(exe) != fs::path(tool)) {
    std::this_thread::yield();
    ended = waitpid(child, &status, WNOHANG) == child;
  }
  ASSERT_FALSE(ended) << "the copy of cat did not run";
  bool text_busy = open(tool.c_str(), O_WRONLY | O_CLOEXEC) < 0 && errno == ETXTBSY;
  std::string first = dir.read("tree/tool").substr(0, 1);
  char hex[8];
  std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>(first[0]));
  dir.write("tool.hxp", std::string("FILE = tool\nCHANGE 0 ") + hex + " 00\n");
  Outcome check = json_run({"check", "-C", "tree", "tool.hxp"});
  close(input[1]);
  waitpid(child, &status, 0);
  if (!text_busy) GTEST_SKIP() << "this kernel lets a running program be opened for writing";
  EXPECT_EQ(check.run.exit_code, 75) << check.run.err;
  EXPECT_EQ(check.status(), "busy");
  EXPECT_EQ(check.fault_reasons(), std::vector<std::string>{"in-use"});
}

TEST_F(HxpFleet, ANameThatIsNoUtf8StillGivesValidJson) {
  if (testing_windows_program()) GTEST_SKIP() << "names are bytes on Linux only";
  dir.write("tree/caf\xE9.bin", "A");
  dir.write("latin.hxp", "FILE = caf\xE9.bin\nCHANGE 0 41 61\n");
  Outcome check = json_run({"check", "-C", "tree", "latin.hxp"});
  EXPECT_EQ(check.run.exit_code, 0) << check.run.err;
  // The byte that is no UTF-8 is U+FFFD in the JSON.
  EXPECT_EQ(check.files(), std::vector<std::string>{"tree/caf\xEF\xBF\xBD.bin original would-write"});
}

}  // namespace
}  // namespace hexpoke::testing
