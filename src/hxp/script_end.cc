/*
 * Reads the end line that hxp writes last, and follows a script line by line to tell whether it is
 * whole. take notes whether the first two lines announce an end line, keeps the latest end line
 * with the count of FILE lines before it, and flags text after it. problem then compares those
 * counts with what the end line says. take must see every line in order before problem is asked.
 */
#include "hxp/script_end.h"

#include <cstdint>

#include "hxp/progress.h"

namespace hexpoke::hxp {
namespace {

constexpr std::string_view kFirstLine = "# Made by hxp ";
constexpr std::string_view kEndLine = "# hxp end: ";

// Reads a count as format_count writes it ("43,155") from the front of the
// text, and the noun after it, in the singular or the plural.
bool read_count(std::string_view& text, std::string_view noun, std::uint64_t& count) {
  count = 0;
  std::size_t digits = 0;
  // Commas count only after a first digit, so '43,155' reads as 43155, while a leading comma stops
  // the loop with no digits read.
  for (; !text.empty() && ((text.front() >= '0' && text.front() <= '9') || (digits > 0 && text.front() == ','));
       text.remove_prefix(1)) {
    if (text.front() == ',') continue;
    if (count > (UINT64_MAX - 9) / 10) return false;
    count = count * 10 + static_cast<std::uint64_t>(text.front() - '0');
    ++digits;
  }
  if (digits == 0 || !text.starts_with(' ')) return false;
  text.remove_prefix(1);
  if (!text.starts_with(noun)) return false;
  text.remove_prefix(noun.size());
  // One optional 's' is taken, so both '1 file' and '5 files' read.
  if (text.starts_with('s')) text.remove_prefix(1);
  return true;
}

bool is_blank(std::string_view line) { return line.find_first_not_of(" \t") == std::string_view::npos; }

}  // namespace

std::string end_line_text(std::uint64_t files, std::uint64_t lines) {
  return std::string(kEndLine.substr(2)) + counted(files, "file") + ", " + counted(lines, "line");
}

std::optional<EndWatch::Counts> EndWatch::read_end_line(std::string_view line) {
  line.remove_prefix(kEndLine.size());
  Counts counts;
  if (!read_count(line, "file", counts.files) || !line.starts_with(", ")) return std::nullopt;
  line.remove_prefix(2);
  if (!read_count(line, "line", counts.lines) || !is_blank(line)) return std::nullopt;
  return counts;
}

void EndWatch::take(std::string_view line, LineNumber number, bool whole) {
  lines_ = number;
  if (number == 1) first_is_hxps_ = whole && line.starts_with(kFirstLine);
  if (number == 2) announced_ = first_is_hxps_ && whole && line.starts_with("# ") && line.substr(2) == kEndNotice;
  // Most lines are no comment: the first byte tells.
  bool comment = !line.empty() && line.front() == '#';
  if (whole && comment && line.starts_with(kEndLine)) {
    end_ = read_end_line(line);
    end_unreadable_ = !end_;
    end_at_ = number;
    files_at_end_ = files_;
    text_after_end_ = false;
  } else if (end_at_ != 0 && (!whole || !is_blank(line))) {
    text_after_end_ = true;
  }
}

std::optional<std::string> EndWatch::problem() const {
  if (!announced_) return std::nullopt;
  if (end_at_ == 0)
    return "cut short: it ends after " + counted(files_, "file") + " and " + counted(lines_, "line") +
           " without the end line ('" + std::string(kEndLine) + "...') that hxp writes last";
  if (end_unreadable_) return "its end line is not as hxp writes it, so it cannot be told whole";
  if (text_after_end_) return "lines follow its end line: it is not as hxp wrote it";
  if (files_at_end_ == end_->files && end_at_ == end_->lines) return std::nullopt;
  // Both counts at or below what the end line says means lines are missing, as in 4 of 6 lines; a
  // count above it means the script was altered.
  if (files_at_end_ <= end_->files && end_at_ <= end_->lines)
    return "cut short: " + format_count(files_at_end_) + " of " + counted(end_->files, "file") + ", " +
           format_count(end_at_) + " of " + counted(end_->lines, "line");
  return "not as hxp wrote it: " + counted(files_at_end_, "file") + " and " + counted(end_at_, "line") +
         ", where its end line says " + counted(end_->files, "file") + " and " + counted(end_->lines, "line");
}

}  // namespace hexpoke::hxp
