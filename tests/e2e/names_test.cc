// Names through both programs: every command opens the file the user named,
// or none. On Linux, and on Windows under Wine in an English setup (code page
// 1252) and a Japanese one (code page 932): a name that the code page cannot
// hold is never taken for its look-alike (ł for l, a full-width Ａ for A, ¥
// for a backslash); folders whose names end in the byte 5C as the second byte
// of a Shift_JIS character work in every hxp command; a script with the UTF-8
// byte-order mark holds UTF-8 names, and one that hxp diff makes on Linux
// opens the same files on Windows in every code page; and on Linux the
// working directory's own name is a name, a backslash in it a character.
//
// Wine takes the ANSI code page from the locale: C.UTF-8 gives 1252, and
// ja_JP.UTF-8, which .ci/steps/20-windows.sh makes under LOCPATH, gives 932.
// The Linux program takes names as bytes in any locale.
#include <gtest/gtest.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "e2e/messages.h"
#include "support/program.h"
#include "support/temp_dir.h"

namespace hexpoke::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kEnglish = "C.UTF-8";
constexpr const char* kJapanese = "ja_JP.UTF-8";
// Wine gives the Hindi locale, which has no ANSI code page of its own, code
// page 65001 (UTF-8).
constexpr const char* kUtf8CodePage = "hi_IN.UTF-8";
constexpr std::string_view kMark = "\xEF\xBB\xBF";

class Names : public ::testing::Test {
 protected:
  // Runs the programs in the locale from here on; false when the Windows
  // program cannot be given it, for the test to skip.
  bool use_locale(const char* locale) {
    if (testing_windows_program()) {
      locale_t found = newlocale(LC_ALL_MASK, locale, nullptr);
      if (!found) return false;
      freelocale(found);
    }
    locale_ = locale;
    return true;
  }

  RunOptions in(const fs::path& cwd) const {
    RunOptions options;
    options.cwd = cwd.empty() ? dir.path() : cwd;
    options.environment = {"LC_ALL=" + locale_};
    return options;
  }

  std::string hexpoke(const std::vector<std::string>& arguments, const fs::path& cwd = {}) {
    return run_checked(arguments, in(cwd));
  }

  RunResult hxp(const std::vector<std::string>& arguments, const fs::path& cwd = {}) {
    RunResult result = run_hxp(arguments, in(cwd));
    EXPECT_FALSE(result.timed_out);
    return result;
  }

  // Writes the file, and the folders it lies in.
  void write(const fs::path& name, std::string_view bytes) {
    fs::create_directories((dir.path() / name).parent_path());
    dir.write(name.string(), bytes);
  }

  // A file that the code page may not hold, beside its look-alike: the named
  // file changes, or the name is refused as naming no file; the look-alike
  // is never touched. Both programs open a direct change's file, a script,
  // the sides of a diff and its output by their own names whatever the code
  // page; on Windows hxp refuses an argument that the code page cannot hold
  // where it names nothing (a command), by its place.
  void expect_never_the_look_alike(const fs::path& named, const fs::path& look_alike) {
    const bool refused = testing_windows_program();
    write(named, "aaaa");
    write(look_alike, "llll");
    // Scripts of the same names, each to change the file it is named after.
    fs::path named_script = fs::path(named).replace_extension(".hxp");
    fs::path look_alike_script = fs::path(look_alike).replace_extension(".hxp");
    write(look_alike_script, "FILE=" + look_alike.filename().string() + "\n0 6C 4C\n");

    EXPECT_EQ(hexpoke({named.string(), "0", "61", "58"}), white(kDone)) << named;
    EXPECT_EQ(dir.read(named.string()), "Xaaa") << named;

    write(named_script, std::string(kMark) + "FILE=" + named.filename().string() + "\n0 58 59\n");
    EXPECT_EQ(hexpoke({named_script.string()}), white(kDone) + prompt()) << named;
    write(named_script, std::string(kMark) + "FILE=" + named.filename().string() + "\n0 59 5A\n");
    RunResult apply = hxp({"apply", named_script.string()});
    EXPECT_EQ(apply.exit_code, 0) << apply.err;
    RunResult diff = hxp({"diff", named.string(), look_alike.string()});
    EXPECT_EQ(diff.exit_code, 0) << diff.err;
    EXPECT_NE(diff.out.find("FILE = " + named.filename().string()), std::string::npos) << diff.out;
    const fs::path output = fs::path(named).replace_extension(".out");
    RunResult to_output = hxp({"diff", named.string(), look_alike.string(), "-o", output.string()});
    EXPECT_EQ(to_output.exit_code, 0) << to_output.err;
    EXPECT_EQ(dir.read(output.string()), diff.out) << named;
    EXPECT_EQ(dir.read(fs::path(look_alike).replace_extension(".out").string()), "<missing>") << named;
    RunResult no_command = hxp({named.string(), output.string()});
    EXPECT_EQ(no_command.exit_code, 2) << no_command.err;
    if (refused) {
      EXPECT_NE(no_command.err.find("argument 1 ("), std::string::npos) << no_command.err;
    }
    EXPECT_EQ(dir.read(named.string()), "Zaaa") << named;
    EXPECT_EQ(dir.read(look_alike.string()), "llll") << named;
  }

