#include "patch/hex.h"

#include <algorithm>
#include <array>
#include <cassert>

namespace hexpoke {
namespace {

// The value of every byte as a hexadecimal digit, upper or lower case, or
// kNoDigit: a table, because every line of a script has up to three fields.
constexpr std::uint8_t kNoDigit = 0xFF;
constexpr std::array<std::uint8_t, 256> kDigitValues = [] {
  std::array<std::uint8_t, 256> table{};
  table.fill(kNoDigit);
  for (int i = 0; i < 10; ++i) table['0' + i] = static_cast<std::uint8_t>(i);
  for (int i = 0; i < 6; ++i) {
    table['A' + i] = static_cast<std::uint8_t>(10 + i);
    table['a' + i] = static_cast<std::uint8_t>(10 + i);
  }
  return table;
}();

// The value of a field of at most max_digits significant hexadecimal digits:
// any number of leading zeros, then at most max_digits digits of either case.
std::optional<std::uint32_t> parse_hex(Field field, std::size_t max_digits) {
  if (!field) return std::nullopt;
  std::string_view significant = *field;
  significant.remove_prefix(std::min(significant.find_first_not_of('0'), significant.size()));
  if (significant.size() > max_digits) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : significant) {
    std::uint8_t digit = kDigitValues[static_cast<unsigned char>(c)];
    if (digit == kNoDigit) return std::nullopt;
    value = value * 16 + digit;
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
