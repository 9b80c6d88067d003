/*
 * Writes a journal while the check walks the targets' old bytes: byte() and bytes() gather runs of
 * consecutive old and new bytes, end_run() writes each run as a bytes record, and end_target()
 * follows a target's runs with its target record. Every record goes through put() into held_,
 * which flush() hashes and writes at the offset written_. commit() appends the script and end
 * records and the hash of all that was written, syncs the file, publishes its name and syncs the
 * folder; remove() takes back only the name. The first write error sticks in error_, and after it
 * nothing more is written.
 */
#include "hxp/apply/journal_writer.h"

#include "hxp/apply/journal_format.h"
#include "platform/native_paths.h"
#include "platform/paths.h"

namespace hexpoke::hxp {
namespace {

// 256 << 10 is 262144 bytes gathered before one write.
constexpr std::size_t kHeld = std::size_t{256} << 10;

}  // namespace

JournalWriter::JournalWriter(platform::Name path) : path_(std::move(path)) {
  // Room for what is held before a flush, and for the longest run, at
  // once: growing them byte by byte would copy them over and over.
  held_.reserve(kHeld + 2 * journal::kLongestRun + 64);
  run_old_.reserve(journal::kLongestRun);
  run_new_.reserve(journal::kLongestRun);
  platform::File::remove_unpublished_beside(path_.text, path_.encoding);
  platform::Result<platform::File> file = platform::File::unnamed_beside(path_.text, path_.encoding);
  if (!file) {
    open_error_ = file.error();
    return;
  }
  // It comes locked: a run that finds the journal while this apply lives
  // knows it is not one to recover.
  file_ = std::move(*file);
  // Every journal opens with the marker and one version byte.
  put(journal::kMarker.data(), journal::kMarker.size());
  put(&journal::kVersion, 1);
}

void JournalWriter::put(const void* bytes, std::size_t size) {
  held_.append(static_cast<const char*>(bytes), size);
  // A single put can carry held_ past kHeld; the reserve above leaves room for a whole run beyond
  // it.
  if (held_.size() >= kHeld) flush();
}

void JournalWriter::put_text(const std::string& text) {
  put_number<std::uint32_t>(static_cast<std::uint32_t>(text.size()));
  put(text.data(), text.size());
}

void JournalWriter::flush() {
  // After a failed write, held_ is not written, so commit() reports that first failure.
  if (held_.empty() || error_) return;
  hasher_.update(held_);
  error_ = file_.write_at(written_, held_);
  written_ += held_.size();
  held_.clear();
}

// One bytes record: kind, target, start address, length, the old bytes, then the new ones. Both
// halves have the same length, so one count serves for both.
void JournalWriter::end_run() {
  if (run_old_.empty()) return;
  put(&journal::kBytesRecord, 1);
  put_number<std::uint32_t>(run_target_);
  put_number<std::uint32_t>(run_start_);
  put_number<std::uint16_t>(static_cast<std::uint16_t>(run_old_.size()));
  put(run_old_.data(), run_old_.size());
  put(run_new_.data(), run_new_.size());
  run_old_.clear();
  run_new_.clear();
  ++records_;
}

// Ending the run here keeps a run from spanning two targets.
void JournalWriter::begin_target(std::uint32_t, const Target&) { end_run(); }

void JournalWriter::byte(std::uint32_t, std::uint32_t address, std::optional<std::uint8_t> original,
                         std::uint8_t final_value) {
  // A byte past the end has nothing to keep: the file's old size undoes it.
  if (!original) return;
  continue_run_at(address);
  run_old_ += static_cast<char>(*original);
  run_new_ += static_cast<char>(final_value);
}

// Bytes are numbered by journalled_, the count of targets ended so far, so they carry the number
// that end_target() will give the target they belong to.
void JournalWriter::continue_run_at(std::uint32_t address) {
  // The journal numbers its targets in its own order, from 0.
  std::uint32_t target = journalled_;
  // The current run ends on a new target, a gap, or when it is full. For example, a run starting
  // at 100 with 3 bytes takes a byte at 103, while a byte at 105 starts a new run.
  if (!run_old_.empty() &&
      (target != run_target_ || address != run_start_ + run_old_.size() || run_old_.size() == journal::kLongestRun))
    end_run();
  if (run_old_.empty()) {
    run_target_ = target;
    run_start_ = address;
  }
}

void JournalWriter::bytes(std::uint32_t, std::uint32_t address, const std::uint8_t* originals,
                          const std::uint8_t* pairs, std::size_t count) {
  while (count > 0) {
    continue_run_at(address);
    // continue_run_at() has just ended any full run, so take is never zero and the loop always
    // moves forward.
    std::size_t take = std::min(count, journal::kLongestRun - run_old_.size());
    run_old_.append(reinterpret_cast<const char*>(originals), take);
    // pairs holds an old and a new value for each byte; the new one is the odd entry.
    for (std::size_t i = 0; i < take; ++i) run_new_ += static_cast<char>(pairs[2 * i + 1]);
    address += static_cast<std::uint32_t>(take);
    originals += take;
    pairs += 2 * take;
    count -= take;
  }
}

void JournalWriter::end_target(std::uint32_t index, const Target& target) {
  end_run();
  targets_.push_back(index);
  put(&journal::kTargetRecord, 1);
  put_number<std::uint32_t>(journalled_++);
  put_number<std::uint8_t>(target.encoding == platform::NameEncoding::utf8 ? 1 : 0);
  put_number<std::uint64_t>(target.size);
  put_number<std::uint64_t>(target.final_size);
  put_number<std::uint64_t>(target.id.volume);
  put_number<std::uint64_t>(target.id.index);
  // A flag byte, then the size and hash only when the target has a fingerprint.
  put_number<std::uint8_t>(target.fingerprint ? 1 : 0);
  if (target.fingerprint) {
    put_number<std::uint64_t>(target.fingerprint->original.size);
    put(target.fingerprint->original.hash.data(), target.fingerprint->original.hash.size());
  }
  put_text(target.path);
  put_text(target.full_path);
  put_text(place_of(target));
  ++records_;
}

std::string JournalWriter::place_of(const Target& target) {
  if (target.full_path.empty()) return {};
  // Each encoding's root is resolved only once. A failure is cached as an empty string, so every
  // later target of that encoding gets no place.
  std::optional<std::string>& root = roots_[target.encoding == platform::NameEncoding::utf8 ? 1 : 0];
  if (!root) {
    platform::Name folder{platform::path_rules(path_.encoding).script_directory(path_.text), path_.encoding};
    std::optional<std::string> in_encoding = platform::path_in(target.encoding, folder);
    platform::Result<std::string> resolved =
        in_encoding ? platform::resolved_path(*in_encoding, target.encoding) : platform::Result<std::string>(platform::io_error());
    root = resolved ? *resolved : std::string();
  }
  if (root->empty()) return {};
  std::string full = platform::native_path(target.full_path);
  std::optional<std::string_view> place = platform::path_rules(target.encoding).part_within(*root, full);
  return place ? platform::program_path(*place) : std::string();
}

platform::SystemError JournalWriter::commit() {
  end_run();
  // A journal that cannot name its script is none: recover would refuse it.
  if (!script_) return error_ ? error_ : platform::io_error();
  put(&journal::kScriptRecord, 1);
  put_number<std::uint64_t>(script_->size);
  put(script_->hash.data(), script_->hash.size());
  ++records_;
  put(&journal::kEndRecord, 1);
  // The end record counts every record, the script record included.
  put_number<std::uint64_t>(records_);
  flush();
  if (error_) return error_;
  // The hash covers every byte before it and is written last, at written_.
  Fingerprint hash = hasher_.finish();
  error_ = file_.write_at(written_, std::string_view(reinterpret_cast<const char*>(hash.hash.data()), hash.hash.size()));
  if (!error_) error_ = file_.sync();
  // Syncing before publishing means the name appears only on a file whose bytes are already on
  // disk.
  if (!error_) error_ = file_.publish(path_.text, path_.encoding);
  // committed_ is set even when the folder sync fails, so remove() can still take the name away.
  if (!error_) committed_ = true;
  if (!error_) error_ = platform::sync_directory_of(path_.text);
  return error_;
}

platform::SystemError JournalWriter::remove() {
  if (!committed_) return {};
  platform::SystemError error = file_.remove_name(path_.text, path_.encoding);
  if (!error) {
    committed_ = false;
    error = platform::sync_directory_of(path_.text);
  }
  return error;
}

}  // namespace hexpoke::hxp
