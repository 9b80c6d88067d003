// hxp diff on folders as they are in the world: files reached by several
// ways, outputs that stand among the inputs, entries to leave out, entries
// that are no files, and the reasons the system gives.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "e2e/messages.h"
#include "support/program.h"
#include "support/temp_dir.h"

namespace hexpoke::testing {
namespace {

namespace fs = std::filesystem;

using Tree = std::map<std::string, std::string>;  // relative path → bytes

// Each file's parent folders are made first, so a name such as "saves/old/a.log" can be written
// into an empty root. Only the names listed are touched, so a second call over an existing tree
// replaces those files and leaves every other entry alone.
void write_tree(const fs::path& root, const Tree& tree) {
  for (const auto& [name, bytes] : tree) {
    fs::create_directories((root / name).parent_path());
    // The file is truncated, so a name that already holds longer bytes ends up with exactly the
    // new ones.
    std::ofstream out(root / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
}

// The platform's separator in what the program under test prints.
std::string native(std::string path) {
  // Only when testing_windows_program() is true does "a/y.bin" become "a\y.bin"; otherwise the
  // path comes back unchanged.
  if (testing_windows_program()) std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// A run that timed out is recorded as a non-fatal failure, and the result is still returned, so
// the caller's own checks on status and output also report.
RunResult hxp_in(const fs::path& cwd, const std::vector<std::string>& arguments, bool unprivileged = false) {
  RunOptions options;
  options.cwd = cwd;
  options.unprivileged = unprivileged;
  RunResult result = run_hxp(arguments, options);
  EXPECT_FALSE(result.timed_out);
  return result;
}

// The search resumes one byte after each match, so overlapping matches count: "aa" is found twice
// in "aaa".
std::size_t count(const std::string& text, const std::string& what) {
  std::size_t found = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++found;
  return found;
}

// The names are sorted, so they can be compared with a literal list whatever order the folder is
// listed in.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A whole line must end in CRLF and start either the script or after another CRLF, so "FILE =
// x.bin" does not match inside "FILE = x.bin.bak" or "MYFILE = x.bin". A last line without CRLF is
// never found.
bool has_line(const std::string& script, const std::string& line) {
  return script.starts_with(line + "\r\n") || script.find("\r\n" + line + "\r\n") != std::string::npos;
}

// One folder layout for the identity test: how a and b are built, the exit status expected, how
// many FILE lines the script has, and what standard error must name.
struct Layout {
  const char* name;
  std::function<void(const fs::path& a, const fs::path& b)> make;
  int status;
  int file_lines;                     // FILE lines of the script
  std::vector<std::string> err_has;   // what standard error names
  // Left null when no single FILE line needs checking.
  const char* file_line = nullptr;    // one of them, when it matters
};

// The target is stored as given, so a relative target such as "real" or "." is resolved from the
// link's own folder, not from the current directory.
void make_link(const fs::path& target, const fs::path& link) { fs::create_symlink(target, link); }

TEST(HxpDiffByIdentity, AFileReachedByManyWaysIsComparedAndWrittenOnce) {
  const std::vector<Layout> layouts = {
      {"two hard links to one original",
       [](const fs::path& a, const fs::path& b) {
         // x.bin and y.bin are one file in a, while b holds two separate files with equal bytes;
         // one FILE line is expected.
         write_tree(a, {{"x.bin", "1111"}});
         fs::create_hard_link(a / "x.bin", a / "y.bin");
         write_tree(b, {{"x.bin", "1221"}, {"y.bin", "1221"}});
       },
       0, 1, {}},
      {"hard links on both sides",
       [](const fs::path& a, const fs::path& b) {
         write_tree(a, {{"x.bin", "1111"}});
         fs::create_hard_link(a / "x.bin", a / "y.bin");
         write_tree(b, {{"x.bin", "1221"}});
         fs::create_hard_link(b / "x.bin", b / "y.bin");
       },
       0, 1, {}},
      {"a folder linked beside the real one",
       [](const fs::path& a, const fs::path& b) {
         // a/link/f.bin and a/real/f.bin are the same file, so the change must be written once, by
         // its real path.
         write_tree(a, {{"real/f.bin", "abc"}, {"real/g.bin", "same"}});
         write_tree(b, {{"real/f.bin", "aXc"}, {"real/g.bin", "same"}});
         make_link("real", a / "link");
         make_link("real", b / "link");
       },
       0, 1, {}, "FILE = real\\f.bin"},  // by its own path, not the link's
      {"two links to . in both trees",
       [](const fs::path& a, const fs::path& b) {
         write_tree(a, {{"f.bin", "abc"}});
         write_tree(b, {{"f.bin", "abX"}});
         // Each tree holds two links that lead back to its own top, so a walk that followed them
         // would meet f.bin again and again.
         for (const fs::path& top : {a, b}) {
           make_link(".", top / "l1");
           make_link(".", top / "l2");
         }
       },
       0, 1, {}},
      {"one original, two modified files that differ",
       [](const fs::path& a, const fs::path& b) {
         // One original file would have to become two different files, which a script cannot do:
         // status 1, no FILE line, and all four paths named.
         write_tree(a, {{"x.bin", "1111"}});
         fs::create_hard_link(a / "x.bin", a / "y.bin");
         write_tree(b, {{"x.bin", "1221"}, {"y.bin", "1331"}});
       },
       1, 0, {"a/y.bin", "a/x.bin", "b/y.bin", "b/x.bin", "one file into two"}},
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    TempDir dir;
    // The layout is built under absolute paths, but the diff below names the folders "a" and "b"
    // relative to dir, which is why the expected messages read "a/y.bin".
    layout.make(dir.path() / "a", dir.path() / "b");
    RunResult diff = hxp_in(dir.path(), {"diff", "a", "b"});
    EXPECT_EQ(diff.exit_code, layout.status) << diff.err;
    // Only FILE lines that follow a line break are counted.
    EXPECT_EQ(count(diff.out, "\r\nFILE"), static_cast<std::size_t>(layout.file_lines)) << diff.out;
    for (const std::string& named : layout.err_has)
      EXPECT_NE(diff.err.find(native(named)), std::string::npos) << named << " in " << diff.err;
    // A layout that expects no names expects no warnings either: standard error must be empty.
    if (layout.err_has.empty()) {
      EXPECT_EQ(diff.err, "");
    }
    if (layout.file_line) {
      EXPECT_TRUE(has_line(diff.out, layout.file_line)) << diff.out;
    }
  }
}

TEST(HxpDiffOutput, AnOutputThatIsAnInputIsRefusedBeforeAnythingIsReadOrWritten) {
  struct Case {
    const char* output;
    bool posix_only;
  };
  // Each output reaches an input by a different way: by its name, with "./", the modified input
  // itself, a hard link to the original, and a symbolic link to it.
  const Case cases[] = {
      {"o2", false}, {"./o2", false}, {"ls.mod", false}, {"hard.link", false}, {"sym.link", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    if (c.posix_only && testing_windows_program()) continue;
    TempDir dir;
    dir.write("o2", "original");
    dir.write("ls.mod", "modified");
    fs::create_hard_link(dir.path() / "o2", dir.path() / "hard.link");
    make_link("o2", dir.path() / "sym.link");
    RunResult diff = hxp_in(dir.path(), {"diff", "o2", "ls.mod", "-o", c.output});
    EXPECT_EQ(diff.exit_code, 2);
    EXPECT_NE(diff.err.find("would be written over this input"), std::string::npos) << diff.err;
    EXPECT_EQ(dir.read("o2"), "original");
    EXPECT_EQ(dir.read("ls.mod"), "modified");
    // The listing shows that no script and no temporary file was left beside the inputs.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"hard.link", "ls.mod", "o2", "sym.link"}));
  }
  // In a folder diff, an output that is one of the files compared.
  TempDir dir;
  write_tree(dir.path() / "a", {{"x.bin", "1"}});
  write_tree(dir.path() / "b", {{"x.bin", "2"}});
  // Here the output is one of the files inside a compared folder rather than a top-level input.
  RunResult diff = hxp_in(dir.path(), {"diff", "a", "b", "-o", "b/x.bin"});
  EXPECT_EQ(diff.exit_code, 2);
  EXPECT_NE(diff.err.find(native("b/x.bin") + ": the script would be written over this input"), std::string::npos)
      << diff.err;
  EXPECT_EQ(dir.read("b/x.bin"), "2");
  EXPECT_EQ(names_in(dir.path() / "b"), std::vector<std::string>{"x.bin"});
}

TEST(HxpDiffOutput, AnOutputInsideAComparedFolderIsNotCompared) {
  TempDir dir;
  write_tree(dir.path() / "a", {{"x.bin", "1"}, {"sub/y.bin", "same"}});
  write_tree(dir.path() / "b", {{"x.bin", "2"}, {"sub/y.bin", "same"}});
  // The output stands at the top of a, in a sub folder of a, and at the top of b.
  for (const char* output : {"a/fix.hxp", "a/sub/fix.hxp", "b/fix.hxp"}) {
    SCOPED_TRACE(output);
    // Made anew, then over the script of the run before.
    for (int run = 0; run < 2; ++run) {
      // On the second pass the script from the first pass already stands in the compared folder.
      // Unless it is left out, it would be present on one side only, and the diff would fail.
      RunResult diff = hxp_in(dir.path(), {"diff", "a", "b", "-o", output});
      EXPECT_EQ(diff.exit_code, 0) << diff.err;
      std::string script = dir.read(output);
      EXPECT_TRUE(has_line(script, "FILE = x.bin")) << script;
      // Any other FILE text in the script, even inside a name, raises this count.
      EXPECT_EQ(count(script, "FILE"), 1u) << script;
    }
    fs::remove(dir.path() / output);
  }
}

TEST(HxpDiffOutput, AReplacedOutputKeepsItsPermissions) {
  if (testing_windows_program()) GTEST_SKIP() << "POSIX modes; Windows keeps attributes and ACLs by ReplaceFileW";
  TempDir dir;
  dir.write("a.bin", "1");
  dir.write("b.bin", "2");
  // Each mode gives a different pattern of owner, group and other bits, so keeping the mode is
  // told apart from falling back to a default.
  for (mode_t mode : {0600, 0640, 0604}) {
    SCOPED_TRACE(mode);
    dir.write("fix.hxp", "older");
    chmod(dir.file("fix.hxp").c_str(), mode);
    EXPECT_EQ(hxp_in(dir.path(), {"diff", "a.bin", "b.bin", "-o", "fix.hxp"}).exit_code, 0);
    struct stat status {};
    stat(dir.file("fix.hxp").c_str(), &status);
    // The mask keeps the permission and special bits and drops the bits that give the file type.
    EXPECT_EQ(status.st_mode & 07777, mode);
    EXPECT_NE(dir.read("fix.hxp"), "older");
  }
}

TEST(HxpDiffOutput, ALinkToNothingIsRefusedRatherThanReplaced) {
  if (testing_windows_program()) GTEST_SKIP() << "Wine shows a POSIX link to nothing as no file at all";
  TempDir dir;
  dir.write("a.bin", "1");
  dir.write("b.bin", "2");
  // The link points into a folder that does not exist.
  make_link("gone/fix.hxp", dir.path() / "fix.hxp");
  RunResult diff = hxp_in(dir.path(), {"diff", "a.bin", "b.bin", "-o", "fix.hxp"});
  EXPECT_EQ(diff.exit_code, 2);
  EXPECT_NE(diff.err.find("fix.hxp: a link to a file that does not exist"), std::string::npos) << diff.err;
  // The link is still a link; no regular file was put in its place.
  EXPECT_TRUE(fs::is_symlink(dir.path() / "fix.hxp"));
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a.bin", "b.bin", "fix.hxp"}));
}

TEST(HxpDiffExclude, PatternsLeaveEntriesOut) {
  // a.log and cache/ are on one side only; saves/slot.sav differs.
  const Tree original = {{"game.cfg", "lives=3"}, {"saves/slot.sav", "1"}, {"saves/old/a.log", "x"},
                         {"cache/c.bin", "x"}, {"a.log", "x"}};
  const Tree modified = {{"game.cfg", "lives=9"}, {"saves/slot.sav", "2"}};
  struct Case {
    std::vector<std::string> excludes;
    int status;
    std::vector<std::string> file_lines;  // FILE values of the script
    const char* err_has;
  };
  const std::vector<Case> cases = {
      {{}, 1, {}, "present only on this side; nothing in b matches it (a script cannot create or remove a file: "
                  "leave it out with --exclude)"},
      {{"*.log", "cache"}, 0, {"game.cfg", "saves\\slot.sav"}, ""},
      {{"*.log", "cache/"}, 0, {"game.cfg", "saves\\slot.sav"}, ""},
      {{"*.log", "cache", "saves"}, 0, {"game.cfg"}, ""},
      {{"*.log", "c*/c.bin"}, 0, {"game.cfg", "saves\\slot.sav"}, ""},  // the folder stays, empty on one side
      {{"*.log", "/cache", "*.cfg"}, 0, {"saves\\slot.sav"}, ""},
      {{"/a.log", "cache"}, 1, {}, "a/saves/old/a.log"},  // from the top only
      {{"saves/*.log", "/a.log", "cache"}, 1, {}, "a/saves/old/a.log"},  // '*' stops at '/'
      {{"saves/**.log", "/a.log", "cache"}, 0, {"game.cfg", "saves\\slot.sav"}, ""},
      // Case, where names ignore it.
      {{"*.LOG", "cache"}, testing_windows_program() ? 0 : 1, {"game.cfg", "saves\\slot.sav"}, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"diff", "a", "b"};
    std::string shown;
    for (const std::string& pattern : c.excludes) {
      // Each pattern takes its own --exclude argument.
      arguments.insert(arguments.end(), {"--exclude", pattern});
      shown += pattern + " ";
    }
    SCOPED_TRACE(shown);
    TempDir dir;
    write_tree(dir.path() / "a", original);
    write_tree(dir.path() / "b", modified);
    // These empty folders in b make cache/ and saves/old/ exist on both sides, so that only the
    // files inside them are present on one side.
    fs::create_directories(dir.path() / "b" / "cache");
    fs::create_directories(dir.path() / "b" / "saves" / "old");
    RunResult diff = hxp_in(dir.path(), arguments);
    EXPECT_EQ(diff.exit_code, c.status) << diff.err;
    // For the cases with status 0, err_has is empty. find locates an empty string at 0 in any
    // text, so only the failing cases actually test standard error.
    EXPECT_NE(diff.err.find(native(c.err_has)), std::string::npos) << diff.err;
    // A failing diff gives no script, so there are no FILE lines to check.
    if (c.status != 0) continue;
    EXPECT_EQ(count(diff.out, "\r\nFILE = "), c.file_lines.size()) << diff.out;
    for (const std::string& value : c.file_lines) EXPECT_TRUE(has_line(diff.out, "FILE = " + value)) << diff.out;
  }
}

// A socket at the path, as a running program leaves one; false when none
// can be made there.
bool make_socket(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string name = path.string();
  // sun_path has a fixed size and needs room for the closing zero byte. A temporary path too long
  // for it gives false rather than a socket at a shortened path.
  if (name.size() >= sizeof address.sun_path) return false;
  // The address was zero-filled, so the byte after the copied name already ends it.
  std::copy(name.begin(), name.end(), address.sun_path);
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  // bind makes the socket's entry in the folder. Closing the descriptor leaves that entry behind
  // with no program listening.
  bool made = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (fd >= 0) close(fd);
  return made;
}

TEST(HxpDiffSpecial, WhatIsNeitherAFileNorAFolderIsNamedAndLeftOut) {
  if (testing_windows_program()) GTEST_SKIP() << "FIFOs, sockets and links to nothing of a POSIX system";
  TempDir dir;
  write_tree(dir.path() / "a", {{"x.bin", "1"}});
  write_tree(dir.path() / "b", {{"x.bin", "2"}});
  // The same dangling link stands in both trees.
  make_link("nowhere", dir.path() / "a" / "dangling");
  make_link("nowhere", dir.path() / "b" / "dangling");
  // The FIFO is in a only and the socket in b only. Because both are left out, neither counts as
  // present on one side, and the status stays 0.
  ASSERT_EQ(mkfifo((dir.path() / "a" / "pipe").c_str(), 0666), 0);
  ASSERT_TRUE(make_socket(dir.path() / "b" / "socket"));
  RunResult diff = hxp_in(dir.path(), {"diff", "a", "b"});
  EXPECT_EQ(diff.exit_code, 0) << diff.err;
  EXPECT_TRUE(has_line(diff.out, "FILE = x.bin")) << diff.out;
  // The warnings come in this exact order: every entry of a before those of b, and within a tree
  // by name.
  EXPECT_EQ(diff.err, "hxp: warning: a/dangling: a link that leads nowhere; left out\n"
                      "hxp: warning: a/pipe: neither a file nor a folder (a device, a pipe or a socket); left out\n"
                      "hxp: warning: b/dangling: a link that leads nowhere; left out\n"
                      "hxp: warning: b/socket: neither a file nor a folder (a device, a pipe or a socket); left out\n");

  // Left out on one side, it leaves the file of the other side alone.
  write_tree(dir.path() / "b", {{"pipe", "a file"}});
  // b/pipe is now a regular file. Its counterpart in a is still a FIFO and is left out, so the
  // file in b stands alone and fails the diff.
  diff = hxp_in(dir.path(), {"diff", "a", "b"});
  EXPECT_EQ(diff.exit_code, 1);
  EXPECT_NE(diff.err.find("b/pipe: present only on this side"), std::string::npos) << diff.err;
}

TEST(HxpDiffReasons, AnInputThatCannotBeReadIsReportedWithTheSystemsReason) {
  if (testing_windows_program()) GTEST_SKIP() << "the user nobody and POSIX permissions";
  // As root, a mode of 0 would not stop any read, so the runs are made unprivileged instead.
  bool as_nobody = geteuid() == 0;
  if (as_nobody) {
    if (std::string why = unprivileged_run_unavailable(); !why.empty()) GTEST_SKIP() << why;
  }
  TempDir dir;
  write_tree(dir.path() / "a", {{"x.bin", "1"}, {"locked.bin", "1"}});
  write_tree(dir.path() / "b", {{"x.bin", "2"}, {"locked.bin", "1"}});
  chmod(dir.file("a/locked.bin").c_str(), 0);
  write_tree(dir.path() / "c", {{"x.bin", "1"}});
  // A folder with mode 0 cannot be listed, so c fails as a whole, before any file in it is read.
  chmod(dir.file("c").c_str(), 0);
  struct Case {
    std::vector<std::string> arguments;
    const char* says;
  };
  // Each message is compared whole: a path relative to the working folder followed by the system's
  // reason, with status 2 and no warning-and-go-on.
  const Case cases[] = {
      {{"diff", "a", "b"}, "hxp: a/locked.bin: Permission denied\n"},
      {{"diff", "a/locked.bin", "b/locked.bin"}, "hxp: a/locked.bin: Permission denied\n"},
      {{"diff", "c", "b"}, "hxp: c: Permission denied\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[1]);
    RunResult diff = hxp_in(dir.path(), c.arguments, as_nobody);
    EXPECT_EQ(diff.exit_code, 2);
    EXPECT_EQ(diff.err, c.says);
  }
  // Mode 0755 gives the folder back its list and search rights, which removing the files inside it
  // needs.
  chmod(dir.file("c").c_str(), 0755);
}

TEST(HxpDiffNames, NamesPairAsTheFileSystemTellsThemApart) {
  TempDir dir;
  write_tree(dir.path() / "a", {{"Data/Level.DAT", "1"}});
  write_tree(dir.path() / "b", {{"data/level.dat", "2"}});
  RunResult diff = hxp_in(dir.path(), {"diff", "a", "b"});
  if (testing_windows_program()) {
    // One name on Windows, in any case: the script names the original's.
    EXPECT_EQ(diff.exit_code, 0) << diff.err;
    EXPECT_TRUE(has_line(diff.out, "FILE = Data\\Level.DAT")) << diff.out;
  } else {
    EXPECT_EQ(diff.exit_code, 1);
    // On a POSIX system, "Data" and "data" are two names, so the first unpaired entry is the
    // folder itself.
    EXPECT_NE(diff.err.find("a/Data: present only on this side"), std::string::npos) << diff.err;
  }
}

TEST(HxpUndo, AFileValueOfTheLongestLineGivesAnUndoThatReadsBack) {
  // A FILE value of 506 characters: "FILE=" and it make a line of 511, the
  // longest that hexpoke and hxp read.
  if (testing_windows_program())
    GTEST_SKIP() << "Wine's GetFinalPathNameByHandleW fails (ERROR_MORE_DATA) for a path of MAX_PATH characters "
                    "or more, which hxp's check of the script's folder asks for";
  // The value is made of 200 + 1 + 200 + 1 + 104 characters. Splitting it into three names keeps
  // each one under the usual limit of 255 bytes for a single name.
  const std::string value = std::string(200, 'd') + "\\" + std::string(200, 'e') + "\\" + std::string(104, 'f');
  ASSERT_EQ(value.size(), 506u);
  TempDir dir;
  std::string relative = value;
  // The script's separators are backslashes; on disk the path needs forward slashes.
  std::replace(relative.begin(), relative.end(), '\\', '/');
  write_tree(dir.path(), {{relative, "\x01\x02"}});
  // The line is written with no spaces around "=", so "FILE=" plus the value makes exactly 511
  // characters. The change turns the byte 01 at address 0 into 11.
  dir.write("fix.hxp", "FILE=" + value + "\r\nCHANGE 0 01 11\r\n");
  RunResult undo = hxp_in(dir.path(), {"undo", "fix.hxp", "-o", "undo.hxp"});
  ASSERT_EQ(undo.exit_code, 0) << undo.err;
  std::string script = dir.read("undo.hxp");
  EXPECT_TRUE(has_line(script, "FILE=" + value)) << script;
  // The loop walks from one CRLF to the next and measures each line without its CRLF. A final line
  // with no CRLF is not measured.
  for (std::size_t start = 0, end; (end = script.find("\r\n", start)) != std::string::npos; start = end + 2)
    EXPECT_LE(end - start, 511u) << script.substr(start, 40);
  // Applying fix.hxp makes the first byte 11. Applying the undo must bring the file back to 01 02.
  ASSERT_EQ(hxp_in(dir.path(), {"apply", "fix.hxp"}).exit_code, 0);
  RunResult undone = hxp_in(dir.path(), {"apply", "undo.hxp"});
  EXPECT_EQ(undone.exit_code, 0) << undone.err;
  EXPECT_EQ(dir.read(relative), "\x01\x02");
}

TEST(HxpUndo, AnOutputThatIsTheScriptOrOneOfItsFilesIsRefused) {
  struct Case {
    const char* output;
    const char* says;
  };
  const Case cases[] = {
      {"fix.hxp", "it is the script itself"},
      {"./fix.hxp", "it is the script itself"},
      {"data.bin", "a file that the script changes"},
      {"data.link", "a file that the script changes"},  // a hard link to it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    TempDir dir;
    dir.write("data.bin", "AB");
    const std::string script = "FILE = data.bin\r\nCHANGE 0 41 5A\r\n";
    dir.write("fix.hxp", script);
    // The link is made after data.bin is written, so both names are one file, and the undo's
    // output would write over a file the script changes.
    fs::create_hard_link(dir.path() / "data.bin", dir.path() / "data.link");
    RunResult undo = hxp_in(dir.path(), {"undo", "fix.hxp", "-o", c.output});
    EXPECT_EQ(undo.exit_code, 2);
    EXPECT_NE(undo.err.find(c.says), std::string::npos) << undo.err;
    EXPECT_EQ(dir.read("fix.hxp"), script);
    EXPECT_EQ(dir.read("data.bin"), "AB");
    // No output and no temporary file is left in the folder.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"data.bin", "data.link", "fix.hxp"}));
  }
}

TEST(HxpDiffLarge, FilesOfAnySizeAreComparedAndOnlyABytePastFFFFFFFFIsRefused) {
  if (testing_windows_program()) GTEST_SKIP() << "10 GiB read through Wine takes minutes";
  // Two sparse files of 5 GiB, which take no room, with one byte changed at
  // a low address. hxp diff reads both whole, for the fingerprints: 10 GiB
  // of holes, read as zeros, and 8 GiB more below. A tmpfs reads them in a
  // few seconds; a disk fills the page cache with them, which takes minutes.
  constexpr std::uint64_t kSize = std::uint64_t{5} << 30;
  // /dev/shm is used when it exists, for the speed the comment above gives. Otherwise the files go
  // to the system's temporary folder.
  bool in_memory = fs::is_directory("/dev/shm");
  TempDir dir(in_memory ? fs::path("/dev/shm") : fs::temp_directory_path());
  RunOptions options;
  options.cwd = dir.path();
  // The long timeout covers the slow case on a disk.
  options.timeout = std::chrono::minutes(25);
  for (const char* name : {"a.bin", "b.bin"}) {
    dir.write(name, "");
    // Growing an empty file with resize_file leaves holes that read as zero bytes.
    fs::resize_file(dir.file(name), kSize);
  }
  {
    std::fstream b(dir.file("b.bin"), std::ios::in | std::ios::out | std::ios::binary);
    // Writing 'X' (0x58) at 0x1000, that is byte 4096, gives the line "CHANGE 00001000 00 58" over
    // an original zero.
    b.seekp(0x1000);
    b.put('X');
  }
  // The options carry the working folder and the long timeout, because both files are read whole.
  RunResult diff = run_hxp({"diff", "a.bin", "b.bin", "-o", "fix.hxp"}, options);
  ASSERT_EQ(diff.exit_code, 0) << diff.err;
  std::string script = dir.read("fix.hxp");
  // The fingerprint's size, 5368709120, is 5 << 30, the same as kSize.
  EXPECT_TRUE(has_line(script, "CHANGE 00001000 00 58")) << script;
  // The fingerprint of the original covers the whole file: the XXH3-128 of
  // 5 GiB of zero bytes.
  EXPECT_TRUE(has_line(script, "# hxp fingerprint: 5368709120 bytes xxh3-128:c015bff1b14a8763a0e5e4d6d5502024, "
                               "becomes 5368709120 bytes xxh3-128:9183bd9aec36a9586fde08cb53711bc2"))
      << script;
  // hexpoke applies it, reading only the byte it changes.
  EXPECT_EQ(run_checked({"fix.hxp"}, options), white(kDone) + prompt());

  // A file that grows past 4 GiB needs its last byte written, past the
  // last address a script can hold: refused by its address, unread.
  dir.write("small.bin", "abc");
  dir.write("grown.bin", "abc");
  // (1 << 32) + 2 is 4,294,967,298 bytes, so the last byte sits at 2^32 + 1, which is 100000001 in
  // hex.
  fs::resize_file(dir.file("grown.bin"), (std::uint64_t{1} << 32) + 2);
  RunResult grown = hxp_in(dir.path(), {"diff", "small.bin", "grown.bin", "-o", "grown.hxp"});
  EXPECT_EQ(grown.exit_code, 1);
  EXPECT_NE(grown.err.find("grown.bin: grows to 4,294,967,298 bytes: its last byte, at 100000001, lies past "
                           "FFFFFFFF, the last address that a script can hold"),
            std::string::npos)
      << grown.err;
  // The refusal leaves no script at all, not even an empty one.
  EXPECT_FALSE(fs::exists(dir.path() / "grown.hxp"));

  // A byte that differs past FFFFFFFF is found as the files are read:
  // refused by its address, and no script is made.
  for (const char* name : {"a.bin", "b.bin"}) fs::resize_file(dir.file(name), (std::uint64_t{1} << 32) + 16);
  {
    std::fstream b(dir.file("b.bin"), std::ios::in | std::ios::out | std::ios::binary);
    // << binds tighter than |, so the offset is (1 << 32) | 4, which is 100000004 in hex. b.bin
    // still keeps its 'X' at 0x1000, below it.
    b.seekp(std::streamoff{1} << 32 | 4);
    b.put('Y');
  }
  // The long timeout is passed again, because the files are read up to the differing byte.
  RunResult past = run_hxp({"diff", "a.bin", "b.bin", "-o", "past.hxp"}, options);
  EXPECT_EQ(past.exit_code, 1);
  EXPECT_NE(past.err.find("b.bin: differs from a.bin at 100000004, past FFFFFFFF"), std::string::npos) << past.err;
  // The diff stops at the first byte past FFFFFFFF, so no script is left behind.
  EXPECT_FALSE(fs::exists(dir.path() / "past.hxp"));
}

}  // namespace
}  // namespace hexpoke::testing
