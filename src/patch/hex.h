// Hexadecimal fields: addresses of up to eight and byte values of up to two
// significant digits, any number of leading zeros allowed.
#ifndef HEXPOKE_PATCH_HEX_H_
#define HEXPOKE_PATCH_HEX_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace hexpoke {

// A field as a line's cutter delivers it; nothing when the line had none.
using Field = std::optional<std::string_view>;

// Both parsers set out to 0 first and return 0 on success or -1 on failure,
// leaving out at 0. An absent field fails; an empty one, or one of zeros only,
// is the value 0.
int parse_hex_address(std::uint32_t& out, Field field);
int parse_hex_byte(std::uint8_t& out, Field field);

// Stores the ASCII upper-case form of each byte of src at the same index of
// dst and returns dst. No terminating zero is written; bytes other than a-z,
// those of 80 hex and above included, are copied as they are.
char* upper_copy(std::span<char> dst, std::string_view src);

}  // namespace hexpoke

#endif  // HEXPOKE_PATCH_HEX_H_
