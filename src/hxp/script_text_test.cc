/*
 * Checks that ScriptText writes each kind of line in its fixed form and refuses any value that
 * would not read back as written. It also checks that no line goes past the 511 characters a
 * script line may hold, at the exact lengths where the "FILE = " and "FILE=" forms change over.
 */
#include "hxp/script_text.h"

#include <gtest/gtest.h>

namespace hexpoke::hxp {
namespace {

TEST(ScriptText, WritesLinesThatReadBackAsWritten) {
  StringSink sink;
  ScriptText script(sink);
  // The line feed and the byte 1A become '?', as every control character does in a comment; the
  // length 10 is given so that the whole string is kept.
  script.comment(std::string("made\nhere\x1a", 10));
  script.path("C:\\Games\\Save");
  script.file("slot 1.sav");
  script.change(0x1F3, 0x00, 0xAB);
  // The highest address still takes eight digits, and a grow line has no keyword.
  script.grow(0xFFFFFFFF, 0x07);
  EXPECT_FALSE(script.finish().failed());
  EXPECT_EQ(sink.text,
            "# made?here?\r\n"
            "PATH = C:\\Games\\Save\r\n"
            "FILE = slot 1.sav\r\n"
            "CHANGE 000001F3 00 AB\r\n"
            "FFFFFFFF 07\r\n");
}

TEST(ScriptText, AValueMustReadBackWhole) {
  struct Case {
    std::string value;
    bool fits;
  };
  const Case cases[] = {
      {"a.bin", true},
      {"sub\\a b.bin", true},
      {"=a=", true},
      {"#1", true},
      {std::string(506, 'x'), true},   // as "FILE=" and the value: 511 characters
      {std::string(507, 'x'), false},
      {"", false},
      {" a", false},
      {"a\t", false},
      {"a\nb", false},
      {"a\rb", false},
      {std::string("a\0b", 3), false},
      {"a\x1a" "b", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(!file_value_problem(c.value).has_value(), c.fits) << c.value;
    EXPECT_EQ(!path_value_problem(c.value).has_value(), c.fits) << c.value;
  }
}

TEST(ScriptText, NoLineIsLongerThanAScriptLineMayBe) {
  // "FILE = value" while it fits in 511 characters, then "FILE=value", then
  // nothing: the caller names the file it cannot write.
  struct Case {
    std::size_t length;
    const char* prefix;  // nullptr: refused
  };
  // "FILE = " is 7 characters, so 504 + 7 = 511 fits; 505 + 7 = 512 does not, and "FILE=" makes
  // 510; 506 + 5 = 511; 507 + 5 = 512 is refused.
  const Case cases[] = {{504, "FILE = "}, {505, "FILE="}, {506, "FILE="}, {507, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    StringSink sink;
    ScriptText script(sink);
    std::string value(c.length, 'x');
    EXPECT_EQ(script.file(value), c.prefix != nullptr);
    EXPECT_EQ(script.path(value), c.prefix != nullptr);
    EXPECT_FALSE(script.finish().failed());
    if (!c.prefix) {
      EXPECT_EQ(sink.text, "");
      continue;
    }
    std::string file_line = c.prefix + value + "\r\n";
    // "PATH" has as many letters as "FILE", so its line is the FILE line with only the keyword
    // changed.
    EXPECT_EQ(sink.text, file_line + "PATH" + file_line.substr(4));
    EXPECT_LE(file_line.size() - 2, 511u);
  }
}

}  // namespace
}  // namespace hexpoke::hxp
