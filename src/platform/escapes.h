// The escape sequences in what the program writes, for the forms of output
// that treat them apart from the texts: a terminal that gets the texts
// converted gets the escapes as they are, and a Windows console that does not
// interpret escapes gets their colours as console attributes instead. Kept
// apart from the platform layers so that it can be tried anywhere; the
// attribute bits are the ones the Windows console uses (wincon.h), which the
// Windows layer checks against the real header when it is compiled.
#ifndef HEXPOKE_PLATFORM_ESCAPES_H_
#define HEXPOKE_PLATFORM_ESCAPES_H_

#include <cstdint>
#include <optional>
#include <string_view>

namespace hexpoke::platform::escapes {

// One piece of output: an escape sequence, or text without any ESC in it.
struct Piece {
  bool escape = false;
  std::string_view bytes;
};

// Cuts the next piece off the front of rest. An escape is ESC "[", its
// parameter and intermediate bytes and one final byte (40 to 7E hex); an ESC
// that does not start a whole such sequence is taken as text.
Piece next_piece(std::string_view& rest);

// Console character attributes (CONSOLE_SCREEN_BUFFER_INFO::wAttributes).
inline constexpr std::uint16_t kForegroundBlue = 0x0001;
inline constexpr std::uint16_t kForegroundGreen = 0x0002;
inline constexpr std::uint16_t kForegroundRed = 0x0004;
inline constexpr std::uint16_t kForegroundIntensity = 0x0008;

// The attributes after an SGR escape (ESC "[" ... "m"), from the current ones
// and the ones the console had before the program wrote anything. 30 to 37
// set the foreground colour as a console that interprets the escape shows it
// (the normal, not the intense colour; background and the other bits stay);
// 0, or no parameter, brings back the original attributes; any other
// parameter changes nothing. Nothing for an escape that is no SGR.
std::optional<std::uint16_t> attributes_after(std::string_view escape, std::uint16_t current,
                                              std::uint16_t original);

}  // namespace hexpoke::platform::escapes

#endif  // HEXPOKE_PLATFORM_ESCAPES_H_
