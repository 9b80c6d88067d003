/*
 * Checks json_string against a table of inputs, one for each kind of escape or invalid byte, and
 * checks that JsonWriter places commas only between siblings, including around empty and nested
 * containers.
 */
#include "hxp/json.h"

#include <gtest/gtest.h>

namespace hexpoke::hxp {
namespace {

TEST(JsonString, EscapesWhatJsonMustAndReplacesWhatIsNoUtf8) {
  struct Case {
    const char* name;
    std::string text;
    std::string json;
  } const cases[] = {
      {"plain", "a.bin", R"("a.bin")"},
      {"quote and backslash", "say \"hi\" \\ there", R"("say \"hi\" \\ there")"},
      {"line breaks and tabs", "a\nb\rc\td", R"("a\nb\rc\td")"},
      {"other control characters", std::string("\x01\x1f\x7f", 3), R"("\u0001\u001f\u007f")"},
      {"a zero byte", std::string("a\0b", 3), R"("a\u0000b")"},
      {"UTF-8 kept as it is", "データ é 😀", "\"データ é 😀\""},
      {"a Latin-1 byte", "caf\xE9.bin", "\"caf\xEF\xBF\xBD.bin\""},
      {"a Shift_JIS name", "\x83\x66\x81\x5B\x83\x5E", "\"\xEF\xBF\xBD" "f\xEF\xBF\xBD[\xEF\xBF\xBD^\""},
      {"a sequence cut at the end", "a\xE3\x83", "\"a\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"an overlong slash", "\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"a surrogate in UTF-8", "\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  // The loop shares one EXPECT for every case, so SCOPED_TRACE puts the case name into any failure
  // message.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(json_string(c.text), c.json);
  }
}

TEST(JsonWriter, PutsCommasBetweenMembersAndElementsOnly) {
  JsonWriter out;
  out.begin_object();
  out.key("a");
  out.value(std::uint64_t{1});
  out.key("b");
  out.begin_array();
  out.value(true);
  out.begin_object();
  out.end_object();
  out.null();
  out.end_array();
  out.key("c");
  out.begin_array();
  out.end_array();
  out.key("d");
  out.value("x");
  out.end_object();
  // The empty {} and [] get no comma because open sets first_, the null after {} gets one because
  // close clears it, and no value after a key gets a comma.
  EXPECT_EQ(out.text(), R"({"a":1,"b":[true,{},null],"c":[],"d":"x"})");
}

}  // namespace
}  // namespace hexpoke::hxp
