// Paths as users type them, through the program: the same command changes
// the same file on Windows (under Wine) as on Linux. Either separator, in
// script and file arguments; a drive letter followed by '/'; Shift_JIS names
// with a backslash byte inside a character; device names, which are no
// targets; and composed paths up to the program's limit of 511 characters.
//
// The Windows program runs with the Japanese code page (932), as on a
// Japanese Windows. Wine reaches the Linux files on drive Z:, so a path that
// begins with '/' names the same file for both programs: for the Windows one
// it starts at the root of the current drive.
#include <gtest/gtest.h>
#include <locale.h>

#include <algorithm>
#include <filesystem>

#include "e2e/messages.h"
#include "support/program.h"
#include "support/temp_dir.h"

namespace hexpoke::testing {
namespace {

namespace fs = std::filesystem;

class Paths : public ::testing::Test {
 protected:
  std::string run(const std::vector<std::string>& arguments, const fs::path& cwd) {
    RunOptions options;
    options.cwd = cwd;
    options.environment = {"LC_ALL=ja_JP.UTF-8"};  // Wine: the ANSI code page is 932
    return run_checked(arguments, options);
  }

  // The native path of a file whose path, as the program under test names
  // it, has exactly length characters: directories of 150 characters below
  // the scratch directory, then a name that fills the rest. The directories
  // are made; the file is not.
  fs::path file_of_length(std::size_t length) {
    fs::path path = dir.path();
    std::size_t rest = length - path_for_program(path).size() - 1;
    while (rest > 200) {
      path /= std::string(150, 'd');
      rest -= 151;
    }
    fs::create_directories(path);
    path /= std::string(rest - 4, 'f') + ".bin";
    EXPECT_EQ(path_for_program(path).size(), length);
    return path;
  }

  // Runs a script that lies at the path below the scratch directory, with
  // c.bin in that directory and in the others that a wrong script directory
  // could name; only the c.bin beside the script may change.
  void expect_only_beside(const std::string& script, const std::vector<std::string>& arguments, const fs::path& cwd,
                          const char* name) {
    const std::vector<std::string> dirs = {".", "sub", "表"};
    for (const std::string& d : dirs) {
      fs::create_directories(dir.file(d));
      dir.write(d + "/c.bin", "c");
    }
    dir.write(script, "FILE=c.bin\n0 63 43\n");
    EXPECT_EQ(run(arguments, cwd), white(kDone) + prompt()) << name;
    const fs::path beside = fs::path(dir.file(script)).parent_path();
    for (const std::string& d : dirs)
      EXPECT_EQ(dir.read(d + "/c.bin"), fs::equivalent(dir.file(d), beside) ? "C" : "c") << name << ": " << d;
    fs::remove(dir.file(script));
  }

