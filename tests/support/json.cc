/*
 * Parses JSON text by recursive descent into the Json tree and looks up object members by name.
 * parse_json builds a Parser whose methods all advance one shared cursor, at_, over the text.
 * document() parses one value and then requires only blanks to remain. parse picks object, array,
 * string, literal or number by the first character, and each returns false at the first error. The
 * partly filled value is then discarded, so bad text yields nothing.
 */
#include "support/json.h"

#include <charconv>
#include <cstdlib>

namespace hexpoke::testing {
namespace {

class Parser {
 public:
  // Keeps a view, not a copy, so the text must outlive the parser.
  explicit Parser(std::string_view text) : text_(text) {}

  std::optional<Json> document() {
    Json value;
    if (!parse(value, 0)) return std::nullopt;
    blanks();
    if (at_ != text_.size()) return std::nullopt;
    return value;
  }

 private:
  // Only the four JSON blank characters are skipped; any other control byte is left for the caller
  // to reject.
  void blanks() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
      ++at_;
  }
  bool take(char c) {
    blanks();
    if (at_ < text_.size() && text_[at_] == c) return ++at_, true;
    return false;
  }
  // Skips no blanks first, since parse already did. "trueish" matches "true", and the leftover
  // "ish" then fails the end check in document() or the next take().
  bool word(std::string_view w) {
    if (text_.substr(at_, w.size()) != w) return false;
    at_ += w.size();
    return true;
  }

  bool parse(Json& out, int depth) {
    // Limits nesting to 64 levels, bounding the recursion that input such as thousands of '['
    // would cause.
    if (depth > 64) return false;
    blanks();
    if (at_ >= text_.size()) return false;
    char c = text_[at_];
    if (c == '{') return object(out, depth);
    if (c == '[') return array(out, depth);
    if (c == '"') return out.kind = Json::Kind::string, string(out.text);
    if (word("true")) return out.kind = Json::Kind::boolean, out.truth = true, true;
    if (word("false")) return out.kind = Json::Kind::boolean, out.truth = false, true;
    if (word("null")) return out.kind = Json::Kind::null, true;
    return number(out);
  }

  // Entered with at_ on '{'. Duplicate names are all kept in order, and operator[] finds the
  // first.
  bool object(Json& out, int depth) {
    out.kind = Json::Kind::object;
    ++at_;
    if (take('}')) return true;
    do {
      std::string name;
      blanks();
      // A name must be a quoted string. A trailing comma, as in {"a":1,}, fails here because a
      // name must follow each comma.
      if (at_ >= text_.size() || text_[at_] != '"' || !string(name) || !take(':')) return false;
      Json value;
      if (!parse(value, depth + 1)) return false;
      out.names.push_back(std::move(name));
      out.values.push_back(std::move(value));
    } while (take(','));
    return take('}');
  }

  bool array(Json& out, int depth) {
    out.kind = Json::Kind::array;
    ++at_;
    if (take(']')) return true;
    do {
      Json value;
      if (!parse(value, depth + 1)) return false;
      out.items.push_back(std::move(value));
    } while (take(','));
    return take(']');
  }

  // Follows the JSON number grammar: "01" reads as 0 and leaves "1", which the caller rejects;
  // "+1", ".5", "1." and "1e" fail.
  bool number(Json& out) {
    std::size_t start = at_;
    if (at_ < text_.size() && text_[at_] == '-') ++at_;
    auto digits = [&] {
      std::size_t from = at_;
      while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
      return at_ > from;
    };
    if (at_ < text_.size() && text_[at_] == '0')
      ++at_;
    else if (!digits())
      return false;
    if (at_ < text_.size() && text_[at_] == '.' && (++at_, !digits())) return false;
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
      ++at_;
      if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
      if (!digits()) return false;
    }
    out.kind = Json::Kind::number;
    // strtod needs a null-terminated copy, since the view is not terminated at the number's end.
    out.number = std::strtod(std::string(text_.substr(start, at_ - start)).c_str(), nullptr);
    return true;
  }

  // Exactly four hex digits are needed; the end check rejects a shorter run such as "12G4".
  bool hex4(unsigned& value) {
    if (at_ + 4 > text_.size()) return false;
    auto [end, error] = std::from_chars(text_.data() + at_, text_.data() + at_ + 4, value, 16);
    if (error != std::errc() || end != text_.data() + at_ + 4) return false;
    at_ += 4;
    return true;
  }

  // Encodes a code point of at most 0x10FFFF; for example, 0xE9 gives 0xC3 0xA9.
  static void append_utf8(std::string& out, unsigned code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  // A valid UTF-8 sequence at the place, copied; false for anything else.
  bool utf8(std::string& out) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text_[at_ + i]); };
    unsigned char lead = byte(0);
    // Lead bytes 0xC0, 0xC1 and 0xF5 to 0xFF, and stray continuation bytes 0x80 to 0xBF, get
    // length 0 and fail.
    std::size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                                        : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                                                       : 0;
    if (length == 0 || at_ + length > text_.size()) return false;
    for (std::size_t i = 1; i < length; ++i)
      if ((byte(i) & 0xC0) != 0x80) return false;
    // After 0xE0 a second byte below 0xA0 is an overlong form. After 0xED one of 0xA0 or above
    // would encode a surrogate.
    if (length == 3 && ((lead == 0xE0 && byte(1) < 0xA0) || (lead == 0xED && byte(1) >= 0xA0))) return false;
    // After 0xF0 a second byte below 0x90 is overlong. After 0xF4 one of 0x90 or above exceeds
    // 0x10FFFF.
    if (length == 4 && ((lead == 0xF0 && byte(1) < 0x90) || (lead == 0xF4 && byte(1) >= 0x90))) return false;
    out.append(text_.substr(at_, length));
    at_ += length;
    return true;
  }

  // Entered at the opening quote; raw bytes below 0x20 must be escaped to be accepted.
  bool string(std::string& out) {
    ++at_;  // the opening quote
    while (at_ < text_.size()) {
      unsigned char c = static_cast<unsigned char>(text_[at_]);
      if (c == '"') return ++at_, true;
      if (c < 0x20) return false;
      if (c >= 0x80) {
        if (!utf8(out)) return false;
        continue;
      }
      ++at_;
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      if (at_ >= text_.size()) return false;
      char e = text_[at_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          unsigned code = 0;
          if (!hex4(code)) return false;
          if (code >= 0xD800 && code <= 0xDBFF) {
            unsigned low = 0;
            if (!word("\\u") || !hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          } else if (code >= 0xDC00 && code <= 0xDFFF) {
            return false;  // a lone low surrogate is no character
          }
          append_utf8(out, code);
          break;
        }
        default:
          return false;
      }
    }
    // The text ended before a closing quote.
    return false;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

// Returned for absent names, so a chained lookup such as doc["a"]["b"] on missing members gives
// null instead of failing.
const Json kNull;

}  // namespace

// Searches linearly and returns the first member with that name.
const Json& Json::operator[](std::string_view name) const {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return values[i];
  return kNull;
}

bool Json::has(std::string_view name) const {
  for (const std::string& known : names)
    if (known == name) return true;
  return false;
}

std::optional<Json> parse_json(std::string_view text) { return Parser(text).document(); }

}  // namespace hexpoke::testing
