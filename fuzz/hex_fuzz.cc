// The hexadecimal fields: a field that a parser accepts holds the value that
// an independent reading gives (std::from_chars), and the value written out
// again, with any number of leading zeros, reads back the same; a field that
// it refuses is one that the independent reading refuses too, and leaves the
// result at 0.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fixture.h"
#include "patch/hex.h"

namespace {

using hexpoke::fuzz::fail;

// At most max_digits hexadecimal digits after any leading zeros, in either
// case; no sign, prefix or blank. An empty field is 0.
std::optional<std::uint64_t> independent_value(std::string_view text, std::size_t max_digits) {
  std::size_t zeros = 0;
  while (zeros < text.size() && text[zeros] == '0') ++zeros;
  std::string_view significant = text.substr(zeros);
  if (significant.empty()) return 0;
  if (significant.size() > max_digits) return std::nullopt;
  std::uint64_t value = 0;
  const char* end = significant.data() + significant.size();
  auto [stop, error] = std::from_chars(significant.data(), end, value, 16);
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

template <typename Value, typename Parser>
void check(std::string_view text, std::size_t max_digits, Parser parse, const char* name) {
  Value out = static_cast<Value>(0xA5A5A5A5);  // must be overwritten either way
  int result = parse(out, hexpoke::Field(text));
  std::optional<std::uint64_t> expected = independent_value(text, max_digits);
  if (!expected) {
    if (result != -1 || out != 0) fail(name, "accepted a field that is no value, or left a value behind");
    return;
  }
  if (result != 0 || out != *expected) fail(name, "refused or misread a valid field");
  // Written out again, in upper and in lower case, and with leading zeros.
  char upper[32], lower[32];
  std::snprintf(upper, sizeof upper, "%llX", static_cast<unsigned long long>(out));
  std::snprintf(lower, sizeof lower, "%llx", static_cast<unsigned long long>(out));
  const std::string padded = std::string(text.size() % 40, '0') + upper;
  for (std::string_view again : {std::string_view(upper), std::string_view(lower), std::string_view(padded)}) {
    Value back = 1;
    if (parse(back, hexpoke::Field(again)) != 0 || back != out) fail(name, "a value does not read back the same");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  check<std::uint32_t>(text, 8, hexpoke::parse_hex_address, "parse_hex_address");
  check<std::uint8_t>(text, 2, hexpoke::parse_hex_byte, "parse_hex_byte");
  // A missing field is refused, with the result at 0.
  std::uint32_t address = 7;
  std::uint8_t byte = 7;
  if (hexpoke::parse_hex_address(address, std::nullopt) != -1 || address != 0) fail("parse_hex_address", "missing field");
  if (hexpoke::parse_hex_byte(byte, std::nullopt) != -1 || byte != 0) fail("parse_hex_byte", "missing field");
  return 0;
}
