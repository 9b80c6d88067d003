// Hexadecimal digits as the change lines that hxp writes hold them, read
// fast: most lines of a large script are such lines.
#ifndef HEXPOKE_HXP_HEX_DIGITS_H_
#define HEXPOKE_HXP_HEX_DIGITS_H_

#include <array>
#include <cstdint>

namespace hexpoke::hxp {

// The value of each byte as a hexadecimal digit, in either case; -1 for a
// byte that is none.
inline constexpr std::array<std::int8_t, 256> kHexValue = [] {
  std::array<std::int8_t, 256> table{};
  table.fill(-1);
  for (int digit = 0; digit < 10; ++digit) table['0' + digit] = static_cast<std::int8_t>(digit);
  for (int digit = 0; digit < 6; ++digit) {
    table['A' + digit] = static_cast<std::int8_t>(10 + digit);
    table['a' + digit] = static_cast<std::int8_t>(10 + digit);
  }
  return table;
}();

// The value of eight hexadecimal digits, read eight bytes at a time; a byte
// that is no digit sets check below zero. Every byte is taken apart
// without a carry into the next: each is below 80 (checked first), and
// what is added to it is too.
inline std::uint32_t eight_hex_digits(const char* at, std::int32_t& check) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
  // The first byte lowest, whatever the machine (one load where it is
  // little-endian).
  std::uint64_t word = 0;
  for (int i = 0; i < 8; ++i) word |= std::uint64_t{static_cast<unsigned char>(at[i])} << (8 * i);
  // The high bit of each byte where the byte is at least n.
  auto at_least = [word](std::uint8_t n) { return (word + kOnes * (0x80 - n)) & kHighs; };
  std::uint64_t digit = at_least('0') & ~at_least('9' + 1);
  std::uint64_t upper = at_least('A') & ~at_least('F' + 1);
  std::uint64_t lower = at_least('a') & ~at_least('f' + 1);
  if ((word & kHighs) != 0 || (digit | upper | lower) != kHighs) check = -1;
  // Each byte's value: its low four bits, and 9 more for a letter.
  std::uint64_t letter = (upper | lower) >> 7;
  std::uint64_t value = (word & (kOnes * 0x0F)) + letter * 9;
  // The first digit is the lowest byte: pack the nibbles, highest first.
  value = ((value << 4) | (value >> 8)) & 0x00FF00FF00FF00FFu;
  value = ((value << 8) | (value >> 16)) & 0x0000FFFF0000FFFFu;
  value = (value << 16) | (value >> 32);
  return static_cast<std::uint32_t>(value);
}

}  // namespace hexpoke::hxp

#endif  // HEXPOKE_HXP_HEX_DIGITS_H_
