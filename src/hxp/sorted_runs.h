// Fixed-size records sorted without holding them all in memory: they are
// gathered up to a budget, and beyond it each full batch is sorted and
// written to a scratch file as a run. Reading merges the runs (and the batch
// still in memory) into one sorted stream, as often as it is asked for.
// Less orders records by a 64-bit key, Less::key(record); records of one key
// come out in the order they were added.
#ifndef HEXPOKE_HXP_SORTED_RUNS_H_
#define HEXPOKE_HXP_SORTED_RUNS_H_

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <queue>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "hxp/scratch.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/memory.h"

namespace hexpoke::hxp {

template <typename Record, typename Less>
class SortedRuns {
  static_assert(std::is_trivially_copyable_v<Record>, "records are written to a file as they are");

 public:
  // budget: the bytes of memory for records, the sorting's included.
  explicit SortedRuns(std::size_t budget, Less less = {})
      : capacity_(std::max<std::size_t>(budget / sizeof(Record) / 2, 2)), less_(less) {}

  // Adds a record; a failure to spill a run comes back and sticks.
  platform::SystemError add(const Record& record) {
    if (error_) return error_;
    if (held_ == capacity_) spill();
    // A batch that could not be spilled is still full: nothing more goes in.
    if (error_) return error_;
    if (!batch_) batch_ = room();
    if (held_ == present_) make_present();
    batch_[held_++] = record;
    ++count_;
    return error_;
  }

  // Sorts what is still in memory: the records can be read from now on.
  platform::SystemError finish() {
    if (!error_) sort_batch();
    return error_;
  }

  std::uint64_t size() const { return count_; }
  std::size_t runs_on_disk() const { return runs_.size(); }
  const platform::SystemError& error() const { return error_; }

  // The records in order, merged from every run. Made after finish().
  class Reader {
   public:
    explicit Reader(const SortedRuns& owner) : owner_(owner) {
      for (std::size_t i = 0; i < owner.runs_.size(); ++i) {
        sources_.push_back(Source{i, owner.runs_[i].offset, owner.runs_[i].count, {}, 0});
        refill(sources_.back());
      }
      memory_ = owner.batch_.get();
      memory_end_ = owner.batch_.get() + owner.held_;
      for (std::size_t i = 0; i < sources_.size(); ++i)
        if (!sources_[i].buffer.empty()) heap_.push(i);
    }

    // The next record; false at the end, or when a run cannot be read
    // (then error() says why).
    bool next(Record& out) {
      if (heap_.empty()) {
        if (memory_ == memory_end_) return false;
        out = *memory_++;
        return true;
      }
      std::size_t top = heap_.top();
      Source& source = sources_[top];
      const Record& candidate = source.buffer[source.used];
      // The batch in memory was added last: on a tie, the runs come first.
      if (memory_ != memory_end_ && owner_.less_(*memory_, candidate)) {
        out = *memory_++;
        return true;
      }
      out = candidate;
      heap_.pop();
      if (++source.used == source.buffer.size()) refill(source);
      if (!source.buffer.empty()) heap_.push(top);
      return true;
    }

    const platform::SystemError& error() const { return error_; }

   private:
    static constexpr std::size_t kBufferRecords = (256 * 1024) / sizeof(Record) + 1;

    struct Source {
      std::size_t run;
      std::uint64_t offset;  // of the next record still on disk
      std::uint64_t left;    // records still on disk
      std::vector<Record> buffer;
      std::size_t used;
    };

    void refill(Source& source) {
      source.buffer.clear();
      source.used = 0;
      if (source.left == 0 || error_) return;
      std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(source.left, kBufferRecords));
      source.buffer.resize(take);
      std::span<char> bytes(reinterpret_cast<char*>(source.buffer.data()), take * sizeof(Record));
      platform::Result<std::size_t> got = owner_.scratch_->read_at(source.offset, bytes);
      if (!got || *got != bytes.size()) {
        error_ = got ? platform::io_error() : got.error();
        source.buffer.clear();
        source.left = 0;
        return;
      }
      source.offset += bytes.size();
      source.left -= take;
    }

