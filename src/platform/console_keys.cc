/*
 * Decides which console input events end the key wait and derives the wait's raw input mode. It
 * uses only the numeric constants from the header, so these rules build and run on any system.
 */
#include "platform/console_keys.h"

#include <algorithm>
#include <array>

namespace hexpoke::platform::console_keys {
namespace {

// Pressed alone, these keys do not end the wait.
constexpr std::array kModifierAndLockKeys = {
    kVkShift, kVkLeftShift, kVkRightShift,
    kVkControl, kVkLeftControl, kVkRightControl,
    kVkMenu, kVkLeftMenu, kVkRightMenu,
    kVkLeftWindows, kVkRightWindows,
    kVkCapital, kVkNumLock, kVkScrollLock,
};

}  // namespace

bool ends_key_wait(const InputEvent& event) {
  if (event.type != kKeyEvent || !event.key_down) return false;
  return std::find(kModifierAndLockKeys.begin(), kModifierAndLockKeys.end(), event.virtual_key) ==
         kModifierAndLockKeys.end();
}

std::uint32_t raw_input_mode(std::uint32_t mode) {
  // Only these four bits are cleared. For example, 0x00F7 becomes 0x00F0 and 0x0008 stays 0x0008.
  return mode & ~(kProcessedInput | kLineInput | kEchoInput | kVirtualTerminalInput);
}

}  // namespace hexpoke::platform::console_keys
