// The rules of the Windows console key wait, kept apart from the console
// itself so that they can be tried on any system: which console input events
// end the wait, and the input mode that the wait reads in. The numbers are
// the ones the Windows console uses (wincon.h and winuser.h); the Windows
// layer checks them against the real headers when it is compiled.
#ifndef HEXPOKE_PLATFORM_CONSOLE_KEYS_H_
#define HEXPOKE_PLATFORM_CONSOLE_KEYS_H_

#include <cstdint>

namespace hexpoke::platform::console_keys {

// Console input event types (INPUT_RECORD::EventType).
inline constexpr std::uint16_t kKeyEvent = 0x0001;
inline constexpr std::uint16_t kMouseEvent = 0x0002;
inline constexpr std::uint16_t kWindowBufferSizeEvent = 0x0004;
inline constexpr std::uint16_t kMenuEvent = 0x0008;
inline constexpr std::uint16_t kFocusEvent = 0x0010;

// Console input mode flags (GetConsoleMode on an input handle).
inline constexpr std::uint32_t kProcessedInput = 0x0001;  // Ctrl+C becomes a signal
inline constexpr std::uint32_t kLineInput = 0x0002;       // reads wait for Enter
inline constexpr std::uint32_t kEchoInput = 0x0004;       // typed characters are shown
inline constexpr std::uint32_t kWindowInput = 0x0008;
inline constexpr std::uint32_t kMouseInput = 0x0010;
inline constexpr std::uint32_t kInsertMode = 0x0020;
inline constexpr std::uint32_t kQuickEditMode = 0x0040;
inline constexpr std::uint32_t kExtendedFlags = 0x0080;
inline constexpr std::uint32_t kVirtualTerminalInput = 0x0200;  // keys arrive as escape sequences

// Virtual-key codes of the keys that only modify or lock other keys.
inline constexpr std::uint16_t kVkShift = 0x10;
inline constexpr std::uint16_t kVkControl = 0x11;
inline constexpr std::uint16_t kVkMenu = 0x12;  // Alt
inline constexpr std::uint16_t kVkCapital = 0x14;  // Caps Lock
inline constexpr std::uint16_t kVkLeftWindows = 0x5B;
inline constexpr std::uint16_t kVkRightWindows = 0x5C;
inline constexpr std::uint16_t kVkNumLock = 0x90;
inline constexpr std::uint16_t kVkScrollLock = 0x91;
inline constexpr std::uint16_t kVkLeftShift = 0xA0;
inline constexpr std::uint16_t kVkRightShift = 0xA1;
inline constexpr std::uint16_t kVkLeftControl = 0xA2;
inline constexpr std::uint16_t kVkRightControl = 0xA3;
inline constexpr std::uint16_t kVkLeftMenu = 0xA4;
inline constexpr std::uint16_t kVkRightMenu = 0xA5;

// One console input event, as much of it as the wait looks at. key_down and
// virtual_key only mean something for a key event.
struct InputEvent {
  std::uint16_t type = 0;
  bool key_down = false;
  std::uint16_t virtual_key = 0;
};

// Whether the event is a key press that ends the wait: a key going down that
// is not a lone modifier or lock key. Releases, mouse, focus, menu and
// window events never end it.
bool ends_key_wait(const InputEvent& event);

// The input mode for the wait, made from the console's current one: no line
// editing, no echo, Ctrl+C read as an ordinary key, and every key reported as
// one event rather than as an escape sequence. The other flags stay.
std::uint32_t raw_input_mode(std::uint32_t mode);

}  // namespace hexpoke::platform::console_keys

#endif  // HEXPOKE_PLATFORM_CONSOLE_KEYS_H_