  TempDir dir;
  std::string locale_ = kEnglish;
};

TEST_F(Names, LookAlikesInTheEnglishCodePage) {
  if (!use_locale(kEnglish)) GTEST_SKIP() << "no C.UTF-8 locale for Wine";
  expect_never_the_look_alike("ł.bin", "l.bin");
  expect_never_the_look_alike("Ａ.bin", "A.bin");
}

TEST_F(Names, AYenSignInTheJapaneseCodePage) {
  // Code page 932 has no ¥: its nearest match is the backslash, which would
  // make a¥b.bin the file b.bin in the folder a.
  if (!use_locale(kJapanese)) GTEST_SKIP() << "no ja_JP.UTF-8 locale for Wine (see LOCPATH in .ci/steps/20-windows.sh)";
  expect_never_the_look_alike("a¥b.bin", "a/b.bin");
}

TEST_F(Names, EveryNameInTheUtf8CodePage) {
  // Wine gives the Hindi locale, which has no ANSI code page of its own, code
  // page 65001, as Windows does with its "UTF-8 for worldwide language
  // support" setting. Its conversions take other flags: names must still
  // convert, in the arguments, in a script without the mark and in the
  // listing of a folder. (Wine also takes the flags that Windows refuses
  // there, so this shows that the names convert, not which flags were used.)
  if (!use_locale(kUtf8CodePage)) GTEST_SKIP() << "no hi_IN.UTF-8 locale for Wine (see LOCPATH in .ci/steps/20-windows.sh)";
  write("ł.bin", "aaaa");
  write("l.bin", "llll");
  EXPECT_EQ(hexpoke({"ł.bin", "0", "61", "58"}), white(kDone));
  write("fix.hxp", "FILE = ł.bin\nCHANGE 0 58 59\n");
  EXPECT_EQ(hexpoke({"fix.hxp"}), white(kDone) + prompt());
  EXPECT_EQ(dir.read("ł.bin"), "Yaaa");
  EXPECT_EQ(dir.read("l.bin"), "llll");
  write("orig/表/データ.dat", "abcd");
  write("mod/表/データ.dat", "abXd");
  RunResult diff = hxp({"diff", "orig", "mod"});
  ASSERT_EQ(diff.exit_code, 0) << diff.err;
  write("orig/fix.hxp", diff.out);
  RunResult apply = hxp({"apply", "fix.hxp"}, dir.path() / "orig");
  EXPECT_EQ(apply.exit_code, 0) << apply.err;
  EXPECT_EQ(dir.read("orig/表/データ.dat"), "abXd");
}

TEST_F(Names, FoldersWhoseNamesEndIn5CThroughEveryHxpCommand) {
  // 表, ソ, 能, 十 and 予 end in 5C in Shift_JIS, which is no separator there:
  // a folder so named must be joined to the names inside it with a separator
  // of its own.
  if (!use_locale(kJapanese)) GTEST_SKIP() << "no ja_JP.UTF-8 locale for Wine (see LOCPATH in .ci/steps/20-windows.sh)";
  const std::map<std::string, std::string> original = {
      {"表/x.dat", "abcd"}, {"ソ/能/y.dat", "efgh"}, {"十予/z.dat", "ijkl"}};
  for (const auto& [name, bytes] : original) {
    write("orig/" + name, bytes);
    write("mod/" + name, bytes.substr(0, 2) + "XY");
  }
  RunResult diff = hxp({"diff", "orig", "mod"});
  ASSERT_EQ(diff.exit_code, 0) << diff.err;
  write("orig/fix.hxp", diff.out);
  const fs::path top = dir.path() / "orig";
  RunResult check = hxp({"check", "fix.hxp"}, top);
  EXPECT_EQ(check.exit_code, 0) << check.err;
  RunResult undo = hxp({"undo", "fix.hxp", "-o", "undo.hxp"}, top);
  EXPECT_EQ(undo.exit_code, 0) << undo.err;
  RunResult apply = hxp({"apply", "fix.hxp"}, top);
  EXPECT_EQ(apply.exit_code, 0) << apply.err;
  for (const auto& [name, bytes] : original) EXPECT_EQ(dir.read("orig/" + name), dir.read("mod/" + name)) << name;
  RunResult back = hxp({"apply", "undo.hxp"}, top);
  EXPECT_EQ(back.exit_code, 0) << back.err;
  for (const auto& [name, bytes] : original) EXPECT_EQ(dir.read("orig/" + name), bytes) << name;
}