    // Orders the runs' heads: the smallest record on top; a tie goes to the
    // earlier run, which holds the earlier records.
    struct Later {
      const Reader* reader;
      bool operator()(std::size_t a, std::size_t b) const {
        const Record& x = reader->sources_[a].buffer[reader->sources_[a].used];
        const Record& y = reader->sources_[b].buffer[reader->sources_[b].used];
        if (reader->owner_.less_(y, x)) return true;
        if (reader->owner_.less_(x, y)) return false;
        return a > b;
      }
    };

    const SortedRuns& owner_;
    std::vector<Source> sources_;
    std::priority_queue<std::size_t, std::vector<std::size_t>, Later> heap_{Later{this}};
    const Record* memory_ = nullptr;
    const Record* memory_end_ = nullptr;
    platform::SystemError error_;
  };

  Reader read() const { return Reader(*this); }

 private:
  struct Run {
    std::uint64_t offset;
    std::uint64_t count;
  };

  void sort_batch() {
    if (std::is_sorted(batch_.get(), batch_.get() + held_, less_)) return;
    radix_sort();
  }

  // Sorts the batch by Less::key, a byte at a time from the lowest, each
  // pass stable, so that records of one key keep the order they were added
  // in; a byte that all keys share takes no pass. It needs a second buffer
  // of the batch's size, which the budget counts.
  void radix_sort() {
    std::array<std::array<std::size_t, 256>, 8> counts{};
    const Record* end = batch_.get() + held_;
    for (const Record* record = batch_.get(); record != end; ++record) {
      std::uint64_t key = Less::key(*record);
      for (std::size_t byte = 0; byte < 8; ++byte) ++counts[byte][(key >> (8 * byte)) & 0xFF];
    }
    if (!spare_) spare_ = room();
    // Every record held is written to the spare.
    platform::prefault(spare_.get(), held_ * sizeof(Record));
    for (std::size_t byte = 0; byte < 8; ++byte) {
      std::array<std::size_t, 256>& count = counts[byte];
      if (std::find(count.begin(), count.end(), held_) != count.end()) continue;
      std::size_t position = 0;
      for (std::size_t& slot : count) position += std::exchange(slot, position);
      for (const Record* record = batch_.get(); record != batch_.get() + held_; ++record)
        spare_[count[(Less::key(*record) >> (8 * byte)) & 0xFF]++] = *record;
      batch_.swap(spare_);
    }
  }

  void spill() {
    sort_batch();
    std::span<const char> bytes(reinterpret_cast<const char*>(batch_.get()), held_ * sizeof(Record));
    if ((error_ = write_to_scratch(scratch_, end_, bytes))) return;
    runs_.push_back(Run{end_, held_});
    end_ += bytes.size();
    held_ = 0;
  }

  // The batch is filled from its start: its pages are made present a
  // quarter of a megabyte ahead, with one call each time, not faulted in
  // one by one. (A spill sorts a full batch, so the spare it swaps in is
  // present whole.)
  void make_present() {
    std::size_t ahead = std::min(capacity_, held_ + std::max<std::size_t>((std::size_t{256} << 10) / sizeof(Record), 1));
    platform::prefault(batch_.get() + held_, (ahead - held_) * sizeof(Record));
    present_ = ahead;
  }

  std::size_t capacity_;
  Less less_;
  // Room for a batch, not written to: operator new leaves it as the system
  // gives it, so its pages cost nothing until records are put there.
  struct Release {
    void operator()(Record* room) const { ::operator delete(room); }
  };
  using Room = std::unique_ptr<Record[], Release>;
  Room room() const { return Room(static_cast<Record*>(::operator new(capacity_ * sizeof(Record)))); }

  Room batch_;
  std::size_t held_ = 0;     // records in the batch
  std::size_t present_ = 0;  // records whose pages are made present
  Room spare_;            // the radix sort's second buffer
  std::vector<Run> runs_;
  std::optional<platform::File> scratch_;
  std::uint64_t end_ = 0;
  std::uint64_t count_ = 0;
  platform::SystemError error_;
};

}  // namespace hexpoke::hxp

#endif  // HEXPOKE_HXP_SORTED_RUNS_H_