  TempDir dir;
};

TEST_F(Paths, AScriptChangesTheFilesBesideIt) {
  const std::string native = dir.path().string();
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    fs::path cwd;
    bool windows_only = false;
  } cases[] = {
      {"relative, with /", {"sub/fix.hxp"}, dir.path()},
      {"relative, with \\", {"sub\\fix.hxp"}, dir.path()},
      {"bare name", {"fix.hxp"}, dir.path() / "sub"},
      {"absolute", {path_for_program(dir.path() / "sub/fix.hxp")}, "/"},
      {"from the root, with /", {native + "/sub/fix.hxp"}, "/"},
      {"a drive, then /", {"Z:" + native + "/sub/fix.hxp"}, "/", true},
      {"a drive and \\, then /", {path_for_program(dir.path()) + "/sub/fix.hxp"}, "/", true},
  };
  for (const auto& c : cases) {
    if (c.windows_only && !testing_windows_program()) continue;
    expect_only_beside("sub/fix.hxp", c.arguments, c.cwd, c.name);
  }
}

TEST_F(Paths, ShiftJisNamesWithABackslashByte) {
  // ソ and 表 are 83 5C and 95 5C in Shift_JIS: their second byte is no
  // separator. The Windows program gets its arguments in code page 932 when
  // Wine runs in a Japanese locale (which tests/wine.sh makes).
  if (testing_windows_program()) {
    locale_t japanese = newlocale(LC_ALL_MASK, "ja_JP.UTF-8", nullptr);
    if (!japanese) GTEST_SKIP() << "no ja_JP.UTF-8 locale for Wine (tests/wine.sh makes one)";
    freelocale(japanese);
  }
  expect_only_beside("sub/ソフト.hxp", {"ソフト.hxp"}, dir.path() / "sub", "a name with 5C in it");
  expect_only_beside("表/fix.hxp", {"表/fix.hxp"}, dir.path(), "a directory with 5C in it, then /");
  expect_only_beside("表/ソ.hxp", {"表\\ソ.hxp"}, dir.path(), "both");
}

TEST_F(Paths, ADirectChangeFindsItsFile) {
  fs::create_directory(dir.file("sub"));
  dir.write("c.bin", "c");  // in the working directory, where a wrong join would land
  const std::string native = dir.path().string();
  std::string backslashed = native + "/sub/c.bin";
  std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
  const struct {
    const char* name;
    std::string file;
    fs::path cwd;
    bool windows_only = false;
  } cases[] = {
      {"relative, with /", "sub/c.bin", dir.path()},
      {"relative, with \\", "sub\\c.bin", dir.path()},
      {"absolute", path_for_program(dir.path() / "sub/c.bin"), "/"},
      {"from the root, with /", native + "/sub/c.bin", dir.path()},
      {"from the root, with \\", backslashed, dir.path()},
      {"a drive, then /", "Z:" + native + "/sub/c.bin", dir.path(), true},
  };
  for (const auto& c : cases) {
    if (c.windows_only && !testing_windows_program()) continue;
    dir.write("sub/c.bin", "c");
    EXPECT_EQ(run({c.file, "0", "63", "43"}, c.cwd), white(kDone)) << c.name;
    EXPECT_EQ(dir.read("sub/c.bin"), "C") << c.name;
    EXPECT_EQ(dir.read("c.bin"), "c") << c.name;
  }
}

TEST_F(Paths, DeviceNamesAreNoTargets) {
  // On Windows these name the console, the null device and ports: nothing to
  // change, and a read of the console would wait for the keyboard. On Linux
  // they are names of files that do not exist. Either way: file not found.
  for (const char* device : {"NUL", "CON", "COM1", "LPT1", "\\\\.\\NUL", "sub\\NUL"}) {
    EXPECT_EQ(run({device, "0", "41"}, dir.path()), red(kFileNotFound)) << device;
    dir.write("fix.hxp", std::string("FILE=") + device + "\nCHANGE 0 41\n0 00 41\n");
    EXPECT_EQ(run({"fix.hxp"}, dir.path()),
              red(kFileNotFound, 2) + red(kFileNotFound, 3) + green(kNothingRewritten) + prompt())
        << device;
  }
}

TEST_F(Paths, ComposedPathsUpTo511Characters) {
  for (std::size_t length : {300, 511, 512}) {
    const fs::path file = file_of_length(length);
    dir.write(fs::relative(file, dir.path()).string(), "abc");
    const bool fits = length <= 511;
    const std::string script = "PATH=" + path_for_program(file.parent_path()) + "\nFILE=" +
                               file.filename().string() + "\nCHANGE 0 61 41\n";
    dir.write("fix.hxp", script);
    EXPECT_EQ(run({"fix.hxp"}, dir.path()),
              (fits ? white(kDone) : red(kFileNotFound, 3) + green(kNothingRewritten)) + prompt())
        << length;
    EXPECT_EQ(run({path_for_program(file), "1", "62", "42"}, dir.path()), fits ? white(kDone) : red(kFileNotFound))
        << length;
    EXPECT_EQ(dir.read(fs::relative(file, dir.path()).string()), fits ? "ABc" : "abc") << length;
  }
}

TEST_F(Paths, AScriptAtAPathOf511Characters) {
  fs::path script = file_of_length(511);
  script.replace_extension(".hxp");
  dir.write(fs::relative(script, dir.path()).string(), "FILE=c.bin\n0 63 43\n");
  dir.write(fs::relative(script.parent_path() / "c.bin", dir.path()).string(), "c");
  EXPECT_EQ(run({path_for_program(script)}, "/"), white(kDone) + prompt());
  EXPECT_EQ(dir.read(fs::relative(script.parent_path() / "c.bin", dir.path()).string()), "C");
}

}  // namespace
}  // namespace hexpoke::testing