// A script with the byte-order mark and Japanese names, applied by both
// programs: the names are read as UTF-8 whatever the code page, and the
// folder of the script, which comes from the command line in the code page,
// is re-expressed for them.
class Utf8Scripts : public Names {
 protected:
  // The script at the path below the scratch directory, with its target.
  fs::path write_script(const fs::path& script, std::string_view change) {
    const fs::path target = script.parent_path() / "能/データ.bin";
    if (dir.read(target.string()) == "<missing>") write(target, "abc");
    write(script, std::string(kMark) + "# データを書き換える\r\nFILE = 能\\データ.bin\r\n" + std::string(change) + "\r\n");
    return target;
  }

  void expect_hexpoke_applies(const fs::path& script) {
    fs::path target = write_script(script, "CHANGE 0 61 41");
    EXPECT_EQ(hexpoke({script.string()}), white(kDone) + prompt()) << script;
    EXPECT_EQ(dir.read(target.string()), "Abc") << script;
  }

  void expect_hxp_applies(const fs::path& script) {
    fs::path target = write_script(script, "CHANGE 1 62 42");
    RunResult apply = hxp({"apply", script.string()});
    EXPECT_EQ(apply.exit_code, 0) << apply.err;
    EXPECT_EQ(dir.read(target.string()), "aBc") << script;
  }
};

TEST_F(Utf8Scripts, InTheEnglishCodePage) {
  // Not one of the names has a form in code page 1252.
  if (!use_locale(kEnglish)) GTEST_SKIP() << "no C.UTF-8 locale for Wine";
  expect_hexpoke_applies("fix.hxp");
}

TEST_F(Utf8Scripts, InTheJapaneseCodePage) {
  // The script's folder, 表, is 95 5C in code page 932 and E8 A1 A8 in UTF-8.
  if (!use_locale(kJapanese)) GTEST_SKIP() << "no ja_JP.UTF-8 locale for Wine (see LOCPATH in .ci/steps/20-windows.sh)";
  expect_hexpoke_applies("表/fix.hxp");
}

TEST_F(Utf8Scripts, HxpAppliesThem) {
  if (use_locale(kEnglish)) expect_hxp_applies("fix.hxp");
  if (use_locale(kJapanese)) expect_hxp_applies("表/fix.hxp");
}

TEST_F(Utf8Scripts, HxpUndoesThem) {
  // The undo script names the same files by the same UTF-8 names, so it
  // begins with the mark too; applying it gives the original bytes back.
  const struct {
    const char* locale;
    fs::path script;
  } cases[] = {{kEnglish, "fix.hxp"}, {kJapanese, "表/fix.hxp"}};
  for (const auto& c : cases) {
    if (!use_locale(c.locale)) continue;
    fs::path target = write_script(c.script, "CHANGE 1 62 42");
    fs::path undo = c.script.parent_path() / "undo.hxp";
    RunResult made = hxp({"undo", c.script.string(), "-o", undo.string()});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    EXPECT_TRUE(dir.read(undo.string()).starts_with(kMark)) << c.script;
    EXPECT_NE(dir.read(undo.string()).find("FILE = 能\\データ.bin"), std::string::npos) << dir.read(undo.string());
    for (const auto& [script, bytes] : {std::pair{c.script, "aBc"}, {undo, "abc"}, {c.script, "aBc"}}) {
      RunResult apply = hxp({"apply", script.string()});
      EXPECT_EQ(apply.exit_code, 0) << apply.err;
      EXPECT_EQ(dir.read(target.string()), bytes) << script;
    }
  }
}

