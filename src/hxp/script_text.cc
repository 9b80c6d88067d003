#include "hxp/script_text.h"

#include <algorithm>

#include "hxp/script_end.h"
#include "patch/context.h"

namespace hexpoke::hxp {
namespace {

constexpr std::string_view kSpacedEquals = " = ";
constexpr std::size_t kHeldBytes = 64 * 1024;
constexpr char kHexDigits[] = "0123456789ABCDEF";

void append_hex(std::string& out, std::uint32_t value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHexDigits[(value >> shift) & 0xF];
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// What a PATH or FILE value must hold so that the line reads back as exactly
// that value: the reader drops carriage returns, ends a line at a line feed
// and the script at a byte 1A, trims blanks at both ends of the line and
// skips those right after "=", and takes at most 511 characters a line,
// which "KEYWORD=" and the value must fit.
std::optional<std::string_view> value_problem(std::string_view value, std::string_view keyword) {
  if (value.empty()) return "an empty name";
  if (value.find_first_of(std::string_view("\0\n\r\x1a", 4)) != std::string_view::npos)
    return "a line break, a zero byte or a byte 1A, which a script line cannot hold";
  if (is_blank(value.front()) || is_blank(value.back()))
    return "a blank at its start or end, which a script line drops";
  if (keyword.size() + 1 + value.size() > kMaxTextLength)
    return "more characters than a script line holds";
  return std::nullopt;
}

}  // namespace

std::optional<std::string_view> file_value_problem(std::string_view value) { return value_problem(value, "FILE"); }

std::optional<std::string_view> path_value_problem(std::string_view value) { return value_problem(value, "PATH"); }

void ScriptText::byte_order_mark() { held_ += "\xEF\xBB\xBF"; }

void ScriptText::comment(std::string_view text) {
  std::size_t start = held_.size();
  held_ += "# ";
  for (char c : text) held_ += static_cast<unsigned char>(c) < 0x20 || c == '\x7f' ? '?' : c;
  held_.resize(std::min(held_.size(), start + kMaxTextLength));
  end_line();
}

bool ScriptText::value_line(std::string_view keyword, std::string_view value) {
  if (value_problem(value, keyword)) return false;
  held_ += keyword;
  held_ += keyword.size() + kSpacedEquals.size() + value.size() <= kMaxTextLength ? kSpacedEquals : "=";
  held_ += value;
  end_line();
  return true;
}

bool ScriptText::path(std::string_view value) { return value_line("PATH", value); }

bool ScriptText::file(std::string_view value) {
  if (!value_line("FILE", value)) return false;
  ++files_;
  return true;
}

void ScriptText::lines(std::string_view text) {
  // Change lines, and no FILE line among them.
  lines_ += static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
  held_ += text;
  flush_if_full();
}

void ScriptText::change(std::uint32_t address, std::uint8_t old_value, std::uint8_t new_value) {
  held_ += "CHANGE ";
  append_hex(held_, address, 8);
  held_ += ' ';
  append_hex(held_, old_value, 2);
  held_ += ' ';
  append_hex(held_, new_value, 2);
  end_line();
}

void ScriptText::grow(std::uint32_t address, std::uint8_t new_value) {
  append_hex(held_, address, 8);
  held_ += ' ';
  append_hex(held_, new_value, 2);
  end_line();
}

void ScriptText::end_notice() { comment(kEndNotice); }

void ScriptText::end() { comment(end_line_text(files_, lines_ + 1)); }

void ScriptText::end_line() {
  ++lines_;
  held_ += "\r\n";
  flush_if_full();
}

void ScriptText::flush_if_full() {
  if (held_.size() < kHeldBytes) return;
  if (!failed_) failed_ = sink_.write(held_);
  held_.clear();
}

platform::SystemError ScriptText::finish() {
  if (!failed_ && !held_.empty()) failed_ = sink_.write(held_);
  held_.clear();
  return failed_;
}

}  // namespace hexpoke::hxp
