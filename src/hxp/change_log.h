// The changes of a script as its gather pass found them, whatever the
// script's order. Sorted by file and address (and by line for one byte),
// they let every target be read and written once, in address order, however
// the script is written; beyond a budget they are spilled to a scratch file
// in sorted runs (sorted_runs.h), so that a script of any length is checked
// and applied in the same memory.
#ifndef HEXPOKE_HXP_CHANGE_LOG_H_
#define HEXPOKE_HXP_CHANGE_LOG_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "hxp/sorted_runs.h"
#include "patch/buffer_sizes.h"
#include "report/message.h"

namespace hexpoke::hxp {

// The memory the change log holds before it spills: up to 1.5 Mi changes
// alone and the room to sort them, and the values of 8 Mi changes in
// stretches.
inline constexpr std::size_t kChangeLogBudget = std::size_t{64} << 20;

// The unit in which targets are read and written where bytes change: one
// read and at most one write of each page that holds changed bytes.
inline std::size_t page_size() { return buffer_sizes().page; }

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

// Changes of adjacent bytes on consecutive lines, as one: the change at i
// is at address + i, on line + i, its old and new value at values[2 * i]
// and values[2 * i + 1].
struct ChangeSpan {
  std::uint32_t target = 0;
  std::uint32_t address = 0;
  LineNumber line = 0;
  bool compares_old = false;
  std::uint32_t count = 0;
  const std::uint8_t* values = nullptr;

  Change change(std::uint32_t i) const {
    return Change(target, address + i, line + i, compares_old, values[2 * i], values[2 * i + 1]);
  }
};

// The log of a script's changes, read back by file, then address, then
// line: the order in which the files are swept. Most lines of a large
// script change adjacent bytes one after the other (a block that hxp diff
// writes), so a stretch of changes of adjacent bytes on consecutive lines
// is kept as one entry, its values two bytes a change in a store beside the
// entries: a million adjacent changes take two megabytes, not sixteen, and
// fresh memory costs as much as parsing the lines. A change alone takes an
// entry of 16 bytes. Beyond a budget, entries and values go to scratch
// files, so that a script of any length is checked and applied in the same
// memory.
class ChangeLog {
 public:
  // budget: the bytes of memory for entries, values and the sorting.
  explicit ChangeLog(std::size_t budget);

  // Adds a change; changes are added in line order, and their targets are
  // below 2^30. A failure to spill comes back and sticks.
  platform::SystemError add(const Change& change) {
    if (!extends_pending(change)) return add_another(change);
    pending_values_[pending_size_++] = change.old_value();
    pending_values_[pending_size_++] = change.new_value();
    ++pending_count_;
    ++count_;
    return {};
  }
  // Every change is added: the log can be read from now on.
  platform::SystemError finish();

  std::uint64_t size() const { return count_; }
  const platform::SystemError& error() const { return error_; }

  // One entry of the log: a change alone, or the first change of a stretch,
  // whose count and values lie in the store.
  class Entry {
   public:
    Entry() = default;
    static Entry alone(const Change& change);
    static Entry stretch(const Change& first, std::uint16_t count, std::uint64_t offset);

    std::uint64_t place() const { return std::uint64_t{target()} << 32 | address_; }
    std::uint32_t target() const { return target_and_flags_ >> 2; }
    std::uint32_t address() const { return address_; }
    bool is_stretch() const { return (target_and_flags_ & 2) != 0; }
    bool compares_old() const { return (target_and_flags_ & 1) != 0; }
    // A change alone.
    LineNumber line() const { return payload_ >> 16; }
    std::uint8_t old_value() const { return static_cast<std::uint8_t>(payload_ >> 8); }
    std::uint8_t new_value() const { return static_cast<std::uint8_t>(payload_); }
    // A stretch: its changes, and where its first line and their values lie
    // in the store.
    std::uint16_t count() const { return static_cast<std::uint16_t>(payload_ >> 48); }
    std::uint64_t offset() const { return payload_ & ((std::uint64_t{1} << 48) - 1); }

   private:
    std::uint32_t address_ = 0;
    std::uint32_t target_and_flags_ = 0;  // target << 2 | stretch << 1 | compares
    std::uint64_t payload_ = 0;
  };
  static_assert(sizeof(Entry) == 16);

  // Entries by their first byte. One byte's entries keep the order they
  // were added in, which is the order of their lines.
  struct ByPlace {
    static std::uint64_t key(const Entry& entry) { return entry.place(); }
    bool operator()(const Entry& a, const Entry& b) const { return a.place() < b.place(); }
  };

  // The changes one by one, in order; made after finish(), as often as
  // asked for.
  class Reader {
   public:
    explicit Reader(const ChangeLog& log);