TEST_F(Utf8Scripts, HxpDiffWritesThemForNamesBeyondAscii) {
  // A name beyond ASCII makes the script UTF-8 with the mark, on Linux and on
  // Windows, whether the code page holds the name (é) or not (データ, ł);
  // names of ASCII alone keep the plain script.
  if (!use_locale(kEnglish)) GTEST_SKIP() << "no C.UTF-8 locale for Wine";
  for (const std::string name : {"データ/ł.bin", "é.bin"}) {
    write("a/" + name, "abc");
    write("b/" + name, "aXc");
  }
  write("a/plain.bin", "1");
  write("b/plain.bin", "2");
  RunResult diff = hxp({"diff", "a", "b", "-o", "a/fix.hxp"});
  ASSERT_EQ(diff.exit_code, 0) << diff.err;
  const std::string script = dir.read("a/fix.hxp");
  EXPECT_TRUE(script.starts_with(kMark)) << script;
  EXPECT_NE(script.find("FILE = データ\\ł.bin"), std::string::npos) << script;
  EXPECT_NE(script.find("FILE = é.bin"), std::string::npos) << script;
  RunResult apply = hxp({"apply", "a/fix.hxp"});
  EXPECT_EQ(apply.exit_code, 0) << apply.err;
  EXPECT_EQ(dir.read("a/データ/ł.bin"), "aXc");
  EXPECT_EQ(dir.read("a/é.bin"), "aXc");
  EXPECT_EQ(dir.read("a/plain.bin"), "2");

  RunResult plain = hxp({"diff", "a/plain.bin", "b/plain.bin"});
  EXPECT_EQ(plain.exit_code, 0) << plain.err;
  EXPECT_FALSE(plain.out.starts_with(kMark)) << plain.out;
}

TEST_F(Utf8Scripts, AScriptMadeOnLinuxOpensTheSameFilesInEveryCodePage) {
  // The script that hxp diff makes on Linux, applied by both programs on
  // Windows in code pages 1252, 932 and 65001: été/表.bin has a form in none
  // of the first two, Ａ.bin only in 932, and each opens its own file, never
  // a look-alike.
  const std::map<std::string, std::pair<std::string, std::string>> files = {
      {"été/表.bin", {"abc", "aXc"}}, {"Ａ.bin", {"123", "1Y3"}}};
  for (const auto& [name, bytes] : files) {
    write("orig/" + name, bytes.first);
    write("mod/" + name, bytes.second);
  }
  write("orig/A.bin", "look-alike");
  write("mod/A.bin", "look-alike");
  RunOptions here;
  here.cwd = dir.path();
  RunResult diff = run_linux_hxp({"diff", "orig", "mod"}, here);
  ASSERT_EQ(diff.exit_code, 0) << diff.err;
  EXPECT_TRUE(diff.out.starts_with(kMark)) << diff.out;
  EXPECT_NE(diff.out.find("FILE = été\\表.bin\r\n"), std::string::npos) << diff.out;
  for (const char* locale : {kEnglish, kJapanese, kUtf8CodePage}) {
    if (!use_locale(locale)) continue;
    for (const bool by_hexpoke : {true, false}) {
      const fs::path copy = std::string(locale) + (by_hexpoke ? " hexpoke" : " hxp");
      for (const auto& [name, bytes] : files) write(copy / name, bytes.first);
      write(copy / "A.bin", "look-alike");
      write(copy / "fix.hxp", diff.out);
      if (by_hexpoke) {
        EXPECT_EQ(hexpoke({"fix.hxp"}, dir.path() / copy), white(kDone) + prompt()) << copy;
      } else {
        RunResult apply = hxp({"apply", "fix.hxp"}, dir.path() / copy);
        EXPECT_EQ(apply.exit_code, 0) << copy << ": " << apply.err;
      }
      for (const auto& [name, bytes] : files) EXPECT_EQ(dir.read((copy / name).string()), bytes.second) << copy / name;
      EXPECT_EQ(dir.read((copy / "A.bin").string()), "look-alike") << copy;
    }
    if (!testing_windows_program()) break;  // on Linux the locale changes no name
  }
}

TEST_F(Utf8Scripts, ANameThatIsNoUtf8KeepsThePlainScriptOnLinux) {
  // A Linux name in another encoding (été in ISO-8859-1) has no UTF-8 form:
  // the script names it by its bytes, without the mark, and says that it
  // opens the file only where names are those bytes.
  if (testing_windows_program()) GTEST_SKIP() << "names are bytes on Linux only";
  for (const std::string name : {"\xE9t\xE9.bin", "été.bin", "more/\xE0.bin"}) {
    write("a/" + name, "abc");
    write("b/" + name, "aXc");
  }
  RunResult diff = hxp({"diff", "a", "b", "-o", "a/fix.hxp"});
  ASSERT_EQ(diff.exit_code, 0) << diff.err;
  EXPECT_FALSE(dir.read("a/fix.hxp").starts_with(kMark));
  EXPECT_EQ(diff.err, "hxp: warning: a/more/\xE0.bin and 1 other name are not UTF-8, so the script is written without "
                      "the UTF-8 byte-order mark, its names as they stand: it opens the files only where names are "
                      "these bytes (not on Windows)\n");
  RunResult apply = hxp({"apply", "a/fix.hxp"});
  EXPECT_EQ(apply.exit_code, 0) << apply.err;
  EXPECT_EQ(dir.read("a/\xE9t\xE9.bin"), "aXc");
}

