// The text of a patch script as hxp writes it. It reads the same in any
// Windows editor and in hexpoke:
//   - CR LF line ends;
//   - comments on lines of their own;
//   - FILE values with '\' between directories;
//   - addresses in eight and byte values in two upper-case hexadecimal digits;
//   - no line longer than the 511 characters that a script line may have;
//   - the notice and the end line of a whole script (script_end.h).
#ifndef HEXPOKE_HXP_SCRIPT_TEXT_H_
#define HEXPOKE_HXP_SCRIPT_TEXT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "hxp/sink.h"

namespace hexpoke::hxp {

// Why a name cannot stand as a FILE value so that the script names that file
// again, or nothing when it can. A value of up to 506 characters fits a
// line: as "FILE = value" where that fits, else as "FILE=value".
std::optional<std::string_view> file_value_problem(std::string_view value);

// Why a name cannot stand as a PATH value, or nothing when it can.
std::optional<std::string_view> path_value_problem(std::string_view value);

class ScriptText {
 public:
  explicit ScriptText(Sink& sink) : sink_(sink) {}

  // The UTF-8 byte-order mark, which says that the script's names are UTF-8
  // (platform/names.h): for names that the ANSI code page cannot hold. Only
  // as the first thing written.
  void byte_order_mark();

  // A comment line. Control characters become '?', and the line is cut to
  // the length a script line may have.
  void comment(std::string_view text);
  // PATH = value and FILE = value, or PATH=value and FILE=value where the
  // blanks would make the line too long. The value must pass the checks
  // above: false, and nothing written, when it does not (a value too long
  // for any line, which the caller reports with the file it names).
  bool path(std::string_view value);
  bool file(std::string_view value);
  // Lines as change() and grow() write them, whole, with their line ends.
  void lines(std::string_view text);
  // CHANGE address old new: the byte must hold old, inside the file.
  void change(std::uint32_t address, std::uint8_t old_value, std::uint8_t new_value);
  // address new: a byte at or past the end of the file, which grows.
  void grow(std::uint32_t address, std::uint8_t new_value);

  // The second line of a script that ends with its end line
  // (script_end.h), right after the first comment.
  void end_notice();
  // The end line: the FILE lines and the lines written, itself included.
  void end();

  // Writes what is still held back; the first failure of any write.
  platform::SystemError finish();

 private:
  bool value_line(std::string_view keyword, std::string_view value);
  void end_line();
  void flush_if_full();

  Sink& sink_;
  std::string held_;
  std::uint64_t lines_ = 0;
  std::uint64_t files_ = 0;
  platform::SystemError failed_;
};

}  // namespace hexpoke::hxp

#endif  // HEXPOKE_HXP_SCRIPT_TEXT_H_
