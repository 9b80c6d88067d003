#include "patch/hex.h"

#include <algorithm>
#include <cassert>

namespace hexpoke {
namespace {

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of a field of at most max_digits significant hexadecimal digits.
std::optional<std::uint32_t> parse_hex(Field field, std::size_t max_digits) {
  if (!field) return std::nullopt;
  std::string_view significant = *field;
  significant.remove_prefix(std::min(significant.find_first_not_of('0'), significant.size()));
  if (significant.size() > max_digits) return std::nullopt;
  char digits[8];
  upper_copy(digits, significant);
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < significant.size(); ++i) {
    int digit = digit_value(digits[i]);
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  return value;
}

}  // namespace

int parse_hex_address(std::uint32_t& out, Field field) {
  out = 0;
  std::optional<std::uint32_t> value = parse_hex(field, 8);
  if (!value) return -1;
  out = *value;
  return 0;
}

int parse_hex_byte(std::uint8_t& out, Field field) {
  out = 0;
  std::optional<std::uint32_t> value = parse_hex(field, 2);
  if (!value) return -1;
  out = static_cast<std::uint8_t>(*value);
  return 0;
}

char* upper_copy(std::span<char> dst, std::string_view src) {
  assert(dst.size() >= src.size());
  for (std::size_t i = 0; i < src.size(); ++i) {
    char c = src[i];
    dst[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return dst.data();
}

}  // namespace hexpoke
