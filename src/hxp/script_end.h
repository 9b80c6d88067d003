// Whole scripts: a script that hxp writes (diff and undo) says so on its
// second line and ends with a line that counts its FILE lines and all its
// lines, both comments that hexpoke skips:
//
//   # Made by hxp diff: the changes that turn the original into the modified version.
//   # Its last line counts its files and lines, so that a copy cut short is refused.
//   ...
//   # hxp end: 36 files, 43,155 lines
//
// A download that broke off, or a copy that lost its last part, then lacks
// the end line or disagrees with it, and hxp check and apply refuse it
// rather than apply the part that came. A script without the second line
// (written by hand, or by an hxp that wrote no end line) needs none.
#ifndef HEXPOKE_HXP_SCRIPT_END_H_
#define HEXPOKE_HXP_SCRIPT_END_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "report/message.h"

namespace hexpoke::hxp {

// The text of the second line, without its "# ".
inline constexpr std::string_view kEndNotice =
    "Its last line counts its files and lines, so that a copy cut short is refused.";

// The text of the end line, without its "# ": "hxp end: 1 file, 7 lines".
// lines: every line of the script, the end line included.
std::string end_line_text(std::uint64_t files, std::uint64_t lines);

// Watches the lines of a script as they are read, and tells at the end
// whether it is whole.
class EndWatch {
 public:
  // Every line, in order. whole: false for a line too long to be read,
  // whose text is not known.
  void take(std::string_view line, LineNumber number, bool whole = true);
  // The same, for a whole line that is neither a comment nor blank (a
  // change line), without reading it.
  void take_plain(LineNumber number) {
    lines_ = number;
    if (number == 1) first_is_hxps_ = false;
    if (number == 2) announced_ = false;
    if (end_at_ != 0) text_after_end_ = true;
  }
  // The line just taken is a FILE line.
  void count_file() { ++files_; }

  // After the last line: what keeps a script that announces its end line
  // from being whole ("cut short: ..."), or nothing.
  std::optional<std::string> problem() const;
  // The script announces its end line, and the end line agrees.
  bool whole() const { return announced_ && !problem(); }
  // The line that a problem is told on: the end line whose counts are not
  // the script's, or else the last line, where the script was cut short or
  // where lines follow the end line.
  LineNumber problem_line() const {
    return end_at_ != 0 && !text_after_end_ ? end_at_ : lines_;
  }

 private:
  struct Counts {
    std::uint64_t files = 0;
    std::uint64_t lines = 0;
  };
  static std::optional<Counts> read_end_line(std::string_view line);

  bool announced_ = false;
  bool first_is_hxps_ = false;
  std::uint64_t files_ = 0;
  LineNumber lines_ = 0;
  // The latest end line, where it stands, and the files before it.
  std::optional<Counts> end_;
  bool end_unreadable_ = false;
  LineNumber end_at_ = 0;
  std::uint64_t files_at_end_ = 0;
  bool text_after_end_ = false;
};

}  // namespace hexpoke::hxp

#endif  // HEXPOKE_HXP_SCRIPT_END_H_
