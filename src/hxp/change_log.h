// The changes of a script as its gather pass found them: one record of 16
// bytes for every change line that passed, whatever the script's order.
// Sorted by file and address (and by line for one byte), they let every
// target be read and written once, in address order, however the script is
// written; beyond a budget they are spilled to a scratch file in sorted runs
// (sorted_runs.h), so that a script of any length is checked and applied in
// the same memory.
#ifndef HEXPOKE_HXP_CHANGE_LOG_H_
#define HEXPOKE_HXP_CHANGE_LOG_H_

#include <cstddef>
#include <cstdint>
#include <optional>

#include "hxp/sorted_runs.h"
#include "report/message.h"

namespace hexpoke::hxp {

// The memory the change log holds before it spills a run: 2 Mi changes
// and the room to sort them.
inline constexpr std::size_t kChangeLogBudget = std::size_t{64} << 20;

// The unit in which targets are read and written where bytes change: one
// read and at most one write of each page that holds changed bytes.
inline constexpr std::size_t kPage = std::size_t{64} << 10;

// The largest line number a change can carry (48 bits).
inline constexpr LineNumber kMaxChangeLine = (LineNumber{1} << 48) - 1;

class Change {
 public:
  Change() = default;
  // target: the index of the file (targets.h), below 2^31; line: at most
  // kMaxChangeLine. compares_old: the line states an old value and check_old
  // was on, so the byte must hold it.
  Change(std::uint32_t target, std::uint32_t address, LineNumber line, bool compares_old, std::uint8_t old_value,
         std::uint8_t new_value)
      : address_(address),
        target_and_compare_(target << 1 | (compares_old ? 1u : 0u)),
        line_and_values_(line << 16 | std::uint64_t{old_value} << 8 | new_value) {}

  std::uint32_t target() const { return target_and_compare_ >> 1; }
  // The target and the address in one number, in their order.
  std::uint64_t place() const { return std::uint64_t{target()} << 32 | address_; }
  std::uint32_t address() const { return address_; }
  LineNumber line() const { return line_and_values_ >> 16; }
  bool compares_old() const { return (target_and_compare_ & 1) != 0; }
  std::uint8_t old_value() const { return static_cast<std::uint8_t>(line_and_values_ >> 8); }
  std::uint8_t new_value() const { return static_cast<std::uint8_t>(line_and_values_); }

 private:
  std::uint32_t address_ = 0;
  std::uint32_t target_and_compare_ = 0;
  std::uint64_t line_and_values_ = 0;
};
static_assert(sizeof(Change) == 16);

// By file, then address, then line: the order in which the files are swept.
// The gather pass adds the changes in line order.
struct ByTargetAndAddress {
  static std::uint64_t key(const Change& change) { return change.place(); }
  bool operator()(const Change& a, const Change& b) const {
    std::uint64_t place_a = a.place(), place_b = b.place();
    return place_a != place_b ? place_a < place_b : a.line() < b.line();
  }
};

using ChangeLog = SortedRuns<Change, ByTargetAndAddress>;

// What happened to one line's change when the script was played on a byte.
enum class ChangeOutcome {
  applies,        // the byte takes its value
  changed_again,  // it applies, but an earlier line has changed the byte already
  differs,        // its old value differs from the byte as the file holds it: a faulty line
  fails_later,    // its old value matched the file, but not the value an earlier line wrote
};

// Plays the changes of one byte in line order, as hexpoke's two passes
// would: every old value is compared with the file as it is (the validate
// pass); of the lines that pass, each later one compares with what the
// latest line that applied has written (the apply pass).
class ByteRehearsal {
 public:
  // original: the byte as the file holds it; nothing past its end.
  explicit ByteRehearsal(std::optional<std::uint8_t> original) : original_(original) {}

  ChangeOutcome play(const Change& change) {
    if (change.compares_old() && (!original_ || *original_ != change.old_value())) return ChangeOutcome::differs;
    if (!held_) {
      hold(change);
      return ChangeOutcome::applies;
    }
    earlier_ = holder_line_;
    if (change.compares_old() && change.old_value() != holder_value_) return ChangeOutcome::fails_later;
    hold(change);
    return ChangeOutcome::changed_again;
  }

  // For changed_again and fails_later: the line that changed the byte before.
  LineNumber earlier() const { return earlier_; }
  // For fails_later: the value the byte holds by then.
  std::uint8_t value_by_then() const { return holder_value_; }
  // The byte once every line has been applied; nothing when no line writes it.
  std::optional<std::uint8_t> final_value() const {
    return held_ ? std::optional<std::uint8_t>(holder_value_) : std::nullopt;
  }

 private:
  void hold(const Change& change) {
    held_ = true;
    holder_line_ = change.line();
    holder_value_ = change.new_value();
  }

  std::optional<std::uint8_t> original_;
  // The latest line that applied, once one has.
  bool held_ = false;
  LineNumber holder_line_ = 0;
  std::uint8_t holder_value_ = 0;
  LineNumber earlier_ = 0;
};

}  // namespace hexpoke::hxp

#endif  // HEXPOKE_HXP_CHANGE_LOG_H_