TEST_F(Utf8Scripts, HxpWarnsOfUtf8NamesWithoutTheMarkInEveryCodePage) {
  // A script saved as UTF-8 without the mark is read in the code page: 1252
  // reads é as Ã©, 932 reads 表 as 陦ｨ and テ as nothing at all, so the value
  // names another folder, or none. check warns once for each value, and
  // shows it both ways: its bytes as the code page reads them, and what it
  // says in UTF-8, in the code page. Where the code page is UTF-8, and on
  // Linux, the value names the folder meant.
  const struct {
    const char* locale;
    std::string name;
    std::string code_page;     // empty: no warning there
    std::string in_code_page;  // the name in UTF-8, shown in the code page
  } cases[] = {
      {kEnglish, "é", "1252", "\xE9"},
      {kJapanese, "表", "932", "\x95\x5C"},
      {kJapanese, "テ", "932", "\x83\x65"},
      {kUtf8CodePage, "表", "", ""},
  };
  for (const auto& c : cases) {
    if (!use_locale(c.locale)) continue;
    SCOPED_TRACE(c.locale + (" " + c.name));
    write(c.name + "/data.bin", "abc");
    std::string lines;
    for (const char* change : {"CHANGE 0 61 41", "CHANGE 1 62 42"})
      lines += "PATH = " + c.name + "\r\nFILE = data.bin\r\n" + change + "\r\n";
    write("plain.hxp", lines);
    write("marked.hxp", std::string(kMark) + lines);
    const bool warns = testing_windows_program() && !c.code_page.empty();
    RunResult plain = hxp({"check", "plain.hxp"});
    EXPECT_EQ(plain.exit_code, warns ? 1 : 0) << plain.err;
    const std::string warning = "plain.hxp:1: warning: '" + c.name + "' is read in code page " + c.code_page +
                                ", but reads as '" + c.in_code_page + "' in UTF-8";
    std::size_t at = plain.err.find(warning);
    EXPECT_EQ(at != std::string::npos, warns) << plain.err;
    EXPECT_EQ(plain.err.find("in UTF-8", warns ? at + warning.size() : 0), std::string::npos) << plain.err;
    RunResult marked = hxp({"check", "marked.hxp"});
    EXPECT_EQ(marked.exit_code, 0) << marked.err;
    EXPECT_EQ(marked.err.find("in UTF-8"), std::string::npos) << marked.err;
  }
}

TEST_F(Utf8Scripts, AValueThatIsNoUtf8) {
  // Windows converts the names from UTF-8, and this one has no such form: no
  // file. On Linux names are bytes, used as they stand.
  if (!use_locale(kEnglish)) GTEST_SKIP() << "no C.UTF-8 locale for Wine";
  write("\xFF.bin", "abc");
  write("fix.hxp", std::string(kMark) + "FILE = \xFF.bin\nCHANGE 0 61 41\n");
  const bool windows = testing_windows_program();
  EXPECT_EQ(hexpoke({"fix.hxp"}),
            (windows ? red(kFileNotFound, 2) + green(kNothingRewritten) : white(kDone)) + prompt());
  EXPECT_EQ(dir.read("\xFF.bin"), windows ? "abc" : "Abc");
}

// A script in a folder whose name the code page cannot hold: データ in code
// page 1252, Café in code page 932 (which has no é, and whose nearest match
// would be e). Dropped on either program, the script comes as its absolute
// path, the one argument; run in the folder, it comes by its name alone and
// the folder is the working directory. Either way the script's own names,
// in the code page (no byte-order mark), are joined to that folder: they are
// re-expressed in UTF-8 with it, and open the files they name. hxp names the
// script in its messages in the code page, '?' for what it cannot hold.
class ScriptsInFoldersBeyondTheCodePage : public Names {
 protected:
  struct Case {
    const char* locale;
    std::string folder;          // its name, in UTF-8
    std::string folder_shown;    // as hxp shows it in the code page
    std::string name_written;    // a FILE value in the code page, beyond ASCII
    std::string name_in_utf8;    // the file it names, as Windows names it
  };

