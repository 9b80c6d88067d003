/*
 * Checks the key-wait rules without a console: which events end the wait, which are ignored, and
 * which input-mode bits raw mode clears. Each table row carries a name, so a failure points at its
 * row.
 */
#include "platform/console_keys.h"

#include <gtest/gtest.h>

namespace hexpoke::platform::console_keys {
namespace {

InputEvent key(std::uint16_t virtual_key, bool down = true) { return {kKeyEvent, down, virtual_key}; }

TEST(ConsoleKeys, KeyPressesThatEndTheWait) {
  const struct {
    const char* name;
    std::uint16_t virtual_key;
  } cases[] = {
      {"letter A", 0x41},  {"C, also with Ctrl", 0x43}, {"digit 0", 0x30}, {"space", 0x20},
      {"Enter", 0x0D},     {"Escape", 0x1B},            {"Backspace", 0x08}, {"Tab", 0x09},
      {"F1", 0x70},        {"F12", 0x7B},               {"cursor up", 0x26}, {"Home", 0x24},
      {"Insert", 0x2D},    {"Delete", 0x2E},            {"keypad 5", 0x65},  {"Pause", 0x13},
      {"menu key", 0x5D},  {"a character without a key code", 0x00},
  };
  // Any virtual-key code outside the modifier and lock list ends the wait. That includes 0, which
  // the console gives for a character typed without a key code.
  for (const auto& c : cases) EXPECT_TRUE(ends_key_wait(key(c.virtual_key))) << c.name;
}

TEST(ConsoleKeys, EventsThatDoNotEndTheWait) {
  const struct {
    const char* name;
    InputEvent event;
  } cases[] = {
      {"Shift", key(kVkShift)},
      {"left Shift", key(kVkLeftShift)},
      {"right Shift", key(kVkRightShift)},
      {"Ctrl", key(kVkControl)},
      {"left Ctrl", key(kVkLeftControl)},
      {"right Ctrl", key(kVkRightControl)},
      {"Alt", key(kVkMenu)},
      {"left Alt", key(kVkLeftMenu)},
      {"right Alt", key(kVkRightMenu)},
      {"left Windows", key(kVkLeftWindows)},
      {"right Windows", key(kVkRightWindows)},
      {"Caps Lock", key(kVkCapital)},
      {"Num Lock", key(kVkNumLock)},
      {"Scroll Lock", key(kVkScrollLock)},
      {"release of A", key(0x41, false)},
      {"release of Enter", key(0x0D, false)},
      {"mouse", {kMouseEvent, true, 0x41}},
      {"window resize", {kWindowBufferSizeEvent, true, 0x41}},
      {"menu", {kMenuEvent, false, 0}},
      {"focus", {kFocusEvent, false, 0}},
  };
  // Releases fail on key_down. The mouse and resize rows fail on their event type alone, even with
  // key_down set and a letter's code.
  for (const auto& c : cases) EXPECT_FALSE(ends_key_wait(c.event)) << c.name;
}

TEST(ConsoleKeys, RawModeDropsLineEditingEchoCtrlCAndEscapeSequences) {
  // The classic console's usual input mode, and one with escape-sequence
  // input as a terminal sets it.
  constexpr std::uint32_t usual = kProcessedInput | kLineInput | kEchoInput | kMouseInput | kInsertMode |
                                  kQuickEditMode | kExtendedFlags;
  // The usual mode is 0x00F7 and comes out as 0x00F0: only the mouse, insert, quick edit and
  // extended flags are left.
  EXPECT_EQ(raw_input_mode(usual), kMouseInput | kInsertMode | kQuickEditMode | kExtendedFlags);
  EXPECT_EQ(raw_input_mode(usual | kWindowInput | kVirtualTerminalInput),
            kWindowInput | kMouseInput | kInsertMode | kQuickEditMode | kExtendedFlags);
  // Clearing bits that are not set changes nothing, so 0 and a lone window-input flag come back as
  // they went in.
  EXPECT_EQ(raw_input_mode(0), 0u);
  EXPECT_EQ(raw_input_mode(kWindowInput), kWindowInput);
}

}  // namespace
}  // namespace hexpoke::platform::console_keys
