#include "platform/escapes.h"

namespace hexpoke::platform::escapes {
namespace {

constexpr char kEscape = '\x1b';

// The length of the escape sequence at the front of text; 0 when there is no
// whole one.
std::size_t escape_length(std::string_view text) {
  if (text.size() < 3 || text[0] != kEscape || text[1] != '[') return 0;
  for (std::size_t i = 2; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x40 && c <= 0x7E) return i + 1;  // the final byte
    if (c < 0x20 || c > 0x3F) return 0;        // neither a parameter nor an intermediate byte
  }
  return 0;
}

// ANSI colour n (0 black, 1 red, 2 green, 3 yellow, 4 blue, 5 magenta,
// 6 cyan, 7 white) as console foreground bits: ANSI counts red, green, blue
// from the lowest bit, the console blue, green, red.
std::uint16_t foreground_of(unsigned ansi) {
  return static_cast<std::uint16_t>(((ansi & 1) ? kForegroundRed : 0) | ((ansi & 2) ? kForegroundGreen : 0) |
                                    ((ansi & 4) ? kForegroundBlue : 0));
}

constexpr std::uint16_t kForegroundBits = kForegroundBlue | kForegroundGreen | kForegroundRed | kForegroundIntensity;

}  // namespace

Piece next_piece(std::string_view& rest) {
  std::size_t length = escape_length(rest);
  if (length > 0) {
    Piece piece{true, rest.substr(0, length)};
    rest.remove_prefix(length);
    return piece;
  }
  if (rest.empty()) return {};
  // Text up to the next ESC that starts an escape.
  std::size_t end = 1;
  while (end < rest.size() && !(rest[end] == kEscape && escape_length(rest.substr(end)) > 0)) ++end;
  Piece piece{false, rest.substr(0, end)};
  rest.remove_prefix(end);
  return piece;
}

std::optional<std::uint16_t> attributes_after(std::string_view escape, std::uint16_t current,
                                              std::uint16_t original) {
  if (escape_length(escape) != escape.size() || escape.back() != 'm') return std::nullopt;
  std::string_view parameters = escape.substr(2, escape.size() - 3);
  std::uint16_t attributes = current;
  // Parameters separated by ';'; an empty one is 0.
  for (;;) {
    std::size_t end = parameters.find(';');
    std::string_view parameter = parameters.substr(0, end);
    unsigned value = 0;
    bool number = true;
    for (char c : parameter) {
      if (c < '0' || c > '9' || value > 1000) {
        number = false;
        break;
      }
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (number && value == 0)
      attributes = original;
    else if (number && value >= 30 && value <= 37)
      attributes = static_cast<std::uint16_t>((attributes & ~kForegroundBits) | foreground_of(value - 30));
    if (end == std::string_view::npos) break;
    parameters.remove_prefix(end + 1);
  }
  return attributes;
}

}  // namespace hexpoke::platform::escapes