  // The cases whose locale the programs can be given.
  std::vector<Case> cases() {
    const Case all[] = {
        {kEnglish, "データ", "???", "\xE9.bin", "é.bin"},
        // 表 is 95 5C in Shift_JIS: its second byte is no separator.
        {kJapanese, "Café", "Caf?", "\x95\x5C\\data.bin", "表/data.bin"},
    };
    std::vector<Case> usable;
    for (const Case& c : all)
      if (use_locale(c.locale)) usable.push_back(c);
    return usable;
  }

  // The target of the script's FILE line, below the folder: on Linux names
  // are the bytes that the script writes, every backslash a separator.
  static fs::path target(const Case& c) {
    if (testing_windows_program()) return fs::path(c.folder) / c.name_in_utf8;
    std::string name = c.name_written;
    std::replace(name.begin(), name.end(), '\\', '/');
    return fs::path(c.folder) / name;
  }

  // A plain script, without the byte-order mark, in the folder; its target
  // holds "abc".
  fs::path write_script(const Case& c, std::string_view change) {
    use_locale(c.locale);
    write(target(c), "abc");
    const fs::path script = fs::path(c.folder) / "fix.hxp";
    write(script, "FILE = " + c.name_written + "\r\n" + std::string(change) + "\r\n");
    return script;
  }
};

TEST_F(ScriptsInFoldersBeyondTheCodePage, DroppedOnEitherProgram) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(std::string(c.locale) + " " + c.folder);
    const fs::path script = write_script(c, "CHANGE 0 61 41");
    const std::string dropped = path_for_program(dir.path() / script);
    EXPECT_EQ(hexpoke({dropped}), white(kDone) + prompt());
    EXPECT_EQ(dir.read(target(c).string()), "Abc");
    EXPECT_EQ(dir.read(script.string() + "-journal"), "<missing>");

    write_script(c, "CHANGE 1 62 42");
    std::string shown = dropped;
    if (testing_windows_program()) shown.replace(shown.find(c.folder), c.folder.size(), c.folder_shown);
    RunResult check = hxp({"check", dropped});
    EXPECT_EQ(check.exit_code, 0) << check.err;
    EXPECT_EQ(check.err, lines(shown + ": 1 file, 1 byte changed, 0 added\n"));
    RunResult apply = hxp({"apply", dropped});
    EXPECT_EQ(apply.exit_code, 0) << apply.err;
    EXPECT_EQ(apply.err, lines(shown + ": applied: 1 file, 1 byte changed, 0 added\n"));
    EXPECT_EQ(dir.read(target(c).string()), "aBc");
    EXPECT_EQ(dir.read(script.string() + "-journal"), "<missing>");
    RunResult recover = hxp({"recover", dropped});
    EXPECT_EQ(recover.exit_code, 0) << recover.err;
    EXPECT_NE(recover.err.find(shown + ": nothing to recover"), std::string::npos) << recover.err;
  }
}

TEST_F(ScriptsInFoldersBeyondTheCodePage, RunInTheFolder) {
  // The working directory's name is beyond the code page too: hxp tells
  // whether the targets lie within the script's folder by their full paths,
  // and a direct change joins its file to the working directory.
  for (const Case& c : cases()) {
    SCOPED_TRACE(std::string(c.locale) + " " + c.folder);
    const fs::path folder = dir.path() / c.folder;
    write_script(c, "CHANGE 0 61 41");
    EXPECT_EQ(hexpoke({"fix.hxp"}, folder), white(kDone) + prompt());
    EXPECT_EQ(dir.read(target(c).string()), "Abc");

    write_script(c, "CHANGE 1 62 42");
    RunResult check = hxp({"check", "fix.hxp"}, folder);
    EXPECT_EQ(check.exit_code, 0) << check.err;
    RunResult undo = hxp({"undo", "fix.hxp", "-o", "undo.hxp"}, folder);
    EXPECT_EQ(undo.exit_code, 0) << undo.err;
    RunResult apply = hxp({"apply", "fix.hxp"}, folder);
    EXPECT_EQ(apply.exit_code, 0) << apply.err;
    EXPECT_EQ(dir.read(target(c).string()), "aBc");
    RunResult back = hxp({"apply", "undo.hxp"}, folder);
    EXPECT_EQ(back.exit_code, 0) << back.err;
    EXPECT_EQ(dir.read(target(c).string()), "abc");

    write(fs::path(c.folder) / "data.bin", "xyz");
    EXPECT_EQ(hexpoke({"data.bin", "2", "7A", "5A"}, folder), white(kDone));
    EXPECT_EQ(dir.read((fs::path(c.folder) / "data.bin").string()), "xyZ");
  }
}

