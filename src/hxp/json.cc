/*
 * Turns arbitrary bytes into JSON text. json_string walks its input one UTF-8 sequence at a time,
 * escaping or replacing as it goes. JsonWriter appends keys, values and brackets to one string,
 * with first_ and after_key_ deciding where commas go. Callers must pair begin and end calls
 * themselves, since nothing checks the nesting.
 */
#include "hxp/json.h"

namespace hexpoke::hxp {
namespace {

// The length of the valid UTF-8 sequence at the start of the text, or 0
// when it does not begin one: no overlong forms, no surrogates, nothing
// past U+10FFFF.
std::size_t utf8_sequence(std::string_view text) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(0);
  // Leads 0xC0 and 0xC1 are left out because they can only start overlong two-byte forms, and 0xF5
  // and up would pass U+10FFFF.
  std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                    : lead >= 0xF0 && lead <= 0xF4   ? 4
                                                                     : 0;
  if (length == 0 || text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i)
    if ((byte(i) & 0xC0) != 0x80) return 0;
  // A good lead with good continuations can still be refused: after 0xE0 a second byte below 0xA0
  // is overlong, and after 0xED one at 0xA0 or above is a surrogate; the next line does the same
  // for four-byte forms.
  if (length == 3 && ((lead == 0xE0 && byte(1) < 0xA0) || (lead == 0xED && byte(1) >= 0xA0))) return 0;
  if (length == 4 && ((lead == 0xF0 && byte(1) < 0x90) || (lead == 0xF4 && byte(1) >= 0x90))) return 0;
  return length;
}

}  // namespace

std::string json_string(std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out = "\"";
  while (!text.empty()) {
    unsigned char c = static_cast<unsigned char>(text.front());
    std::size_t length = utf8_sequence(text);
    // A refused byte is replaced on its own and scanning restarts at the next byte, so a sequence
    // cut after two bytes gives two replacements.
    if (length == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD for a byte that is no UTF-8
      length = 1;
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\u00";
      out += kDigits[c >> 4];
      out += kDigits[c & 0xF];
    } else {
      out.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  return out += '"';
}

void JsonWriter::separate() {
  // The value right after a key takes no comma; otherwise every item but the first in its
  // container gets one.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!first_) text_ += ',';
  first_ = false;
}

void JsonWriter::open(char bracket) {
  separate();
  text_ += bracket;
  first_ = true;
}

void JsonWriter::close(char bracket) {
  text_ += bracket;
  first_ = false;
}

void JsonWriter::key(std::string_view name) {
  separate();
  text_ += json_string(name);
  text_ += ':';
  after_key_ = true;
}

void JsonWriter::value(std::string_view text) {
  separate();
  text_ += json_string(text);
}

void JsonWriter::value(std::uint64_t number) {
  separate();
  text_ += std::to_string(number);
}

void JsonWriter::value(bool truth) {
  separate();
  text_ += truth ? "true" : "false";
}

void JsonWriter::null() {
  separate();
  text_ += "null";
}

}  // namespace hexpoke::hxp
