#include "platform/names.h"

#include <gtest/gtest.h>

namespace hexpoke::platform {
namespace {

TEST(Names, WellFormedUtf8) {
  const struct {
    std::string_view text;
    bool utf8;
  } cases[] = {
      {"", true},
      {"plain.bin", true},
      {"\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF.bin", true},  // データ.bin
      {"\xC5\x82.bin", true},                              // ł.bin
      {"\xEF\xBC\xA1", true},                              // full-width Ａ
      {"\xF0\x9F\x98\x80", true},                          // U+1F600, four bytes
      {"\xF4\x8F\xBF\xBF", true},                          // U+10FFFF, the last
      {"\x83\x66\x81\x5B\x83\x5E.bin", false},             // データ.bin in Shift_JIS
      {"\xE9t\xE9", false},                                // été in code page 1252
      {"\xC3", false},                                     // cut short
      {"\xE3\x83", false},
      {"\x80", false},                                     // a continuation alone
      {"\xC0\xAF", false},                                 // '/' in two bytes: overlong
      {"\xE0\x80\xAF", false},
      {"\xF0\x80\x80\xAF", false},
      {"\xED\xA0\x80", false},                             // a surrogate
      {"\xF4\x90\x80\x80", false},                         // beyond U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\xE3\x83\x41", false},                             // a continuation missing
  };
  for (const auto& c : cases) EXPECT_EQ(is_utf8(c.text), c.utf8) << c.text;
}

TEST(Names, AValueThatReadsAsUtf8) {
  // A script saved in UTF-8 without the mark. Every code page but UTF-8
  // reads such a value as other characters: 1252 as Ã© for é, where every
  // byte is a character, and 932 as 陦ｨ for 表, where the bytes happen to be
  // Shift_JIS too. ASCII reads the same in every code page.
  const struct {
    const char* name;
    std::string_view value;
    bool utf8;
  } cases[] = {
      {"ASCII", "data.bin", false},
      {"ASCII with a backslash", "sub\\data.bin", false},
      {"é in UTF-8", "\xC3\xA9.bin", true},
      {"テ in UTF-8", "\xE3\x83\x86.bin", true},
      {"表 in UTF-8", "\xE8\xA1\xA8.bin", true},
      {"データ in Shift_JIS", "\x83\x66\x81\x5B\x83\x5E", false},
      {"été in code page 1252", "\xE9t\xE9", false},
      {"not UTF-8 at all", "\xFF.bin", false},
  };
  for (const auto& c : cases) EXPECT_EQ(reads_as_utf8(c.value), c.utf8) << c.name;
}

}  // namespace
}  // namespace hexpoke::platform
