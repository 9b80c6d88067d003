#include "hxp/apply/restore.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "hxp/apply/pages.h"
#include "hxp/findings.h"
#include "hxp/progress.h"

namespace hexpoke::hxp {
namespace {

// The pages of a file that the runs of a journal touch, read once each in
// address order; where asked, the stretch that changed is written back.
class PageWindow {
 public:
  // writer: the same file, open for writing, when pages are to be changed.
  explicit PageWindow(const platform::File& file, platform::File* writer = nullptr) : file_(file), writer_(writer) {}

  // The page's bytes from its start, as many as the file holds.
  platform::Result<std::vector<char>*> page(std::uint64_t start) {
    if (start_ && *start_ == start) return &bytes_;
    if (platform::SystemError error = flush()) return error;
    bytes_.resize(page_);
    platform::Result<std::size_t> got = file_.read_at(start, bytes_);
    if (!got) return got.error();
    bytes_.resize(*got);
    start_ = start;
    return &bytes_;
  }

  // The page's bytes are changed from..to, and written back at flush().
  void changed(std::size_t from, std::size_t to) {
    changed_from_ = std::min(changed_from_, from);
    changed_to_ = std::max(changed_to_, to);
  }

  std::size_t page_length() const { return page_; }

  platform::SystemError flush() {
    if (!start_ || changed_from_ >= changed_to_) return {};
    std::span<const char> stretch(bytes_.data() + changed_from_, changed_to_ - changed_from_);
    changed_from_ = page_;
    changed_to_ = 0;
    if (!writer_) return platform::io_error();
    return writer_->write_at(*start_ + static_cast<std::uint64_t>(stretch.data() - bytes_.data()), stretch);
  }

 private:
  const platform::File& file_;
  platform::File* writer_;
  std::optional<std::uint64_t> start_;
  std::vector<char> bytes_;
  std::size_t page_ = page_size();
  std::size_t changed_from_ = page_;
  std::size_t changed_to_ = 0;
};

// Calls visit(address, old, new, byte in the file or nothing) for every
// journalled byte, in address order.
template <typename Visit>
platform::SystemError for_each_byte(PageWindow& window, const platform::File& journal, const JournalTarget& target,
                                    Visit visit) {
  platform::SystemError failure;
  platform::SystemError read = read_runs(journal, target, [&](const JournalRun& run) {
    for (std::size_t i = 0; i < run.old_bytes.size() && !failure; ++i) {
      std::uint64_t address = std::uint64_t{run.address} + i;
      std::uint64_t start = address - address % window.page_length();
      platform::Result<std::vector<char>*> page = window.page(start);
      if (!page) {
        failure = page.error();
        return;
      }
      std::size_t at = static_cast<std::size_t>(address - start);
      std::optional<std::uint8_t> held;
      if (at < (*page)->size()) held = static_cast<std::uint8_t>((**page)[at]);
      visit(static_cast<std::uint32_t>(address), static_cast<std::uint8_t>(run.old_bytes[i]),
            static_cast<std::uint8_t>(run.new_bytes[i]), held, **page, at);
    }
  });
  return read ? read : failure;
}

}  // namespace

platform::Result<FileMeasure> measure(const platform::File& file, const platform::File& journal,
                                      const JournalTarget& target) {
  FileMeasure measure;
  std::optional<std::uint64_t> size = file.size();
  if (!size) return platform::io_error();
  measure.size = *size;
  PageWindow window(file);
  platform::SystemError error = for_each_byte(
      window, journal, target,
      [&](std::uint32_t address, std::uint8_t old_value, std::uint8_t new_value, std::optional<std::uint8_t> held,
          std::vector<char>&, std::size_t) {
        if (held && *held == old_value) {
          if (old_value != new_value) ++measure.at_old;
        } else if (held && *held == new_value) {
          ++measure.at_new;
        } else {
          if (measure.at_other++ == 0) measure.first_other = address;
        }
      });
  if (error) return error;
  return measure;
}

platform::Result<bool> restores_to_original(const platform::File& file, const platform::File& journal,
                                            const JournalTarget& target) {
  if (!target.original) return true;
  // The file's bytes up to its old size, hashed in order, with the old bytes
  // of each run in place of what the file holds there: one pass over the
  // file, a block at a time, and one over the journal.
  Hasher hasher;
  // A block of at most a megabyte, and no larger than the file.
  std::vector<char> block(static_cast<std::size_t>(
      std::clamp<std::uint64_t>(target.size_before, 1, buffer_sizes().whole_file_block)));
  std::uint64_t block_start = 0;
  std::size_t block_length = 0;
  std::uint64_t hashed = 0;
  platform::SystemError failure;
  auto hash_file_to = [&](std::uint64_t end) {
    while (!failure && hashed < end) {
      if (hashed < block_start || hashed >= block_start + block_length) {
        block_start = hashed;
        block_length = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), target.size_before - hashed));
        platform::Result<std::size_t> got = file.read_at(block_start, std::span<char>(block.data(), block_length));
        if (!got) {
          failure = got.error();
          return;
        }
        // Past the file's end (cut since) the old file had bytes that are
        // missing here: zeros, which do not make the original.
        std::fill(block.begin() + static_cast<std::ptrdiff_t>(*got),
                  block.begin() + static_cast<std::ptrdiff_t>(block_length), '\0');
      }
      std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(end, block_start + block_length) - hashed);
      hasher.update(std::string_view(block.data() + (hashed - block_start), take));
      hashed += take;
    }
  };
  platform::SystemError read = read_runs(journal, target, [&](const JournalRun& run) {
    hash_file_to(run.address);
    if (failure) return;
    hasher.update(run.old_bytes);
    hashed = std::uint64_t{run.address} + run.old_bytes.size();
  });
  if (read) return read;
  hash_file_to(target.size_before);
  if (failure) return failure;
  return hasher.finish() == *target.original;
}

