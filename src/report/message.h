// The message catalogue and the one way the program reports anything.
#ifndef HEXPOKE_REPORT_MESSAGE_H_
#define HEXPOKE_REPORT_MESSAGE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace hexpoke {

// The result of every step (0 for success) and the key into the catalogue.
// Any 32-bit value may be passed; one outside the catalogue shows the
// fallback text.
enum MessageCode : std::uint32_t {
  MSG_DONE = 0,
  MSG_PRESS_ANY_KEY = 1,
  ERR_FILE_NOT_FOUND = 11,
  ERR_BAD_ADDRESS = 12,
  ERR_ADDRESS_OUT_OF_FILE = 13,
  ERR_BAD_OLD_VALUE = 14,
  ERR_BAD_NEW_VALUE = 15,
  ERR_OLD_VALUE_MISMATCH = 16,
  ERR_BAD_ARG_COUNT = 17,
  ERR_BAD_CHECK = 20,
  ERR_UNDEFINED_COMMAND = 21,
  MSG_NOTHING_REWRITTEN = 50,
  ERR_SYNTAX = 51,
  MSG_ABNORMAL_END = 52,
  ERR_SCRIPT_NOT_FOUND = 53,
  ERR_CANNOT_OPEN_TARGET = 54,
  ERR_CANNOT_WRITE_TARGET = 55,
};

// The ANSI foreground colour written before a message. Values outside the
// named ones (33 among them) write no colour escape.
enum ColorCode : std::uint32_t {
  COLOR_BLACK = 30,
  COLOR_RED = 31,
  COLOR_GREEN = 32,
  COLOR_BLUE = 34,
  COLOR_MAGENTA = 35,
  COLOR_CYAN = 36,
  COLOR_WHITE = 37,
};

// The number of a script line, counted from 1; 0 stands for none. 64 bits: no
// script is long enough to make it overflow.
using LineNumber = std::uint64_t;

// The Shift_JIS text of a code, or the fallback text.
std::string_view message_text(MessageCode code);

// The reset sequence that ends every report.
inline constexpr std::string_view kMessageTail = "\x1b[0m\n";

// One report line, composed in place: a script that reports a fault on every
// line allocates nothing for it.
class MessageLine {
 public:
  // Room for a colour escape, a line prefix of any line number, the longest
  // text of the catalogue and the tail.
  static constexpr std::size_t kCapacity = 128;

  std::string_view view() const { return {bytes_.data(), size_}; }
  void append(std::string_view bytes);

 private:
  std::array<char, kCapacity> bytes_;
  std::size_t size_ = 0;
};

// Everything that one report writes before the key wait of MSG_PRESS_ANY_KEY:
// the colour escape, the "[NNNNN]" line prefix when line is not 0, and the
// text.
MessageLine message_head(MessageCode code, ColorCode colour, LineNumber line);

// Writes one report line to standard output; for MSG_PRESS_ANY_KEY it waits
// for a key before the line ends. The line is on standard output when this
// returns.
void show_message(MessageCode code, ColorCode colour, LineNumber line);

}  // namespace hexpoke

#endif  // HEXPOKE_REPORT_MESSAGE_H_
