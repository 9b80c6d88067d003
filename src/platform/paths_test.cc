#include "platform/paths.h"

#include <gtest/gtest.h>

#include <array>

namespace hexpoke::platform {
namespace {

// The lead bytes of Shift_JIS (code page 932), as a Japanese Windows reports
// them. The half-width katakana A1 to DF are single bytes.
bool shift_jis_lead_byte(unsigned char byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }

const PathRules kPosix = PathRules::posix();
const PathRules kWindows = PathRules::windows(shift_jis_lead_byte);

// Shift_JIS names whose second byte is 5C, the backslash.
#define SO "\x83\x5C"         // ソ
#define HYOU "\x95\x5C"       // 表
#define NOU "\x94\x5C"        // 能
#define JUU "\x8F\x5C"        // 十
#define YO "\x97\x5C"         // 予
#define SOFUTO SO "\x83\x74\x83\x67"  // ソフト

TEST(PathRules, ScriptDirectoryOnWindows) {
  const struct {
    std::string_view script;
    std::string_view directory;
  } cases[] = {
      {"C:\\work\\fix.hxp", "C:\\work"},
      {"sub\\fix.hxp", "sub"},
      {"sub/fix.hxp", "sub"},
      {"C:/f2/sub/fix.hxp", "C:/f2/sub"},
      {"C:\\f2/sub/fix.hxp", "C:\\f2/sub"},
      {"C:\\fix.hxp", "C:"},
      {"C:/fix.hxp", "C:"},
      {"\\fix.hxp", ""},
      {"/fix.hxp", ""},
      {"fix.hxp", "."},
      {"C:fix.hxp", "C:."},
      {"c:sub\\fix.hxp", "c:sub"},
      {"\\\\server\\share\\fix.hxp", "\\\\server\\share"},
      {"//server/share/fix.hxp", "//server/share"},
      {SOFUTO ".hxp", "."},
      {"C:\\" HYOU "\\" NOU ".hxp", "C:\\" HYOU},
      {JUU "/" YO SO ".hxp", JUU},
      {"sub\\" SO, "sub"},
      {"\xB1\\fix.hxp", "\xB1"},      // a half-width katakana, then a separator
      {"sub\\x\x83", "sub"},          // a lead byte without its second byte
      {"sub\\x\x83\\", "sub"},        // the last 5C is a second byte
  };
  for (const auto& c : cases) EXPECT_EQ(kWindows.script_directory(c.script), c.directory) << c.script;
}

TEST(PathRules, ScriptDirectoryOnPosix) {
  // Paths come in the program's form, where '/' has become '\'; a '/' that
  // a PATH line wrote separates all the same. Every byte is one character.
  const struct {
    std::string_view script;
    std::string_view directory;
  } cases[] = {
      {"\\home\\u\\fix.hxp", "\\home\\u"},
      {"sub\\fix.hxp", "sub"},
      {"sub/fix.hxp", "sub"},
      {"\\fix.hxp", ""},
      {"fix.hxp", "."},
      {"C:fix.hxp", "."},
      {"C:\\fix.hxp", "C:"},
      {SOFUTO ".hxp", "\x83"},
  };
  for (const auto& c : cases) EXPECT_EQ(kPosix.script_directory(c.script), c.directory) << c.script;
}

TEST(PathRules, AbsolutePaths) {
  const struct {
    std::string_view path;
    bool posix;
    bool windows;
  } cases[] = {
      {"\\f4\\a.bin", true, true},      // the root of the current drive
      {"/f4/a.bin", true, true},
      {"C:\\f4\\a.bin", false, true},
      {"C:/f4/a.bin", false, true},
      {"z:a.bin", false, true},          // drive-relative: taken as it stands
      {"\\\\server\\share\\a.bin", true, true},
      {"//server/share/a.bin", true, true},
      {"a.bin", false, false},
      {"sub\\a.bin", false, false},
      {"sub/a.bin", false, false},
      {"", false, false},
      {"1:\\a.bin", false, false},
      {":a.bin", false, false},
      {SO "a.bin", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kPosix.is_absolute(c.path), c.posix) << c.path;
    EXPECT_EQ(kWindows.is_absolute(c.path), c.windows) << c.path;
  }
}

TEST(PathRules, LastSeparator) {
  constexpr std::size_t none = std::string_view::npos;
  const struct {
    std::string_view path;
    std::size_t posix;
    std::size_t windows;
  } cases[] = {
      {"", none, none},
      {"a.bin", none, none},
      {"a\\b/c", 3, 3},
      {"a/b\\c", 3, 3},
      {SO, 1, none},
      {"x\\" SO "y", 3, 1},
      {HYOU "\\" HYOU, 4, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kPosix.last_separator(c.path), c.posix) << c.path;
    EXPECT_EQ(kWindows.last_separator(c.path), c.windows) << c.path;
  }
}

TEST(PathRules, JoinPath) {
  // A 5C byte ends a Windows path as a separator only when it is no second
  // byte: 表, ソ, 能, 十 and 予 end in 5C, and so does a half-width katakana
  // followed by a backslash. On POSIX every 5C is a separator.
  const struct {
    std::string_view directory;
    std::string_view name;
    std::string_view posix;
    std::string_view windows;
  } cases[] = {
      {"orig", "x.dat", "orig\\x.dat", "orig\\x.dat"},
      {"orig\\", "x.dat", "orig\\x.dat", "orig\\x.dat"},
      {"orig/", "x.dat", "orig/x.dat", "orig/x.dat"},
      {"", "x.dat", "x.dat", "x.dat"},
      {"C:", "x.dat", "C:\\x.dat", "C:\\x.dat"},
      {"C:\\", "x.dat", "C:\\x.dat", "C:\\x.dat"},
      {"orig\\" HYOU, "x.dat", "orig\\" HYOU "x.dat", "orig\\" HYOU "\\x.dat"},
      {SO, "x.dat", SO "x.dat", SO "\\x.dat"},
      {"a\\" NOU, JUU, "a\\" NOU JUU, "a\\" NOU "\\" JUU},
      {YO "\\", "x", YO "\\x", YO "\\x"},          // 5C, then a real separator
      {HYOU "\\" SO, "x", HYOU "\\" SO "x", HYOU "\\" SO "\\x"},
      {"\xB1\\", "x", "\xB1\\x", "\xB1\\x"},     // a half-width katakana is one byte
      {"\x81\x81\\", "x", "\x81\x81\\x", "\x81\x81\\x"},  // a lead byte, a second byte, a separator
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kPosix.join_path(c.directory, c.name), c.posix) << c.directory;
    EXPECT_EQ(kWindows.join_path(c.directory, c.name), c.windows) << c.directory;
  }
  EXPECT_FALSE(kWindows.ends_in_separator(""));
  EXPECT_FALSE(kWindows.ends_in_separator(HYOU));
  EXPECT_TRUE(kPosix.ends_in_separator(HYOU));
  EXPECT_TRUE(kWindows.ends_in_separator(HYOU "/"));
  // UTF-8 names, as a script with the byte-order mark holds them, have no
  // double-byte characters: their bytes past 7F are never a separator, and
  // a 5C is always one.
  const PathRules utf8 = PathRules::windows(nullptr);
  EXPECT_EQ(utf8.join_path("\xE3\x83\x87\\", "x"), "\xE3\x83\x87\\x");  // デ, then a separator
  EXPECT_EQ(kWindows.join_path("\xE3\x83\x87\\", "x"), "\xE3\x83\x87\\\\x");  // read as Shift_JIS: 87 5C
}

// Whether a path lies within a directory, and its part below it.
TEST(PathRules, LiesWithin) {
  const struct {
    const PathRules& rules;
    std::string_view directory;
    std::string_view path;
    bool within;
    std::string_view part = {};
  } cases[] = {
      {kPosix, "/home/u", "/home/u", true},
      {kPosix, "/home/u", "/home/u/x.bin", true, "x.bin"},
      {kPosix, "/home/u", "/home/u/a/b/x.bin", true, "a/b/x.bin"},
      {kPosix, "/home/u", "/home/ux.bin", false},
      {kPosix, "/home/u", "/home", false},
      {kPosix, "/home/u", "/etc/passwd", false},
      {kPosix, "/", "/etc/passwd", true, "etc/passwd"},
      {kPosix, "/home/u", "/home/U/x.bin", false},
      {kPosix, "/home/a\\b", "/home/a\\b/x", true, "x"},
      {kPosix, "/home/a", "/home/a\\b", false},  // a backslash is a character of a POSIX name
      {kWindows, "C:\\Game", "C:\\Game\\data\\x.bin", true, "data\\x.bin"},
      {kWindows, "C:\\Game", "c:\\game\\DATA\\x.bin", true, "DATA\\x.bin"},
      {kWindows, "C:\\Game", "C:\\Games\\x.bin", false},
      {kWindows, "C:\\", "C:\\x.bin", true, "x.bin"},
      {kWindows, "C:\\Game", "D:\\Game\\x.bin", false},
      {kWindows, "C:\\" HYOU, "C:\\" HYOU "\\x.bin", true, "x.bin"},
      {kWindows, "C:\\" HYOU, "C:\\" HYOU "x.bin", false},  // 5C is 表's second byte, no separator
      {kWindows, "\\\\server\\share", "\\\\server\\share\\x", true, "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.directory) + " | " + std::string(c.path));
    EXPECT_EQ(c.rules.lies_within(c.directory, c.path), c.within);
    std::optional<std::string_view> part = c.rules.part_within(c.directory, c.path);
    EXPECT_EQ(part.has_value(), c.within);
    if (part) {
      EXPECT_EQ(*part, c.part);
    }
  }
}

TEST(ComposePath, JoinsWithOneBackslashUpToTheLimit) {
  const std::string d500(500, 'd');
  const struct {
    std::string directory;
    std::string name;
    std::optional<std::string> path;
  } cases[] = {
      {"C:\\w", "a.bin", "C:\\w\\a.bin"},
      {"C:\\", "a.bin", "C:\\\\a.bin"},  // no normalisation
      {"", "a.bin", "\\a.bin"},
      {"dir", "", "dir\\"},
      {"C:/w", "C:a.bin", "C:/w\\C:a.bin"},
      {d500, std::string(10, 'n'), d500 + "\\" + std::string(10, 'n')},  // 511
      {d500, std::string(11, 'n'), std::nullopt},                        // 512
      {std::string(511, 'd'), "", std::nullopt},
  };
  for (const auto& c : cases) {
    std::array<char, kMaxPathLength> out;
    std::optional<std::size_t> length = compose_path(c.directory, c.name, out);
    std::optional<std::string> path;
    if (length) path.emplace(out.data(), *length);
    EXPECT_EQ(path, c.path) << c.directory << " + " << c.name;
  }
}

TEST(ExtendedLengthPath, PrefixesDrivesAndSharesAndKeepsDevicePaths) {
  const struct {
    std::string_view full;
    std::string_view extended;
  } cases[] = {
      {"C:\\x\\a.bin", "\\\\?\\C:\\x\\a.bin"},
      {"Z:\\tmp", "\\\\?\\Z:\\tmp"},
      {"\\\\server\\share\\a.bin", "\\\\?\\UNC\\server\\share\\a.bin"},
      {"\\\\?\\C:\\x", "\\\\?\\C:\\x"},
      {"\\\\.\\NUL", "\\\\.\\NUL"},
  };
  for (const auto& c : cases) EXPECT_EQ(extended_length_path(c.full), c.extended) << c.full;
  // The Windows layer passes wide strings.
  EXPECT_EQ(extended_length_path(std::wstring_view(L"C:\\x")), L"\\\\?\\C:\\x");
}

}  // namespace
}  // namespace hexpoke::platform
