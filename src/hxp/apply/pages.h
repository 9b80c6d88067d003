// The changes of a script, sorted by target and address, taken a page at a
// time: for every changed byte of the page, the value the script leaves
// there. The lines of a byte are played in line order as an apply pass plays
// them: each one takes the byte, save one whose old value is checked and is
// not the value the line before it wrote (a line that fails once the earlier
// ones are applied, which hexpoke passes over). For a script that hxp applies
// no line fails so, and the last line of a byte is the one that counts.
#ifndef HEXPOKE_HXP_APPLY_PAGES_H_
#define HEXPOKE_HXP_APPLY_PAGES_H_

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
    advance();
  }

  // The target of the next page; nothing once every change has been taken.
  std::optional<std::uint32_t> target() const {
    return next_ ? std::optional<std::uint32_t>(next_->target()) : std::nullopt;
  }

  // Takes the changes of the target's next page; false when it has no more.
  bool take(std::uint32_t target) {
    finals_.clear();
    lines_.clear();
    if (!next_ || next_->target() != target) return false;
    start_ = next_->address() - next_->address() % kPage;
    while (next_ && next_->target() == target && next_->address() < start_ + kPage) {
      const Change& change = *next_;
      if (finals_.empty() || finals_.back().first != change.address()) {
        finals_.emplace_back(change.address(), change.new_value());
        if (with_lines_) lines_.emplace_back(change.address(), change.line());
      } else if (!change.compares_old() || change.old_value() == finals_.back().second) {
        finals_.back().second = change.new_value();  // a later line of the same byte
        if (with_lines_) lines_.emplace_back(change.address(), change.line());
      }
      advance();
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
  void advance() {
    Change change;
    if (reader_.next(change))
      next_ = change;
    else
      next_.reset();
  }

  ChangeLog::Reader reader_;
  bool with_lines_;
  std::optional<Change> next_;
  std::uint64_t start_ = 0;
  std::vector<std::pair<std::uint32_t, std::uint8_t>> finals_;
  std::vector<std::pair<std::uint32_t, LineNumber>> lines_;
};

}  // namespace hexpoke::hxp

#endif  // HEXPOKE_HXP_APPLY_PAGES_H_
