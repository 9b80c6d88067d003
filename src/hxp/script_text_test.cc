#include "hxp/script_text.h"

#include <gtest/gtest.h>

namespace hexpoke::hxp {
namespace {

TEST(ScriptText, WritesLinesThatReadBackAsWritten) {
  StringSink sink;
  ScriptText script(sink);
  script.comment(std::string("made\nhere\x1a", 10));
  script.path("C:\\Games\\Save");
  script.file("slot 1.sav");
  script.change(0x1F3, 0x00, 0xAB);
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
      {std::string(504, 'x'), true},
      {std::string(505, 'x'), false},  // "FILE = " and the value pass 511 characters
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

}  // namespace
}  // namespace hexpoke::hxp
