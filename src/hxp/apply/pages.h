// The changes of a script, sorted by target and address, taken a page at a
// time: for every changed byte of the page, the value its last line writes.
// Once the check of the files has passed, every change applies, so the last
// line of a byte is the one that counts.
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
  explicit PagesOfChanges(const ChangeLog& changes) : reader_(changes.read()) { advance(); }

  // The target of the next page; nothing once every change has been taken.
  std::optional<std::uint32_t> target() const {
    return next_ ? std::optional<std::uint32_t>(next_->target()) : std::nullopt;
  }

  // Takes the changes of the target's next page; false when it has no more.
  bool take(std::uint32_t target) {
    finals_.clear();
    if (!next_ || next_->target() != target) return false;
    start_ = next_->address() - next_->address() % kPage;
    while (next_ && next_->target() == target && next_->address() < start_ + kPage) {
      if (!finals_.empty() && finals_.back().first == next_->address())
        finals_.back().second = next_->new_value();  // a later line of the same byte
      else
        finals_.emplace_back(next_->address(), next_->new_value());
      advance();
    }
    return true;
  }

  std::uint64_t start() const { return start_; }
  const std::vector<std::pair<std::uint32_t, std::uint8_t>>& finals() const { return finals_; }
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
  std::optional<Change> next_;
  std::uint64_t start_ = 0;
  std::vector<std::pair<std::uint32_t, std::uint8_t>> finals_;
};

}  // namespace hexpoke::hxp

#endif  // HEXPOKE_HXP_APPLY_PAGES_H_
