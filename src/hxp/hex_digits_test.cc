#include "hxp/hex_digits.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace hexpoke::hxp {
namespace {

// Eight bytes read at once mean what the digit table makes of them one by
// one: every byte value at every place, among digits of every kind.
TEST(HexDigits, EightAtOnceReadAsOneByOne) {
  std::mt19937 random(5);
  const std::string digits = "0123456789abcdefABCDEF";
  for (int round = 0; round < 64; ++round) {
    std::string text(8, '0');
    for (char& c : text) c = digits[random() % digits.size()];
    for (int place = 0; place < 8; ++place) {
      for (int byte = 0; byte < 256; ++byte) {
        std::string line = text;
        line[place] = static_cast<char>(byte);
        bool valid = true;
        std::uint32_t expected = 0;
        for (char c : line) {
          std::int8_t digit = kHexValue[static_cast<unsigned char>(c)];
          valid = valid && digit >= 0;
          expected = expected << 4 | static_cast<std::uint8_t>(digit & 0x0F);
        }
        std::int32_t check = 0;
        std::uint32_t value = eight_hex_digits(line.data(), check);
        ASSERT_EQ(check >= 0, valid) << "byte " << byte << " at " << place << " of " << line;
        if (valid) {
          ASSERT_EQ(value, expected) << line;
        }
      }
    }
  }
}

}  // namespace
}  // namespace hexpoke::hxp
