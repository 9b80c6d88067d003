// The JSON text that hxp writes with --json: one object on standard output,
// built member by member. Strings are written as valid UTF-8 JSON whatever
// bytes they are given: quotes, backslashes and control characters are
// escaped, and a byte that does not begin or continue a valid UTF-8 sequence
// (a name of another encoding on Linux) becomes U+FFFD, the replacement
// character. The numbers are whole and never negative.
#ifndef HEXPOKE_HXP_JSON_H_
#define HEXPOKE_HXP_JSON_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace hexpoke::hxp {

// The string as a JSON string, quotes included.
std::string json_string(std::string_view text);

// Writes nested objects and arrays with their commas; the caller opens and
// closes them in order.
class JsonWriter {
 public:
  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  // The name of the next member of an object.
  void key(std::string_view name);
  void value(std::string_view text);
  void value(const char* text) { value(std::string_view(text)); }
  void value(std::uint64_t number);
  void value(bool truth);
  void null();

  const std::string& text() const { return text_; }

 private:
  void open(char bracket);
  void close(char bracket);
  // A comma before every element but the first of its object or array.
  void separate();

  std::string text_;
  bool first_ = true;
  bool after_key_ = false;
};

}  // namespace hexpoke::hxp

#endif  // HEXPOKE_HXP_JSON_H_
