// A strict reader of JSON text (RFC 8259), for the tests of hxp's --json: a
// text that is not valid JSON, or whose strings are not valid UTF-8, reads
// as nothing, so that a test that compares members also proves the text
// valid.
#ifndef HEXPOKE_TESTS_SUPPORT_JSON_H_
#define HEXPOKE_TESTS_SUPPORT_JSON_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hexpoke::testing {

struct Json {
  enum class Kind { null, boolean, number, string, array, object };
  Kind kind = Kind::null;
  bool truth = false;
  double number = 0;
  std::string text;  // a string, in UTF-8
  std::vector<Json> items;
  // An object's members in order: their names, and their values at the
  // same places (a vector may hold the type it is a member of; a pair may
  // not).
  std::vector<std::string> names;
  std::vector<Json> values;

  // The member of that name, or a null value when there is none.
  const Json& operator[](std::string_view name) const;
  const Json& operator[](std::size_t index) const { return items.at(index); }
  bool has(std::string_view name) const;
  bool is_null() const { return kind == Kind::null; }
};

// One JSON value, with nothing but blanks around it, or nothing.
std::optional<Json> parse_json(std::string_view text);

}  // namespace hexpoke::testing

#endif  // HEXPOKE_TESTS_SUPPORT_JSON_H_
