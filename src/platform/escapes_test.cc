#include "platform/escapes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hexpoke::platform::escapes {
namespace {

// The pieces of a text, escapes in <>.
std::string pieces_of(std::string_view text) {
  std::string shown;
  while (!text.empty()) {
    Piece piece = next_piece(text);
    shown += piece.escape ? "<" + std::string(piece.bytes.substr(1)) + ">" : "'" + std::string(piece.bytes) + "'";
  }
  return shown;
}

TEST(Escapes, AReportIsCutIntoTextsAndEscapes) {
  const struct {
    std::string text, pieces;
  } cases[] = {
      {"\x1b[31m[00012]\x83" "A\x83h.\x1b[0m\n", "<[31m>'[00012]\x83" "A\x83h.'<[0m>'\n'"},
      {"\x1b[37m\x89\xBD\x82\xA9.", "<[37m>'\x89\xBD\x82\xA9.'"},
      {"\x1b[0m\n", "<[0m>'\n'"},
      {"HEXPOKE Version.1.04\n", "'HEXPOKE Version.1.04\n'"},
      {"\x1b[m\x1b[1;31m", "<[m><[1;31m>"},
      // No whole escape: an ESC alone, cut short, or with a byte that no
      // escape holds. It is text then.
      {"a\x1b", "'a\x1b'"},
      {"\x1b[31", "'\x1b[31'"},
      {"\x1b" "b\x1b[32m", "'\x1b" "b'<[32m>"},
      {"\x1b[3\n1m", "'\x1b[3\n1m'"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(pieces_of(c.text), c.pieces);
}

TEST(Escapes, ColoursBecomeConsoleAttributes) {
  constexpr std::uint16_t kOriginal = 0x1F;  // bright white on blue
  constexpr std::uint16_t kCurrent = 0x1A;   // bright green on blue
  const struct {
    const char* escape;
    std::optional<std::uint16_t> attributes;
  } cases[] = {
      {"\x1b[30m", 0x10},  // black
      {"\x1b[31m", 0x14},  // red
      {"\x1b[32m", 0x12},  // green
      {"\x1b[33m", 0x16},  // yellow
      {"\x1b[34m", 0x11},  // blue
      {"\x1b[35m", 0x15},  // magenta
      {"\x1b[36m", 0x13},  // cyan
      {"\x1b[37m", 0x17},  // white
      {"\x1b[0m", kOriginal},
      {"\x1b[m", kOriginal},
      {"\x1b[0;31m", 0x14},
      {"\x1b[31;0m", kOriginal},
      {"\x1b[1m", kCurrent},   // bold: not a colour, nothing changes
      {"\x1b[38m", kCurrent},  // beyond the colours
      {"\x1b[99999999999m", kCurrent},
      {"\x1b[2J", std::nullopt},  // no SGR
      {"\x1b[31", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(attributes_after(c.escape, kCurrent, kOriginal), c.attributes) << c.escape + 1;
}

TEST(Escapes, TheOtherAttributeBitsStay) {
  // Background intensity, reverse video and underscore are kept.
  EXPECT_EQ(attributes_after("\x1b[31m", 0xC08F, 0x0007), 0xC084);
}

}  // namespace
}  // namespace hexpoke::platform::escapes
