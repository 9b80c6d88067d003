// The changes of a script, sorted by target and address, taken a page at a
// time: for every changed byte of the page, the value the script leaves
// there. The lines of a byte are played in line order as an apply pass plays
// them: each one takes the byte, save one whose old value is checked and is
// not the value the line before it wrote (a line that fails once the earlier
// ones are applied, which hexpoke passes over). For a script that hxp applies
// no line fails so, and the last line of a byte is the one that counts.
#ifndef HEXPOKE_HXP_APPLY_PAGES_H_
#define HEXPOKE_HXP_APPLY_PAGES_H_

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "hxp/change_log.h"

namespace hexpoke::hxp {

class PagesOfChanges {
 public:
  // with_lines: also record the lines of each page (lines()).
  explicit PagesOfChanges(const ChangeLog& changes, bool with_lines = false)
      : reader_(changes.read()), with_lines_(with_lines) {
    more_ = reader_.next_span(span_);
    // Room for a page of changed bytes at once: grown a byte at a time, it
    // would be copied over and over.
    if (more_) finals_.reserve(page_);
  }

  // The target of the next page; nothing once every change has been taken.
  std::optional<std::uint32_t> target() const {
    return more_ ? std::optional<std::uint32_t>(span_.target) : std::nullopt;
  }

  // Takes the changes of the target's next page; false when it has no more.
  bool take(std::uint32_t target) {
    finals_.clear();
    lines_.clear();
    if (!more_ || span_.target != target) return false;
    start_ = span_.address - span_.address % page_;
    while (more_ && span_.target == target && span_.address < start_ + page_) {
      std::uint32_t in_page = static_cast<std::uint32_t>(std::min<std::uint64_t>(span_.count, start_ + page_ - span_.address));
      for (std::uint32_t at = 0; at < in_page; ++at) {
        std::uint32_t address = span_.address + at;
        std::uint8_t old_value = span_.values[2 * at], new_value = span_.values[2 * at + 1];
        if (finals_.empty() || finals_.back().first != address) {
          finals_.emplace_back(address, new_value);
        } else if (!span_.compares_old || old_value == finals_.back().second) {
          finals_.back().second = new_value;  // a later line of the same byte
        } else {
          continue;
        }
        if (with_lines_) lines_.emplace_back(address, span_.line + at);
      }
      if (in_page < span_.count) {
        // The rest of the span lies on the next page.
        span_.address += in_page;
        span_.line += in_page;
        span_.values += 2 * std::size_t{in_page};
        span_.count -= in_page;
        break;
      }
      more_ = reader_.next_span(span_);
    }
    return true;
  }

  std::uint64_t start() const { return start_; }
  const std::vector<std::pair<std::uint32_t, std::uint8_t>>& finals() const { return finals_; }
  // The lines that write the page's bytes, by address and in line order: the
  // lines whose write failed, when the page's cannot be made. Kept only
  // when asked for.
  const std::vector<std::pair<std::uint32_t, LineNumber>>& lines() const { return lines_; }
  // Why the changes could not be read to their end, if they could not.
  const platform::SystemError& error() const { return reader_.error(); }

 private:
  std::size_t page_ = page_size();
  ChangeLog::Reader reader_;
  bool with_lines_;
  ChangeSpan span_;  // what is left of the next span
  bool more_ = false;
  std::uint64_t start_ = 0;
  std::vector<std::pair<std::uint32_t, std::uint8_t>> finals_;
  std::vector<std::pair<std::uint32_t, LineNumber>> lines_;
};

}  // namespace hexpoke::hxp

#endif  // HEXPOKE_HXP_APPLY_PAGES_H_
