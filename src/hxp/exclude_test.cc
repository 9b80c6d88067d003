#include "hxp/exclude.h"

#include <gtest/gtest.h>

namespace hexpoke::hxp {
namespace {

// The lead bytes of Shift_JIS (code page 932), as a Japanese Windows reports
// them.
bool shift_jis_lead_byte(unsigned char byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }

const platform::NameRules kPosix{false, nullptr};
const platform::NameRules kWindows{true, shift_jis_lead_byte};

struct Case {
  const char* pattern;
  const char* path;
  bool is_folder;
  bool posix;    // left out by the POSIX rules
  bool windows;  // left out by the Windows rules
};

TEST(Exclude, PatternsMatchAsRsyncAndTarTakeThem) {
  const Case cases[] = {
      // No '/': the name, at any depth.
      {"*.bak", "a.bak", false, true, true},
      {"*.bak", "saves/old/a.bak", false, true, true},
      {"*.bak", "a.bakx", false, false, false},
      {"*.bak", "a.bak/x", false, false, false},  // the folder a.bak is left out at its own level
      {"*", "any/thing", false, true, true},
      // A '/': the end of the path, at a separator; '*' never crosses one.
      {"saves/*.bak", "saves/a.bak", false, true, true},
      {"saves/*.bak", "old/saves/a.bak", false, true, true},
      {"saves/*.bak", "saves/old/a.bak", false, false, false},
      {"saves/*.bak", "oldsaves/a.bak", false, false, false},
      {"saves/**", "saves/old/a.bak", false, true, true},
      {"**/a.bak", "x/y/a.bak", false, true, true},
      {"x/**/a.bak", "x/a.bak", false, false, false},
      // A leading '/': from the top only.
      {"/saves/*.bak", "saves/a.bak", false, true, true},
      {"/saves/*.bak", "old/saves/a.bak", false, false, false},
      {"/", "a", false, false, false},
      // A trailing '/': folders only.
      {"cache/", "cache", true, true, true},
      {"cache/", "cache", false, false, false},
      {"cache", "cache", true, true, true},
      // One character, and sets.
      {"?.bin", "a.bin", false, true, true},
      {"?.bin", "ab.bin", false, false, false},
      {"a?b", "a/b", false, false, false},
      {"[ab].bin", "b.bin", false, true, true},
      {"[ab].bin", "c.bin", false, false, false},
      {"[!ab].bin", "c.bin", false, true, true},
      {"[^ab].bin", "a.bin", false, false, false},
      {"v[0-9]", "v7", false, true, true},
      {"v[0-9]", "vx", false, false, false},
      {"[]]", "]", false, true, true},
      {"[*]", "*", false, true, true},
      {"[*]", "a", false, false, false},
      {"[", "[", false, true, true},  // not closed: itself
      // '\' separates in a pattern, as Windows users write it.
      {"saves\\*.bak", "saves/a.bak", false, true, true},
      // Case: ignored where the file system ignores it.
      {"*.BAK", "a.bak", false, false, true},
      {"[A-C].bin", "b.bin", false, false, true},
      // A double-byte character is one, and its second byte 5C no '\'.
      {"\x95\x5C/*", "\x95\x5C/x", false, false, true},  // 表/*
      {"\x95\x5C*", "\x95\x5C" "abc", false, false, true},
      {"?", "\x95\x5C", false, false, true},
      {"?", "\x83\x5C", true, false, true},  // ソ
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " on " + c.path);
    EXPECT_EQ(exclude_matches(c.pattern, c.path, c.is_folder, kPosix), c.posix);
    EXPECT_EQ(exclude_matches(c.pattern, c.path, c.is_folder, kWindows), c.windows);
  }
}

TEST(Exclude, AnyPatternOfSeveral) {
  Excludes excludes({"*.tmp", "/logs"}, kPosix);
  EXPECT_TRUE(excludes.excludes("a/b.tmp", false));
  EXPECT_TRUE(excludes.excludes("logs", true));
  EXPECT_FALSE(excludes.excludes("old/logs", true));
  EXPECT_FALSE(Excludes({}, kPosix).excludes("a", false));
}

TEST(Exclude, ManyStarsStayFast) {
  // Matched by positions, not by trying every split: this would take
  // ages by backtracking.
  std::string text(2000, 'a');
  EXPECT_FALSE(glob_matches("**a**a**a**a**a**a**a**a**b", text, kPosix));
  EXPECT_TRUE(glob_matches("**a**a**a**a**a**a**a**a**", text, kPosix));
}

}  // namespace
}  // namespace hexpoke::hxp
