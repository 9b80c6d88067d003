// hxp run as a shell script or CI would: its exit statuses, its diagnostics
// on standard error, and the round trip that is its main promise. A script
// that hxp diff makes turns the original into the modified files, applied by
// hexpoke or by hxp apply, and the script that hxp undo makes before it is
// applied turns them back.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "e2e/messages.h"
#include "support/program.h"
#include "support/read_only.h"
#include "support/temp_dir.h"

namespace hexpoke::testing {
namespace {

namespace fs = std::filesystem;

using Tree = std::map<std::string, std::string>;  // relative path → bytes

// The platform's separator in what the program under test prints.
std::string native(std::string path) {
  if (testing_windows_program()) std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

void write_tree(const fs::path& root, const Tree& tree) {
  for (const auto& [name, bytes] : tree) {
    fs::create_directories((root / name).parent_path());
    std::ofstream out(root / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
}

// Every file below the root but the scripts, by relative path.
Tree read_tree(const fs::path& root) {
  Tree tree;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file() || entry.path().extension() == ".hxp") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    tree[fs::relative(entry.path(), root).generic_string()] =
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return tree;
}

std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(n, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random() & 0xFF);
  return bytes;
}

// The bytes with `count` of them changed at places spread over the whole.
std::string scattered_changes(std::string bytes, int count, unsigned seed) {
  std::mt19937 random(seed);
  for (int i = 0; i < count; ++i) bytes[random() % bytes.size()] ^= static_cast<char>(1 + random() % 255);
  return bytes;
}

// The script with every hash of its fingerprint lines as "<hash>", so that
// a test can spell the script whole.
std::string without_hashes(std::string script) {
  constexpr std::string_view kAlgorithm = "xxh3-128:";
  auto is_hash = [](std::string_view text) {
    return text.size() >= 32 && std::all_of(text.begin(), text.begin() + 32, [](char c) {
             return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
  };
  for (std::size_t at = script.find(kAlgorithm); at != std::string::npos; at = script.find(kAlgorithm, at + 1)) {
    std::size_t hash = at + kAlgorithm.size();
    if (is_hash(std::string_view(script).substr(hash))) script.replace(hash, 32, "<hash>");
  }
  return script;
}

RunResult hxp_in(const fs::path& cwd, const std::vector<std::string>& arguments) {
  RunOptions options;
  options.cwd = cwd;
  RunResult result = run_hxp(arguments, options);
  EXPECT_FALSE(result.timed_out);
  return result;
}

struct Pair {
  const char* name;
  Tree original;
  Tree modified;
  bool grows;  // the modified files are longer somewhere: no undo
};

// The pairs of the round trip. A pair with one file named "-" compares two
// files; the others two folders.
std::vector<Pair> round_trip_pairs() {
  std::string base = random_bytes(64 * 1024, 1);
  std::string text = "lives=3\nlevel=1\n";
  return {
      {"scattered changes", {{"-", base}}, {{"-", scattered_changes(base, 300, 2)}}, false},
      {"every byte changed", {{"-", std::string(300, 'a')}}, {{"-", std::string(300, 'b')}}, false},
      {"identical", {{"-", base}}, {{"-", base}}, false},
      {"grown with zeros and more", {{"-", text}}, {{"-", text + std::string(5000, '\0') + "END" + '\0'}}, true},
      {"from an empty file", {{"-", ""}}, {{"-", "\x01\x00\x00\x02"}}, true},
      {"folders",
       {{"game.cfg", text},
        {"saves/slot 1.sav", base},
        {"saves/old/unchanged.sav", "same"},
        {"data/deep/er/x.bin", std::string(1000, '\x7f')}},
       {{"game.cfg", "lives=9\nlevel=1\n"},
        {"saves/slot 1.sav", scattered_changes(base, 50, 3)},
        {"saves/old/unchanged.sav", "same"},
        {"data/deep/er/x.bin", std::string(999, '\x7f') + '\x80'}},
       false},
  };
}

// Lays the pair out as the author has it: original/ and modified/ (each the
// file "orig.bin" / "mod.bin" for a file pair), and returns the diff
// arguments.
std::vector<std::string> lay_out(const TempDir& dir, const Pair& pair) {
  if (pair.original.count("-")) {
    dir.write("orig.bin", pair.original.at("-"));
    dir.write("mod.bin", pair.modified.at("-"));
    return {"orig.bin", "mod.bin"};
  }
  write_tree(dir.path() / "original", pair.original);
  write_tree(dir.path() / "modified", pair.modified);
  return {"original", "modified"};
}

// A user's copy of the original, with the script where the author says to
// put it: beside the original file, or at the top of the original folder.
fs::path users_copy(const TempDir& dir, const Pair& pair, const std::string& name, const std::string& script) {
  fs::path copy = dir.path() / name;
  fs::create_directories(copy);
  if (pair.original.count("-"))
    write_tree(copy, {{"orig.bin", pair.original.at("-")}});
  else
    write_tree(copy, pair.original);
  fs::copy_file(dir.path() / "patch.hxp", copy / "patch.hxp");
  (void)script;
  return copy;
}

Tree expected_tree(const Tree& tree) {
  if (!tree.count("-")) return tree;
  return {{"orig.bin", tree.at("-")}};
}

TEST(HxpRoundTrip, DiffThenApplyGivesTheModifiedFilesAndUndoGivesTheOriginalBack) {
  for (const Pair& pair : round_trip_pairs()) {
    SCOPED_TRACE(pair.name);
    TempDir dir;
    std::vector<std::string> inputs = lay_out(dir, pair);
    RunResult diff = hxp_in(dir.path(), {"diff", inputs[0], inputs[1], "-o", "patch.hxp"});
    ASSERT_EQ(diff.exit_code, 0) << diff.err;
    EXPECT_EQ(diff.out, "");
    EXPECT_EQ(diff.err, "");

    fs::path by_hexpoke = users_copy(dir, pair, "by-hexpoke", "patch.hxp");
    RunOptions options;
    options.cwd = by_hexpoke;
    EXPECT_EQ(run_checked({"patch.hxp"}, options), white(kDone) + prompt());
    EXPECT_EQ(read_tree(by_hexpoke), expected_tree(pair.modified));

    fs::path by_hxp = users_copy(dir, pair, "by-hxp", "patch.hxp");
    RunResult check = hxp_in(by_hxp, {"check", "patch.hxp"});
    EXPECT_EQ(check.exit_code, 0) << check.err;
    RunResult undo = hxp_in(by_hxp, {"undo", "patch.hxp", "-o", "undo.hxp"});
    RunResult apply = hxp_in(by_hxp, {"apply", "patch.hxp"});
    EXPECT_EQ(apply.exit_code, 0) << apply.err;
    // A script without a change, whole as hxp wrote it, has nothing to do.
    bool identical = pair.original == pair.modified;
    EXPECT_TRUE(apply.err.starts_with(identical ? "patch.hxp: nothing to change" : "patch.hxp: applied: ")) << apply.err;
    EXPECT_EQ(read_tree(by_hxp), expected_tree(pair.modified));

    if (pair.grows) {
      EXPECT_EQ(undo.exit_code, 1);
      EXPECT_NE(undo.err.find("longer"), std::string::npos) << undo.err;
      EXPECT_FALSE(fs::exists(by_hxp / "undo.hxp"));
      continue;
    }
    ASSERT_EQ(undo.exit_code, 0) << undo.err;
    RunResult undone = hxp_in(by_hxp, {"apply", "undo.hxp"});
    EXPECT_EQ(undone.exit_code, 0) << undone.err;
    EXPECT_EQ(read_tree(by_hxp), expected_tree(pair.original));
  }
}

// hexpoke takes a file that is not the original its fingerprint names for a
// faulty line, on the fingerprint's line (line 6 of what hxp diff writes):
// the script's changes would otherwise leave a mix of two versions.
TEST(HexpokeFingerprints, AFileThatIsNotTheOriginalIsAFaultyLineAndNothingIsWritten) {
  TempDir dir;
  fs::create_directories(dir.path() / "original");
  fs::create_directories(dir.path() / "modified");
  dir.write("original/data.bin", "ABCD");
  dir.write("modified/data.bin", "XBCD");
  RunResult diff = hxp_in(dir.path(), {"diff", "original", "modified", "-o", "fix.hxp"});
  ASSERT_EQ(diff.exit_code, 0) << diff.err;
  std::string script = dir.read("fix.hxp");
  ASSERT_NE(script.find("FILE = data.bin\r\n# hxp fingerprint: "), std::string::npos) << script;
  auto without_line = [](std::string text, std::string_view line_start) {
    std::size_t at = text.find(line_start);
    return text.erase(at, text.find('\n', at) + 1 - at);
  };
  const std::string without_fingerprint = without_line(script, "# hxp fingerprint: ");
  // Nor made by hxp: a script written by hand announces no end line.
  const std::string by_hand = without_line(without_line(without_fingerprint, "# Made by hxp"), "# Its last line");

  std::string refused = red(kOldValueMismatch, 6) + green(kNothingRewritten) + prompt();
  std::string done = white(kDone) + prompt();
  struct Case {
    const char* name;
    std::string file;
    const std::string& script;
    std::string out;
    std::string after;
  } cases[] = {
      {"the original", "ABCD", script, done, "XBCD"},
      {"another version of the same size", "ABCE", script, refused, "ABCE"},
      // Its change line finds another old value too.
      {"the modified version already", "XBCD", script,
       red(kOldValueMismatch, 6) + red(kOldValueMismatch, 7) + green(kNothingRewritten) + prompt(), "XBCD"},
      {"a longer file that begins as the original", "ABCDE", script, refused, "ABCDE"},
      // A line taken out of hxp's script: its end line no longer counts its
      // lines.
      {"another version, the fingerprint taken out", "ABCE", without_fingerprint,
       red(kSyntax, 7) + green(kNothingRewritten) + prompt(), "ABCE"},
      // A script without a fingerprint, by hand, is judged by its old values
      // alone, as ever.
      {"another version, by hand", "ABCE", by_hand, done, "XBCE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir user;
    user.write("data.bin", c.file);
    user.write("fix.hxp", c.script);
    RunOptions options;
    options.cwd = user.path();
    EXPECT_EQ(run_checked({"fix.hxp"}, options), c.out);
    EXPECT_EQ(user.read("data.bin"), c.after);
  }
}

// A script of hxp diff that is not as hxp wrote it, on the original file:
// cut short in a download, mid-line or at a line end, or with a value
// edited. Its lines would not make the modified version that its
// fingerprint names (line 6), and a cut one lacks its end line (its last
// line is faulty): refused whole, nothing written.
TEST(HexpokeFingerprints, AScriptCutShortOrEditedIsRefusedAndNothingIsWritten) {
  TempDir dir;
  fs::create_directories(dir.path() / "original");
  fs::create_directories(dir.path() / "modified");
  dir.write("original/data.bin", "ABCDEFGH");
  dir.write("modified/data.bin", "abcdEFGp");
  RunResult diff = hxp_in(dir.path(), {"diff", "original", "modified", "-o", "fix.hxp"});
  ASSERT_EQ(diff.exit_code, 0) << diff.err;
  const std::string script = dir.read("fix.hxp");
  const std::size_t last_change = script.find("CHANGE 00000007 48 70");
  ASSERT_NE(last_change, std::string::npos) << script;
  std::string edited = script;
  edited.replace(edited.find("CHANGE 00000001 42 62"), 21, "CHANGE 00000001 42 63");

  const std::string nothing = green(kNothingRewritten) + prompt();
  struct Case {
    const char* name;
    std::string script;
    std::string out;
    int hxp_status;  // 6: not the script hxp wrote (its end line tells); 1: its lines do not fit
  } const cases[] = {
      // Line 11 reads "CHANGE 00000007 48 7": a value in neither version.
      {"cut mid-line", script.substr(0, last_change + 20), red(kOldValueMismatch, 6) + red(kSyntax, 11) + nothing, 6},
      {"cut at a line end", script.substr(0, script.find("CHANGE 00000002")),
       red(kOldValueMismatch, 6) + red(kSyntax, 8) + nothing, 6},
      {"a value edited", edited, red(kOldValueMismatch, 6) + nothing, 1},
      // The line would fail once line 11 is applied: only the end line tells.
      {"a line after its end line", script + "CHANGE 00000007 48 71\r\n", red(kSyntax, 13) + nothing, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir user;
    user.write("data.bin", "ABCDEFGH");
    user.write("fix.hxp", c.script);
    RunOptions options;
    options.cwd = user.path();
    EXPECT_EQ(run_checked({"fix.hxp"}, options), c.out);
    EXPECT_EQ(user.read("data.bin"), "ABCDEFGH");
    EXPECT_FALSE(fs::exists(user.path() / "fix.hxp-journal"));
    // hxp refuses each of them too.
    EXPECT_EQ(hxp_in(user.path(), {"check", "fix.hxp"}).exit_code, c.hxp_status);
  }
}

TEST(HxpDiff, WritesAReadableScriptWithCrLfLineEnds) {
  TempDir dir;
  dir.write("a.bin", "Hello, World!");
  dir.write("b.bin", "Hello, world!?");
  RunResult diff = hxp_in(dir.path(), {"diff", "a.bin", "b.bin"});
  EXPECT_EQ(diff.exit_code, 0);
  EXPECT_EQ(without_hashes(diff.out),
            "# Made by hxp diff: the changes that turn the original into the modified version.\r\n"
            "# Its last line counts its files and lines, so that a copy cut short is refused.\r\n"
            "# original: a.bin\r\n"
            "# modified: b.bin\r\n"
            "FILE = a.bin\r\n"
            "# hxp fingerprint: 13 bytes xxh3-128:<hash>, becomes 14 bytes xxh3-128:<hash>\r\n"
            "CHANGE 00000007 57 77\r\n"
            "0000000D 3F\r\n"
            "# hxp end: 1 file, 9 lines\r\n");
  // The file is named by its name alone, whichever separator its path has.
  fs::create_directory(dir.path() / "sub");
  fs::copy_file(dir.path() / "a.bin", dir.path() / "sub" / "a.bin");
  EXPECT_NE(hxp_in(dir.path(), {"diff", "sub/a.bin", "b.bin"}).out.find("\r\nFILE = a.bin\r\n"), std::string::npos);
}

TEST(HxpDiff, FoldersAreNamedRelativeToTheScriptWithBackslashes) {
  TempDir dir;
  write_tree(dir.path() / "a", {{"sub/x.bin", "1"}, {"y.bin", "2"}});
  write_tree(dir.path() / "b", {{"sub/x.bin", "3"}, {"y.bin", "2"}});
  RunResult diff = hxp_in(dir.path(), {"diff", "a", "b"});
  EXPECT_EQ(diff.exit_code, 0);
  EXPECT_NE(without_hashes(diff.out)
                .find("\r\nFILE = sub\\x.bin\r\n"
                      "# hxp fingerprint: 1 bytes xxh3-128:<hash>, becomes 1 bytes xxh3-128:<hash>\r\n"
                      "CHANGE 00000000 31 33\r\n"),
            std::string::npos)
      << diff.out;
  EXPECT_EQ(diff.out.find("y.bin"), std::string::npos) << "an unchanged file gets no FILE line";
}

struct Refusal {
  const char* name;
  Tree original;
  Tree modified;
  const char* names;  // the file the message must name
  const char* says;
  bool posix_only = false;  // names that Windows cannot hold
};

TEST(HxpDiff, RefusesWhatNoScriptCanDoAndWritesNothing) {
  const std::vector<Refusal> refusals = {
      {"shorter", {{"x.bin", "abcd"}}, {{"x.bin", "abc"}}, "b/x.bin", "shorter than"},
      {"only in the original", {{"x.bin", "a"}, {"gone.bin", "a"}}, {{"x.bin", "a"}}, "a/gone.bin", "only on this side"},
      {"only in the modified", {{"x.bin", "a"}}, {{"x.bin", "a"}, {"new.bin", "a"}}, "b/new.bin", "only on this side"},
      {"a folder against a file", {{"x/y", "a"}}, {{"x", "a"}}, "a/x", "directory on one side"},
      {"a name a script line drops", {{" lead.bin", "a"}}, {{" lead.bin", "b"}}, "a/ lead.bin", "blank"},
      {"a name with a line break", {{"two\nlines", "a"}}, {{"two\nlines", "b"}}, "a/two", "line break", true},
      {"a name with a backslash", {{"back\\slash", "a"}}, {{"back\\slash", "b"}}, "a/back", "encoding", true},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.name);
    if (refusal.posix_only && testing_windows_program()) continue;
    TempDir dir;
    write_tree(dir.path() / "a", refusal.original);
    write_tree(dir.path() / "b", refusal.modified);
    RunResult diff = hxp_in(dir.path(), {"diff", "a", "b", "-o", "patch.hxp"});
    EXPECT_EQ(diff.exit_code, 1);
    EXPECT_NE(diff.err.find(native(refusal.names)), std::string::npos) << diff.err;
    EXPECT_NE(diff.err.find(refusal.says), std::string::npos) << diff.err;
    EXPECT_EQ(diff.out, "");
    EXPECT_FALSE(fs::exists(dir.path() / "patch.hxp"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2)
        << "no temporary file is left";
  }
}

TEST(HxpDiff, TroubleIsStatusTwoAndLeavesNoFile) {
  TempDir dir;
  dir.write("a.bin", "a");
  dir.write("b.bin", "b");
  struct Case {
    std::vector<std::string> arguments;
    const char* says;
  };
  const std::vector<Case> cases = {
      {{"diff", "missing.bin", "b.bin"}, "missing.bin"},
      {{"diff", "a.bin", "b.bin", "-o", "no-such-dir/patch.hxp"}, "no-such-dir"},
      {{"diff", "a.bin", "b.bin", "-o", "."}, "."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[1] + " " + c.arguments.back());
    RunResult diff = hxp_in(dir.path(), c.arguments);
    EXPECT_EQ(diff.exit_code, 2);
    EXPECT_NE(diff.err.find(c.says), std::string::npos) << diff.err;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST(HxpDiff, AWriteThatFailsHalfWayLeavesTheOlderScriptAsItWas) {
  if (testing_windows_program()) GTEST_SKIP() << "a file size limit is a POSIX thing";
  TempDir dir;
  dir.write("a.bin", std::string(10000, 'a'));
  dir.write("b.bin", std::string(10000, 'b'));
  dir.write("patch.hxp", "older");
  rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit limited = saved;
  limited.rlim_cur = 100000;  // the script of 10,000 changes is larger
  setrlimit(RLIMIT_FSIZE, &limited);
  RunResult diff = hxp_in(dir.path(), {"diff", "a.bin", "b.bin", "-o", "patch.hxp"});
  setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_EQ(diff.exit_code, 2);
  EXPECT_NE(diff.err.find("patch.hxp"), std::string::npos) << diff.err;
  EXPECT_EQ(dir.read("patch.hxp"), "older");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);
}

TEST(HxpDiff, OutputThroughALinkReplacesItsFileAndADeviceIsWrittenTo) {
  if (testing_windows_program()) GTEST_SKIP() << "links and device nodes of a POSIX system";
  TempDir dir;
  dir.write("a.bin", "a");
  dir.write("b.bin", "b");
  dir.write("real.hxp", "older");
  fs::create_symlink("real.hxp", dir.path() / "link.hxp");
  EXPECT_EQ(hxp_in(dir.path(), {"diff", "a.bin", "b.bin", "-o", "link.hxp"}).exit_code, 0);
  EXPECT_TRUE(fs::is_symlink(dir.path() / "link.hxp"));
  EXPECT_NE(dir.read("real.hxp").find("CHANGE 00000000 61 62"), std::string::npos);

  // A null device of the test's own, so that a fault cannot replace the
  // system's /dev/null with a file.
  if (mknod(dir.file("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) GTEST_SKIP() << "mknod needs root";
  EXPECT_EQ(hxp_in(dir.path(), {"diff", "a.bin", "b.bin", "-o", "null"}).exit_code, 0);
  EXPECT_TRUE(fs::is_character_file(dir.path() / "null"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 5);
}

class HxpScript : public ::testing::Test {
 protected:
  // a.bin: 16 bytes counting up from 00.
  void SetUp() override { dir.write("a.bin", counting_bytes(16)); }

  RunResult hxp(const std::vector<std::string>& arguments) { return hxp_in(dir.path(), arguments); }
  RunResult with_script(const std::string& command, const std::string& text) {
    dir.write("fix.hxp", text);
    return hxp({command, "fix.hxp"});
  }
  std::string a(const std::string& what) { return "fix.hxp:" + what; }

  TempDir dir;
};

TEST_F(HxpScript, CheckNamesEveryFaultyLineWithWhatTheFileHolds) {
  RunResult check = with_script("check",
                                "FILE = a.bin\r\n"
                                "CHANGE 20 00 FF\r\n"
                                "CHANGE 5 AA FF\r\n"
                                "HELLO FF\r\n"
                                "CHANGE 5 05 1FF\r\n"
                                "CHECK maybe\r\n");
  std::string target = native("./a.bin");
  EXPECT_EQ(check.exit_code, 1);
  EXPECT_EQ(check.out, "");
  EXPECT_EQ(check.err,
            lines("fix.hxp:2: " + target + ": address 00000020 lies past the end of the file, whose size is 16 bytes\n"
                  "fix.hxp:3: " + target + ": the byte at 00000005 is 05, not the expected AA\n"
                  "fix.hxp:4: unknown command 'HELLO'\n"
                  "fix.hxp:5: " + target + ": invalid new value '1FF'\n"
                  "fix.hxp:6: CHECK takes ON or OFF, not 'maybe'\n"
                  "hxp: fix.hxp: 5 faulty lines; it would not apply, and nothing was written\n"));
  EXPECT_EQ(dir.read("a.bin"), counting_bytes(16));
}

TEST_F(HxpScript, CheckFindsTheLineThatWouldFailHalfWay) {
  // Both lines pass the validate pass, but once line 2 has written 11, line 3
  // finds 11 where it expects 00.
  RunResult check = with_script("check", "FILE=a.bin\nCHANGE 0 00 11\nCHANGE 0 00 22\n");
  EXPECT_EQ(check.exit_code, 1);
  EXPECT_NE(check.err.find(a("3: ") + native("./a.bin") +
                           ": when applied, the byte at 00000000 is 11, not the expected 00: line 2 changes it first"),
            std::string::npos)
      << check.err;
  // Without old values the second change simply wins: a warning, status 0.
  RunResult warned = with_script("check", "FILE=a.bin\nCHANGE 0 11\nCHANGE 0 22\n");
  EXPECT_EQ(warned.exit_code, 0);
  EXPECT_NE(warned.err.find(a("3: warning: ")), std::string::npos) << warned.err;
  EXPECT_NE(warned.err.find("changed again; line 2 changes it first"), std::string::npos) << warned.err;
  EXPECT_EQ(dir.read("a.bin"), counting_bytes(16));
}

TEST_F(HxpScript, ApplyWritesNothingUnlessTheWholeScriptApplies) {
  RunResult refused = with_script("apply", "FILE=a.bin\nCHANGE 1 01 AA\nCHANGE 0 00 11\nCHANGE 0 00 22\n");
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(dir.read("a.bin"), counting_bytes(16));

  RunResult applied = with_script("apply", "FILE=a.bin\nCHANGE 1 01 AA\n10 BB\n");
  EXPECT_EQ(applied.exit_code, 0) << applied.err;
  EXPECT_EQ(applied.err, lines("fix.hxp: applied: 1 file, 1 byte changed, 1 added\n"));
  std::string expected = counting_bytes(16) + "\xBB";
  expected[1] = '\xAA';
  EXPECT_EQ(dir.read("a.bin"), expected);
}

TEST_F(HxpScript, ATargetThatCannotBeWrittenIsRefusedBeforeAnythingIsWritten) {
  dir.write("b.bin", counting_bytes(16));
  ReadOnlyFile read_only(dir.file("b.bin"));
  if (!read_only.unavailable().empty()) GTEST_SKIP() << read_only.unavailable();
  if (read_only.needs_unprivileged_run()) GTEST_SKIP() << "hxp is not run as another user here";
  RunResult apply = with_script("apply",
                                "FILE=a.bin\n"
                                "CHANGE 0 00 AA\n"
                                "FILE=b.bin\n"
                                "CHANGE 0 00 AA\n"
                                "CHANGE 1 01 AA\n"
                                "FILE=a.bin\n"
                                "CHANGE 1 01 BB\n");
  EXPECT_EQ(apply.exit_code, 1);
  EXPECT_NE(apply.err.find(a("4: ") + native("./b.bin") + ": cannot be opened for writing: "), std::string::npos)
      << apply.err;
  EXPECT_EQ(dir.read("a.bin"), counting_bytes(16));
  EXPECT_EQ(dir.read("b.bin"), counting_bytes(16));
  // check says the same, and writes nothing either.
  EXPECT_EQ(hxp({"check", "fix.hxp"}).exit_code, 1);
}

TEST_F(HxpScript, UndoRefusesLinesThatMakeAFileLonger) {
  RunResult undo = with_script("undo", "FILE=a.bin\nCHANGE 0 00 11\n10 22\n");
  EXPECT_EQ(undo.exit_code, 1);
  EXPECT_NE(undo.err.find(a("3: ") + native("./a.bin") + ": makes the file longer"), std::string::npos) << undo.err;
  EXPECT_EQ(undo.out, "");
}

TEST_F(HxpScript, UndoPutsBackTheByteBeforeTheScriptWhateverTheOrder) {
  // The byte at 0 is changed twice; the undo script has one line for it.
  RunResult undo = with_script("undo", "FILE=a.bin\nCHANGE 0 11\nCHANGE 0 22\nCHECK OFF\nCHANGE 3 99 33\n");
  EXPECT_EQ(undo.exit_code, 0) << undo.err;
  EXPECT_NE(undo.out.find("FILE = a.bin\r\nCHANGE 00000000 22 00\r\nCHANGE 00000003 33 03\r\n"), std::string::npos)
      << undo.out;
}

TEST_F(HxpScript, TroubleWithTheScriptItselfIsStatusTwo) {
  fs::create_directory(dir.path() / "folder.hxp");
  for (const char* command : {"check", "apply", "undo"}) {
    SCOPED_TRACE(command);
    RunResult missing = hxp({command, "missing.hxp"});
    EXPECT_EQ(missing.exit_code, 2);
    EXPECT_NE(missing.err.find("missing.hxp"), std::string::npos) << missing.err;
    EXPECT_EQ(hxp({command, "folder.hxp"}).exit_code, 2);
  }
}

TEST(HxpCommandLine, HelpVersionAndUsageErrors) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    const char* out_starts;  // standard output begins so; empty: prints nothing
    const char* err_has;     // standard error holds this; empty: stays empty
  };
  const std::vector<Case> cases = {
      {{"--help"}, 0, "usage: hxp COMMAND", ""},
      {{"help"}, 0, "usage: hxp COMMAND", ""},
      {{"help", "diff"}, 0, "usage: hxp diff ORIGINAL MODIFIED", ""},
      {{"undo", "--help"}, 0, "usage: hxp undo SCRIPT", ""},
      {{"--version"}, 0, "hxp ", ""},
      {{}, 2, "", "usage: hxp COMMAND"},
      {{"frobnicate"}, 2, "", "unknown command 'frobnicate'"},
      {{"help", "frobnicate"}, 2, "", "unknown command 'frobnicate'"},
      {{"diff", "a"}, 2, "", "missing MODIFIED"},
      {{"check"}, 2, "", "missing SCRIPT"},
      {{"check", "a", "b"}, 2, "", "too many arguments"},
      {{"check", "-o", "x", "a"}, 2, "", "-o is not one of its options"},
      {{"apply", "--frobnicate", "a"}, 2, "", "unknown option '--frobnicate'"},
      {{"diff", "a", "b", "-o"}, 2, "", "needs a file name"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.empty() ? "(none)" : c.arguments[0]);
    RunResult run = hxp_in(dir.path(), c.arguments);
    EXPECT_EQ(run.exit_code, c.status);
    EXPECT_EQ(run.out.substr(0, std::string(c.out_starts).size()), c.out_starts);
    if (*c.out_starts == '\0') {
      EXPECT_EQ(run.out, "");
    }
    if (*c.err_has == '\0')
      EXPECT_EQ(run.err, "");
    else
      EXPECT_NE(run.err.find(c.err_has), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace hexpoke::testing
