/*
 * Checks parse_hex_address and parse_hex_byte against one shared table, then round-trips every
 * byte value, then checks upper_copy. Each table row gives the expected address and byte, or
 * kFails. A failed parse must return -1 and leave 0 in its output, whatever the output held
 * before. A successful parse returns 0 and stores the value.
 */
#include "patch/hex.h"

#include <gtest/gtest.h>

namespace hexpoke {
namespace {

// Every expected value is non-negative and fits in 32 bits, so -1 in an int64 cannot be mistaken
// for a real result.
constexpr std::int64_t kFails = -1;

struct HexCase {
  Field field;
  std::int64_t address;  // the value, or kFails
  std::int64_t byte;
};

// Leading zeros never count toward the limit, so "00000000FFFFFFFF" is still an address while
// "100000000" overflows 32 bits. An empty field reads as 0, but an absent field fails. "1FF" is a
// valid address but too large for a byte.
const HexCase kHexCases[] = {
    {"00FED33", 0xFED33, kFails},
    {"FD", 0xFD, 0xFD},
    {"fd", 0xFD, 0xFD},
    {"fD", 0xFD, 0xFD},
    {"Fd", 0xFD, 0xFD},
    {"0FD", 0xFD, 0xFD},
    {"00ff", 0xFF, 0xFF},
    {"0", 0, 0},
    {"000", 0, 0},
    {"000000000000", 0, 0},
    {"", 0, 0},
    {std::nullopt, kFails, kFails},
    {"1FF", 0x1FF, kFails},
    {"0100", 0x100, kFails},
    {"0000000000FF", 0xFF, 0xFF},
    {"FFFFFFFF", 0xFFFFFFFF, kFails},
    {"00000000FFFFFFFF", 0xFFFFFFFF, kFails},
    {"000000001", 1, 1},
    {"100000000", kFails, kFails},
    {"0100000000", kFails, kFails},
    {"0x10", kFails, kFails},
    {"G1", kFails, kFails},
    {"12G4", kFails, kFails},
    {"-1", kFails, kFails},
    {"+1", kFails, kFails},
    {"1 2", kFails, kFails},
    {" 12", kFails, kFails},
    {"10h", kFails, kFails},
    {"$10", kFails, kFails},
    {"\x83\x41", kFails, kFails},
    {"CAFE", 0xCAFE, kFails},
    {"ADD", 0xADD, kFails},
    {"BEEF", 0xBEEF, kFails},
    {"12345678", 0x12345678, kFails},
};

std::string describe(const Field& field) { return field ? "\"" + std::string(*field) + "\"" : "absent"; }

TEST(ParseHex, AddressesAndBytesFollowTheSameRules) {
  for (const HexCase& c : kHexCases) {
    // The output starts at a nonzero value that no row expects, so a parse that never writes its
    // output fails on both branches.
    std::uint32_t address = 0xDEADBEEF;
    int result = parse_hex_address(address, c.field);
    if (c.address == kFails) {
      EXPECT_EQ(result, -1) << describe(c.field);
      EXPECT_EQ(address, 0u) << describe(c.field);
    } else {
      EXPECT_EQ(result, 0) << describe(c.field);
      EXPECT_EQ(address, c.address) << describe(c.field);
    }
    std::uint8_t byte = 0xAA;
    result = parse_hex_byte(byte, c.field);
    if (c.byte == kFails) {
      EXPECT_EQ(result, -1) << describe(c.field);
      EXPECT_EQ(byte, 0) << describe(c.field);
    } else {
      EXPECT_EQ(result, 0) << describe(c.field);
      EXPECT_EQ(byte, c.byte) << describe(c.field);
    }
  }
}

TEST(ParseHex, EveryByteValueRoundTrips) {
  // The loop counter is unsigned rather than uint8_t, so the test value 0x100 is reachable and the
  // loop ends. "%02x" gives lowercase with a leading zero (for example 0x0A becomes "0a"), and
  // text holds the two digits plus a terminator.
  for (unsigned value = 0; value <= 0xFF; ++value) {
    char text[3];
    std::snprintf(text, sizeof text, "%02x", value);
    std::uint8_t byte;
    ASSERT_EQ(parse_hex_byte(byte, std::string_view(text)), 0) << text;
    EXPECT_EQ(byte, value);
  }
}

TEST(UpperCopy, UpperCasesAsciiLettersOnlyAndWritesNoTerminator) {
  char buffer[8];
  std::fill(std::begin(buffer), std::end(buffer), '#');
  // '`' and '{' sit just outside a..z, and the two bytes above 7F must stay as they are. Six bytes
  // are written, so the last two '#' prove that no terminator is added.
  EXPECT_EQ(upper_copy(buffer, "az\x83\xC0{`"), buffer);
  EXPECT_EQ(std::string_view(buffer, 8), std::string_view("AZ\x83\xC0{`##", 8));
}

}  // namespace
}  // namespace hexpoke