platform::SystemError restore(platform::File& file, const platform::File& journal, const JournalTarget& target,
                              std::uint64_t size_left, bool forced) {
  PageWindow window(file, &file);
  platform::SystemError error = for_each_byte(
      window, journal, target,
      [&](std::uint32_t, std::uint8_t old_value, std::uint8_t new_value, std::optional<std::uint8_t> held,
          std::vector<char>& page, std::size_t at) {
        if (held && *held == old_value) return;
        if (!forced && !(held && *held == new_value)) return;
        if (at >= page.size()) page.resize(at + 1, '\0');
        page[at] = static_cast<char>(old_value);
        window.changed(at, at + 1);
      });
  if (!error) error = window.flush();
  if (error) return error;
  std::optional<std::uint64_t> size = file.size();
  if (!size) return platform::io_error();
  bool cut = forced ? *size != target.size_before : (*size > target.size_before && *size <= size_left);
  if (cut) error = file.truncate(target.size_before);
  if (!error) error = file.sync();
  return error;
}

std::string describe_change(const FileMeasure& measure, const JournalTarget& target) {
  std::string text;
  if (measure.at_other != 0)
    text = format_count(measure.at_other) + (measure.at_other == 1 ? " byte holds" : " bytes hold") +
           " neither the value it had nor the one the apply wrote (the first at " + hex(measure.first_other, 8) + ")";
  if (measure.size < std::min(target.size_before, target.size_after) ||
      measure.size > std::max(target.size_before, target.size_after)) {
    if (!text.empty()) text += "; ";
    text += "it is " + format_count(measure.size) + " bytes long, " +
            (target.size_after != target.size_before
                 ? "neither " + format_count(target.size_before) + " as it was nor " + format_count(target.size_after) +
                       " as the apply makes it"
                 : "not " + format_count(target.size_before) + " as it was");
  }
  return text;
}

}  // namespace hexpoke::hxp
