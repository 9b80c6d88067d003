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

// The code pages of the tests, told apart by what they take as text: 1252
// takes every byte; Shift_JIS (932) wants a second byte after each lead byte,
// in its range; 65001 is UTF-8.
bool code_page_1252(std::string_view) { return true; }

bool code_page_932(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char byte = static_cast<unsigned char>(text[i]);
    if (byte == 0x80 || byte == 0xA0 || byte >= 0xFD) return false;
    if ((byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC)) {
      if (++i == text.size()) return false;
      unsigned char second = static_cast<unsigned char>(text[i]);
      if (second < 0x40 || second == 0x7F || second > 0xFC) return false;
    }
  }
  return true;
}

bool code_page_65001(std::string_view text) { return is_utf8(text); }

TEST(Names, AValueThatReadsAsUtf8Only) {
  // A script saved in UTF-8 without the mark: its names read as something
  // else in the code page, or as nothing. Only "nothing" is sure enough for a
  // warning; ASCII reads the same in every code page.
  const struct {
    const char* name;
    std::string_view value;
    bool in_1252;
    bool in_932;
    bool in_65001;
  } cases[] = {
      {"ASCII", "data.bin", false, false, false},
      {"ASCII with a backslash", "sub\\data.bin", false, false, false},
      {"ł in UTF-8", "\xC5\x82.bin", false, true, false},  // ﾅ, then 82 without its second byte
      {"テ in UTF-8", "\xE3\x83\x86.bin", false, true, false},  // E3 83, then 86 2E
      {"表 in UTF-8", "\xE8\xA1\xA8.bin", false, false, false},  // 陦ｨ in Shift_JIS: no telling
      {"データ in Shift_JIS", "\x83\x66\x81\x5B\x83\x5E", false, false, false},
      {"not UTF-8 at all", "\xFF.bin", false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reads_as_utf8_only(c.value, code_page_1252), c.in_1252) << c.name;
    EXPECT_EQ(reads_as_utf8_only(c.value, code_page_932), c.in_932) << c.name;
    EXPECT_EQ(reads_as_utf8_only(c.value, code_page_65001), c.in_65001) << c.name;
  }
}

}  // namespace
}  // namespace hexpoke::platform