TEST_F(ScriptsInFoldersBeyondTheCodePage, HxpDiffTakesTheSidesByTheirNames) {
  // Two versions in such a folder, named by their absolute paths, and a
  // pattern of --exclude that the code page cannot hold either: the script
  // made from them opens the same files there, and leaves the one excluded.
  for (const Case& c : cases()) {
    SCOPED_TRACE(std::string(c.locale) + " " + c.folder);
    const fs::path top = fs::path(c.folder);
    write(top / "v1/sub/data.bin", "abc");
    write(top / "v2/sub/data.bin", "aXc");
    const fs::path excluded = "sub/" + c.folder + ".sav";
    write(top / "v1" / excluded, "123");
    write(top / "v2" / excluded, "456");
    RunResult diff = hxp({"diff", path_for_program(dir.path() / top / "v1"), path_for_program(dir.path() / top / "v2"),
                          "-o", "fix.hxp", "--exclude", c.folder + ".sav"});
    ASSERT_EQ(diff.exit_code, 0) << diff.err;
    write(top / "v1/fix.hxp", dir.read("fix.hxp"));
    RunResult apply = hxp({"apply", path_for_program(dir.path() / top / "v1/fix.hxp")});
    EXPECT_EQ(apply.exit_code, 0) << apply.err;
    EXPECT_EQ(dir.read((top / "v1/sub/data.bin").string()), "aXc");
    EXPECT_EQ(dir.read((top / "v1" / excluded).string()), "123");
  }
}

TEST_F(Names, ABackslashInTheWorkingDirectorysName) {
  // On Linux the working directory x\y is one folder, and a relative file is
  // found in it; x/y is another. The argument's own backslash separates.
  if (testing_windows_program()) GTEST_SKIP() << "on Windows a backslash in a name is a separator";
  const fs::path cwd = dir.path() / "x\\y";
  const struct {
    std::vector<std::string> arguments;
    std::string file;
  } cases[] = {
      {{"data.bin", "0", "41", "5A"}, "data.bin"},
      {{"data.bin", "0", "5A"}, "data.bin"},
      {{"sub\\data.bin", "0", "41", "5A"}, "sub/data.bin"},
  };
  for (const auto& c : cases) {
    write("x\\y/" + c.file, "Abc");
    write("x/y/" + c.file, "Abc");
    EXPECT_EQ(hexpoke(c.arguments, cwd), white(kDone)) << c.arguments[0];
    EXPECT_EQ(dir.read("x\\y/" + c.file), "Zbc") << c.arguments[0];
    EXPECT_EQ(dir.read("x/y/" + c.file), "Abc") << c.arguments[0];
  }
}

TEST(HxpHelp, SlashQuestionAsksForHelpOnWindows) {
  // Elsewhere "/?" is a path, here one that names no script.
  for (const std::vector<std::string>& command : {std::vector<std::string>{}, {"diff"}, {"check"}}) {
    std::vector<std::string> slash = command, dashes = command;
    slash.push_back("/?");
    dashes.push_back("--help");
    RunResult asked = run_hxp(slash);
    if (testing_windows_program()) {
      EXPECT_EQ(asked.exit_code, 0) << asked.err;
      EXPECT_EQ(asked.out, run_hxp(dashes).out);
      EXPECT_EQ(asked.err, "");
    } else {
      EXPECT_EQ(asked.exit_code, 2);
    }
  }
}

TEST(HxpHelp, NamesTheManualAsThePlatformHoldsIt) {
  // Windows has no man: the package holds the manual as hxp.txt.
  const bool windows = testing_windows_program();
  for (const std::vector<std::string>& asked : {std::vector<std::string>{"help"}, {}}) {
    RunResult help = run_hxp(asked);
    const std::string& text = asked.empty() ? help.err : help.out;
    EXPECT_EQ(text.find("hxp(1)") != std::string::npos, !windows) << text;
    EXPECT_EQ(text.find("hxp.txt") != std::string::npos, windows) << text;
  }
}

// A Windows program that holds a file open with no sharing until the test
// lets it go (tests/support/hold_file-win32.cc), found beside hxp.exe.
class Holder {
 public:
  // What others may still do with the file while it is held.
  enum class Sharing { none, reading };

