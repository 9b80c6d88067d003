#include "hxp/change_log.h"

#include <algorithm>
#include <cstring>

#include "hxp/scratch.h"
#include "platform/memory.h"

namespace hexpoke::hxp {
// ---- Entry ----------------------------------------------------------------------------

ChangeLog::Entry ChangeLog::Entry::alone(const Change& change) {
  Entry entry;
  entry.address_ = change.address();
  entry.target_and_flags_ = change.target() << 2 | (change.compares_old() ? 1u : 0u);
  entry.payload_ = change.line() << 16 | std::uint64_t{change.old_value()} << 8 | change.new_value();
  return entry;
}

ChangeLog::Entry ChangeLog::Entry::stretch(const Change& first, std::uint16_t count, std::uint64_t offset) {
  Entry entry;
  entry.address_ = first.address();
  entry.target_and_flags_ = first.target() << 2 | 2u | (first.compares_old() ? 1u : 0u);
  entry.payload_ = std::uint64_t{count} << 48 | offset;
  return entry;
}

// ---- ValueStore -------------------------------------------------------------------------

platform::Result<std::uint8_t*> ChangeLog::ValueStore::room(std::size_t size) {
  std::size_t capacity = std::max(budget_, size);
  if (!memory_) memory_.reset(new std::uint8_t[capacity]);
  // A stretch's bytes stay in one place, memory or the file, so that they
  // are read back with one read.
  if (used_ != 0 && used_ + size > budget_) {
    std::span<const char> spill(reinterpret_cast<const char*>(memory_.get()), used_);
    if (platform::SystemError error = write_to_scratch(scratch_, spilled_, spill)) return error;
    spilled_ += used_;
    used_ = 0;
  }
  // The store is written from its start on, so its pages are made present
  // ahead of the writes, a quarter of a megabyte at a time, not faulted in
  // one by one.
  if (used_ + size > populated_) {
    std::size_t ahead = std::min(capacity, std::max(used_ + size, populated_ + (std::size_t{256} << 10)));
    platform::prefault(memory_.get() + populated_, ahead - populated_);
    populated_ = ahead;
  }
  return memory_.get() + used_;
}

platform::Result<const std::uint8_t*> ChangeLog::ValueStore::read(std::uint64_t offset, std::size_t size,
                                                                  std::vector<std::uint8_t>& buffer) const {
  if (offset >= spilled_) return static_cast<const std::uint8_t*>(memory_.get() + (offset - spilled_));
  buffer.resize(size);
  std::span<char> bytes(reinterpret_cast<char*>(buffer.data()), size);
  platform::Result<std::size_t> got = scratch_->read_at(offset, bytes);
  if (!got) return got.error();
  if (*got != bytes.size()) return platform::io_error();
  return static_cast<const std::uint8_t*>(buffer.data());
}

// ---- ChangeLog ---------------------------------------------------------------------------

// Three quarters of the budget for the entries and their sorting, a quarter
// for the values.
ChangeLog::ChangeLog(std::size_t budget) : entries_(budget - budget / 4), store_(budget / 4) {}

platform::SystemError ChangeLog::add_another(const Change& change) {
  if (error_) return error_;
  ++count_;
  if (pending_count_ != 0) error_ = add_pending();
  pending_count_ = 0;
  if (error_) return error_;
  platform::Result<std::uint8_t*> room = store_.room(kLineBytes + 2 * kLongestStretch);
  if (!room) return error_ = room.error();
  pending_values_ = *room;
  pending_ = change;
  pending_count_ = 1;
  LineNumber line = change.line();
  std::memcpy(pending_values_, &line, kLineBytes);
  pending_values_[kLineBytes] = change.old_value();
  pending_values_[kLineBytes + 1] = change.new_value();
  pending_size_ = kLineBytes + 2;
  return error_;
}

// A change alone is an entry by itself, and its room in the store is left
// to the next stretch.
platform::SystemError ChangeLog::add_pending() {
  if (pending_count_ == 1) return entries_.add(Entry::alone(pending_));
  return entries_.add(Entry::stretch(pending_, pending_count_, store_.keep(pending_size_)));
}

platform::SystemError ChangeLog::finish() {
  if (error_) return error_;
  if (pending_count_ != 0) error_ = add_pending();
  pending_count_ = 0;
  if (!error_) error_ = entries_.finish();
  return error_;
}

// ---- Reader -------------------------------------------------------------------------------

ChangeLog::Reader::Reader(const ChangeLog& log) : log_(log), entries_(log.entries_.read()) { load_upcoming(); }

void ChangeLog::Reader::load_upcoming() {
  Entry entry;
  has_upcoming_ = !error_ && entries_.next(entry);
  if (!has_upcoming_) return;
  Cursor& cursor = upcoming_;
  cursor.place = entry.place();
  cursor.compares = entry.compares_old();
  if (!entry.is_stretch()) {
    cursor.line = entry.line();
    cursor.left = 1;
    cursor.alone[0] = entry.old_value();
    cursor.alone[1] = entry.new_value();
    cursor.values = cursor.alone;
    return;
  }
  cursor.left = entry.count();
  platform::Result<const std::uint8_t*> bytes =
      log_.store_.read(entry.offset(), kLineBytes + std::size_t{2} * entry.count(), cursor.read);
  if (!bytes) {
    error_ = bytes.error();
    has_upcoming_ = false;
    return;
  }
  std::memcpy(&cursor.line, *bytes, kLineBytes);
  cursor.values = *bytes + kLineBytes;
}

bool ChangeLog::Reader::next_of_several(Change& out) {
  if (!active_.empty() && (!has_upcoming_ || before(active_.front(), upcoming_))) {
    std::pop_heap(active_.begin(), active_.end(), Later{});
    take(active_.back(), out);
    if (active_.back().left == 0)
      active_.pop_back();
    else
      std::push_heap(active_.begin(), active_.end(), Later{});
    return true;
  }
  if (!has_upcoming_) return false;
  take(upcoming_, out);
  if (upcoming_.left != 0) {
    // A change alone is never begun, so its values never move with it.
    active_.push_back(std::move(upcoming_));
    std::push_heap(active_.begin(), active_.end(), Later{});
    upcoming_ = Cursor();
  }
  load_upcoming();
  return true;
}

bool ChangeLog::Reader::next_span(ChangeSpan& out) {
  // A stretch to begin, when nothing else is: it is the one read from.
  if (active_.empty() && has_upcoming_ && upcoming_.left > 1) {
    active_.push_back(std::move(upcoming_));
    upcoming_ = Cursor();
    load_upcoming();
  }
  if (active_.size() != 1 || (has_upcoming_ && !before(active_.front(), upcoming_))) {
    // Several stretches overlap, or the next is a change alone: one change.
    Change change;
    if (!next(change)) return false;
    span_alone_[0] = change.old_value();
    span_alone_[1] = change.new_value();
    out = ChangeSpan{change.target(), change.address(), change.line(), change.compares_old(), 1, span_alone_};
    return true;
  }
  Cursor& cursor = active_.front();
  std::uint64_t count = cursor.left;
  // Up to the first byte of the next entry, which may change the same
  // bytes again.
  if (has_upcoming_) count = std::min<std::uint64_t>(count, std::max<std::uint64_t>(upcoming_.place - cursor.place, 1));
  out = ChangeSpan{static_cast<std::uint32_t>(cursor.place >> 32), static_cast<std::uint32_t>(cursor.place),
                   cursor.line, cursor.compares, static_cast<std::uint32_t>(count), cursor.values};
  cursor.place += count;
  cursor.line += count;
  cursor.values += 2 * count;
  cursor.left -= static_cast<std::uint32_t>(count);
  if (cursor.left == 0) {
    retired_ = std::move(cursor);
    active_.clear();
  }
  return true;
}

}  // namespace hexpoke::hxp