    // The next change; false at the end, or when the log cannot be read
    // (then error() says why).
    bool next(Change& out) {
      // Most often one stretch is begun, and the next entry lies past it.
      if (active_.size() == 1 && (!has_upcoming_ || before(active_.front(), upcoming_))) {
        take(active_.front(), out);
        if (active_.front().left == 0) active_.clear();
        return true;
      }
      if (active_.empty() && has_upcoming_ && upcoming_.left == 1) {
        take(upcoming_, out);
        load_upcoming();
        return true;
      }
      return next_of_several(out);
    }
    // The next changes as one span: adjacent bytes on consecutive lines,
    // which come one after the other in the log's order, no change of
    // another line between them, so that each of its bytes is changed by
    // no other line. Its values stay valid until the next call. false at
    // the end, as next().
    bool next_span(ChangeSpan& out);
    const platform::SystemError& error() const { return error_ ? error_ : entries_.error(); }

   private:
    // An entry as it is read out, a change at a time.
    struct Cursor {
      std::uint64_t place = 0;  // of the next change
      LineNumber line = 0;
      std::uint32_t left = 0;
      bool compares = false;
      std::uint8_t alone[2] = {};            // the values of a change alone
      const std::uint8_t* values = nullptr;  // of the next change: alone, the store or read
      std::vector<std::uint8_t> read;        // a stretch's values read from the scratch file
    };
    static bool before(const Cursor& a, const Cursor& b) {
      return a.place != b.place ? a.place < b.place : a.line < b.line;
    }
    struct Later {
      bool operator()(const Cursor& a, const Cursor& b) const { return before(b, a); }
    };
    void load_upcoming();
    bool next_of_several(Change& out);
    static void take(Cursor& cursor, Change& out) {
      out = Change(static_cast<std::uint32_t>(cursor.place >> 32), static_cast<std::uint32_t>(cursor.place),
                   cursor.line, cursor.compares, cursor.values[0], cursor.values[1]);
      cursor.values += 2;
      ++cursor.place;
      ++cursor.line;
      --cursor.left;
    }

    const ChangeLog& log_;
    SortedRuns<Entry, ByPlace>::Reader entries_;
    Cursor retired_;                // the stretch a span ended, whose values it holds
    std::uint8_t span_alone_[2] = {};  // the values of a span of one change
    Cursor upcoming_;  // the next entry, none of it read out yet
    bool has_upcoming_ = false;
    // Stretches begun, a heap with the earliest change on top. Stretches
    // overlap where a later line changes a byte again; the entries come by
    // their first bytes, so the next change is the earlier of the heap's
    // top and the upcoming entry.
    std::vector<Cursor> active_;
    platform::SystemError error_;
  };

  Reader read() const { return Reader(*this); }

 private:
  // The values of the stretches, appended as they come: for each, its first
  // line (8 bytes), then the old and new value of each change. Read back
  // where the entries say, from memory or, past its budget, from a scratch
  // file.
  class ValueStore {
   public:
    explicit ValueStore(std::size_t budget) : budget_(budget) {}
    // Room at the end of the store for the bytes of one stretch, at most
    // size: the stretch is gathered in place. What the store holds goes to
    // the scratch file first when the budget would be passed.
    platform::Result<std::uint8_t*> room(std::size_t size);
    // Keeps the first size bytes of the room; where they begin.
    std::uint64_t keep(std::size_t size) {
      std::uint64_t offset = spilled_ + used_;
      used_ += size;
      return offset;
    }
    // The size bytes at the offset: where they lie in memory, or read into
    // the buffer from the scratch file.
    platform::Result<const std::uint8_t*> read(std::uint64_t offset, std::size_t size,
                                               std::vector<std::uint8_t>& buffer) const;

   private:
    std::size_t budget_;
    // The bytes from spilled_ on, allocated whole once and never moved: its
    // pages cost nothing until they are written.
    std::unique_ptr<std::uint8_t[]> memory_;
    std::size_t used_ = 0;
    std::size_t populated_ = 0;  // the bytes whose pages are made present
    std::uint64_t spilled_ = 0;  // the bytes in the scratch file
    std::optional<platform::File> scratch_;
  };

  // A stretch holds at most this many changes: its count is 16 bits.
  static constexpr std::size_t kLongestStretch = 0xFFFF;
  static constexpr std::size_t kLineBytes = sizeof(LineNumber);

  bool extends_pending(const Change& change) const {
    return pending_count_ != 0 && pending_count_ < kLongestStretch && change.target() == pending_.target() &&
           change.compares_old() == pending_.compares_old() &&
           change.address() == std::uint64_t{pending_.address()} + pending_count_ &&
           change.line() == pending_.line() + pending_count_;
  }
  // A change that begins a stretch of its own.
  platform::SystemError add_another(const Change& change);
  platform::SystemError add_pending();

  SortedRuns<Entry, ByPlace> entries_;
  ValueStore store_;
  // The stretch being gathered: its first change, and its first line and
  // the values of all, in the store's room as the store keeps them.
  Change pending_;
  std::uint16_t pending_count_ = 0;
  std::uint8_t* pending_values_ = nullptr;
  std::size_t pending_size_ = 0;
  std::uint64_t count_ = 0;
  platform::SystemError error_;
};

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