  explicit Holder(const fs::path& file, Sharing sharing = Sharing::none) {
    const char* hxp = std::getenv("HXP_PROGRAM");
    if (!hxp || !testing_windows_program()) return;
    const fs::path helper = fs::path(hxp).parent_path() / "hold_file.exe";
    if (!fs::exists(helper)) return;
    std::vector<std::string> arguments = {path_for_program(file)};
    if (sharing == Sharing::reading) arguments.push_back("read");
    std::vector<std::string> command = platform_command(helper.string(), arguments);
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
      std::vector<char*> argv;
      for (std::string& word : command) argv.push_back(word.data());
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    input_ = in[1];
    // It says so once it holds the file.
    std::string said;
    pollfd ready{out[0], POLLIN, 0};
    char buffer[64];
    while (said.find('\n') == std::string::npos && poll(&ready, 1, 20000) > 0) {
      ssize_t n = read(out[0], buffer, sizeof buffer);
      if (n <= 0) break;
      said.append(buffer, static_cast<std::size_t>(n));
    }
    close(out[0]);
    holding_ = said == "held\n";
  }
  ~Holder() {
    if (input_ >= 0) close(input_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

  bool holding() const { return holding_; }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  bool holding_ = false;
};

TEST(FilesInUse, ATargetThatAnotherProgramHoldsIsInUse) {
  if (!testing_windows_program()) GTEST_SKIP() << "a sharing violation is a Windows thing";
  TempDir dir;
  dir.write("data.bin", "abc");
  dir.write("fix.hxp", "FILE=data.bin\nCHANGE 0 61 41\n");
  Holder holder(dir.file("data.bin"));
  if (!holder.holding()) GTEST_SKIP() << "no hold_file.exe beside hxp.exe, or it could not hold the file";
  RunOptions options;
  options.cwd = dir.path();
  for (const char* command : {"check", "apply"}) {
    RunResult result = run_hxp({command, "fix.hxp"}, options);
    // Busy: once the other program lets go, the same command may succeed.
    EXPECT_EQ(result.exit_code, 75) << command;
    EXPECT_NE(result.err.find("in use by another program"), std::string::npos) << command << ": " << result.err;
    EXPECT_EQ(result.err.find("no such file"), std::string::npos) << command << ": " << result.err;
  }
  EXPECT_EQ(dir.read("data.bin"), "abc");
}

// A target that a running program holds, sharing only reading (the game
// itself): hexpoke applies the other lines and ends abnormally, and its
// journal stays. Once the program has let it go, running the script again
// puts back what the run wrote and applies it whole; or hxp recover puts
// every file back as it was.
TEST(FilesInUse, AHexpokeRunThatMeetsAHeldTargetLeavesAWayToFinishOrBack) {
  if (!testing_windows_program()) GTEST_SKIP() << "a sharing violation is a Windows thing";
  enum class Then { run_again, recover };
  for (Then then : {Then::run_again, Then::recover}) {
    TempDir dir;
    dir.write("a.bin", "abc");
    dir.write("b.bin", "xyz");
    dir.write("fix.hxp", "FILE=a.bin\nCHANGE 0 61 41\nFILE=b.bin\nCHANGE 0 78 58\n");
    RunOptions options;
    options.cwd = dir.path();
    {
      Holder holder(dir.file("b.bin"), Holder::Sharing::reading);
      if (!holder.holding()) GTEST_SKIP() << "no hold_file.exe beside hxp.exe, or it could not hold the file";
      EXPECT_EQ(run_checked({"fix.hxp"}, options), red(kCannotOpenTarget) + red(kAbnormalEnd) + prompt());
    }
    EXPECT_EQ(dir.read("a.bin"), "Abc");
    EXPECT_EQ(dir.read("b.bin"), "xyz");
    ASSERT_TRUE(fs::exists(dir.path() / "fix.hxp-journal"));
    if (then == Then::run_again) {
      RunResult again = run_hexpoke({"fix.hxp"}, options);
      EXPECT_EQ(again.out, white(kDone) + prompt());
      EXPECT_NE(again.err.find("every file is back as it was"), std::string::npos) << again.err;
      EXPECT_EQ(dir.read("a.bin"), "Abc");
      EXPECT_EQ(dir.read("b.bin"), "Xyz");
    } else {
      RunResult recover = run_hxp({"recover", "fix.hxp"}, options);
      EXPECT_EQ(recover.exit_code, 0) << recover.err;
      EXPECT_EQ(dir.read("a.bin"), "abc");
      EXPECT_EQ(dir.read("b.bin"), "xyz");
    }
    EXPECT_FALSE(fs::exists(dir.path() / "fix.hxp-journal"));
  }
}

}  // namespace
}  // namespace hexpoke::testing
