#include "hxp/verify.h"

#include <algorithm>
#include <array>
#include <limits>

#include "platform/native_paths.h"

namespace hexpoke::hxp {
namespace {

constexpr std::array<char, 4096> kZeros{};

void hash_zeros(Hasher& hasher, std::uint64_t count) {
  while (count > 0) {
    std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(count, kZeros.size()));
    hasher.update(std::string_view(kZeros.data(), take));
    count -= take;
  }
}

}  // namespace

// ---- ContentCursor -------------------------------------------------------------

ContentCursor::ContentCursor(const platform::File& file, std::uint64_t size, bool hash, ContentBuffers& buffers)
    : file_(file), size_(size), hash_(hash), block_size_(hash ? buffer_sizes().hash_block : page_size()), block_(buffers.block),
      result_(buffers.result) {}

platform::SystemError ContentCursor::load(std::uint64_t start) {
  block_start_ = start;
  block_length_ = 0;
  result_set_ = false;
  if (start >= size_) return {};
  std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(block_size_, size_ - start));
  block_.resize(want);
  platform::Result<std::size_t> got = file_.read_at(start, block_);
  if (!got) return got.error();
  // A file that has become shorter since it was opened: its bytes past the
  // new end read as missing, which the fingerprint or an old value notices.
  block_length_ = *got;
  return {};
}

void ContentCursor::complete_block() {
  if (!block_start_ || !hash_) return;
  std::uint64_t start = *block_start_;
  original_hash_.update(std::string_view(block_.data(), block_length_));
  feed_result_to(std::min(start + block_length_, size_));
}

void ContentCursor::feed_result_to(std::uint64_t end) {
  // Only within the current block, and only the file's own bytes: bytes
  // past the end of the file join the result as they are set.
  if (!block_start_ || end <= result_fed_) return;
  std::uint64_t start = *block_start_;
  const std::vector<char>& bytes = result_set_ ? result_ : block_;
  std::size_t from = static_cast<std::size_t>(result_fed_ - start);
  std::size_t to = static_cast<std::size_t>(end - start);
  result_hash_.update(std::string_view(bytes.data() + from, to - from));
  result_fed_ = end;
}

platform::SystemError ContentCursor::move_to(std::uint64_t start) {
  if (!hash_) return load(start);
  complete_block();
  // Every block on the way is read and hashed: the whole file counts.
  std::uint64_t next = block_start_ ? *block_start_ + block_size_ : 0;
  for (; next < start && next < size_; next += block_size_) {
    if (platform::SystemError error = load(next)) return error;
    complete_block();
  }
  return load(start);
}

platform::Result<std::optional<std::uint8_t>> ContentCursor::original(std::uint32_t address) {
  std::uint64_t start = address - address % block_size_;
  if (!block_start_ || *block_start_ != start) {
    if (platform::SystemError error = move_to(start)) return error;
  }
  std::size_t at = static_cast<std::size_t>(address - start);
  if (at >= block_length_) return std::optional<std::uint8_t>();
  return std::optional<std::uint8_t>(static_cast<std::uint8_t>(block_[at]));
}

platform::Result<std::span<const std::uint8_t>> ContentCursor::originals_from(std::uint32_t address) {
  std::uint64_t start = address - address % block_size_;
  if (!block_start_ || *block_start_ != start) {
    if (platform::SystemError error = move_to(start)) return error;
  }
  std::size_t at = static_cast<std::size_t>(address - start);
  if (at >= block_length_) return std::span<const std::uint8_t>();
  return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(block_.data()) + at, block_length_ - at);
}

std::uint8_t* ContentCursor::finals_from(std::uint32_t address) {
  if (!hash_) return nullptr;
  if (!block_start_ || address < *block_start_ || address - *block_start_ >= block_length_) {
    lost_track_ = true;
    return nullptr;
  }
  if (!result_set_) {
    result_.assign(block_.begin(), block_.begin() + static_cast<std::ptrdiff_t>(block_length_));
    result_set_ = true;
  }
  return reinterpret_cast<std::uint8_t*>(result_.data()) + (address - *block_start_);
}

void ContentCursor::set_final(std::uint32_t address, std::uint8_t value) {
  if (!hash_) return;
  if (address < size_) {
    // A byte of another block than the one read: its block is hashed
    // already. The result can no longer be told, and is told as one that
    // is not the modified version, never written outside the block.
    if (!block_start_ || address < *block_start_ || address - *block_start_ >= block_length_) {
      lost_track_ = true;
      return;
    }
    if (!result_set_) {
      result_.assign(block_.begin(), block_.begin() + static_cast<std::ptrdiff_t>(block_length_));
      result_set_ = true;
    }
    result_[static_cast<std::size_t>(address - *block_start_)] = static_cast<char>(value);
    return;
  }
  // Past the end: the file's own bytes come first, then the zeros of the gap
  // that the file system leaves, then the byte.
  feed_result_to(std::min(*block_start_ + block_length_, size_));
  hash_zeros(result_hash_, address - std::max(result_fed_, size_));
  char byte = static_cast<char>(value);
  result_hash_.update(std::string_view(&byte, 1));
  result_fed_ = std::uint64_t{address} + 1;
}

platform::SystemError ContentCursor::finish() {
  if (!hash_) return {};
  complete_block();
  std::uint64_t next = block_start_ ? *block_start_ + block_size_ : 0;
  for (; next < size_; next += block_size_) {
    if (platform::SystemError error = load(next)) return error;
    complete_block();
  }
  return {};
}

// ---- Verifier --------------------------------------------------------------------

void Verifier::add(const Verdict& verdict) {
  if (!error_) error_ = verdicts_.add(verdict);
}

platform::SystemError Verifier::run(const ChangeLog& changes, bool writable, ByteVisitor* visitor,
                                    Progress& progress) {
  ChangeLog::Reader reader = changes.read();
  ChangeSpan span;
  bool more = reader.next_span(span);
  while (more && !error_) error_ = sweep_target(span.target, reader, span, more, writable, visitor, progress);
  if (!error_) error_ = reader.error();
  return error_;
}

// The byte being played: its lines come one after the other.
struct Verifier::Byte {
  std::uint32_t address = 0;
  std::optional<std::uint8_t> original;
  ByteRehearsal rehearsal{std::nullopt};
};

void Verifier::play(Byte& byte, const Change& change, Target& target) {
  ChangeOutcome outcome = byte.rehearsal.play(change);
  if (outcome == ChangeOutcome::applies) {
    if (byte.address >= target.size) {
      if (target.first_growing_line == 0) target.first_growing_line = change.line();
      target.last_growing_line = std::max(target.last_growing_line, change.line());
    }
    return;
  }
  Verdict verdict;
  verdict.line = change.line();
  verdict.target = change.target();
  verdict.address = byte.address;
  verdict.expected = change.old_value();
  if (outcome == ChangeOutcome::differs) {
    verdict.reason = ERR_OLD_VALUE_MISMATCH;
    verdict.past_end = !byte.original;
    verdict.found = byte.original.value_or(0);
  } else {
    verdict.reason = outcome == ChangeOutcome::fails_later ? kFailsLater : kChangedAgain;
    verdict.earlier = byte.rehearsal.earlier();
    verdict.found = byte.rehearsal.value_by_then();
  }
  add(verdict);
}

void Verifier::close(const Byte& byte, std::uint32_t index, Target& target, ContentCursor& cursor,
                     ByteVisitor* visitor) {
  std::optional<std::uint8_t> final_value = byte.rehearsal.final_value();
  if (!final_value) return;
  if (byte.address < target.size) ++target.changed;
  target.final_size = std::max<std::uint64_t>(target.final_size, std::uint64_t{byte.address} + 1);
  cursor.set_final(byte.address, *final_value);
  if (visitor) visitor->byte(index, byte.address, byte.original, *final_value);
}

void Verifier::sweep_alone(const ChangeSpan& span, std::uint32_t at, std::size_t count,
                           const std::uint8_t* originals, Target& target, ContentCursor& cursor,
                           ByteVisitor* visitor) {
  std::uint32_t address = span.address + at;
  const std::uint8_t* pairs = span.values + 2 * std::size_t{at};
  std::uint8_t* finals = cursor.finals_from(address);
  // The bytes that take their values, told to the visitor a stretch at a
  // time; an old value that differs ends a stretch.
  std::size_t from = 0;
  auto tell = [&](std::size_t end) {
    if (visitor && end > from)
      visitor->bytes(span.target, static_cast<std::uint32_t>(address + from), originals + from, pairs + 2 * from,
                     end - from);
  };
  for (std::size_t i = 0; i < count; ++i) {
    if (span.compares_old && originals[i] != pairs[2 * i]) {
      tell(i);
      from = i + 1;
      Verdict verdict;
      verdict.line = span.line + at + i;
      verdict.target = span.target;
      verdict.address = static_cast<std::uint32_t>(address + i);
      verdict.expected = pairs[2 * i];
      verdict.reason = ERR_OLD_VALUE_MISMATCH;
      verdict.found = originals[i];
      add(verdict);
      continue;
    }
    if (finals) finals[i] = pairs[2 * i + 1];
    ++target.changed;
  }
  tell(count);
}

platform::SystemError Verifier::sweep_target(std::uint32_t index, ChangeLog::Reader& reader, ChangeSpan& span,
                                             bool& more, bool writable, ByteVisitor* visitor, Progress& progress) {
  Target& target = targets_[index];
  const platform::File& file = targets_.file(index);
  Verdict refusal;
  refusal.line = target.first_line != 0 ? target.first_line : target.named_line;
  refusal.target = index;
  if (target.locked_elsewhere) {
    // Another run is writing it: what it holds now is half of something,
    // and says nothing of whether the script fits it. It is not read.
    refusal.reason = kLockedElsewhere;
    add(refusal);
    for (; more && span.target == index; more = reader.next_span(span)) progress.add(span.count);
    return error_;
  }
  if (writable && target.not_writable) {
    refusal.reason = kNotWritable;
    refusal.earlier = target.not_writable.code();
    add(refusal);
  }
  // The file as it is now is the one that is judged, whole: a file that has
  // changed since the script named it is not judged on half of it.
  std::optional<platform::FileIdentity> now = file.identity();
  if (!now || now->id != target.id) {
    trouble_ = index;
    trouble_text_ = "it can no longer be examined";
    return platform::io_error();
  }
  if (target.kind == platform::FileKind::regular && now->size != target.size) {
    trouble_ = index;
    trouble_text_ = "it was " + format_count(target.size) + " bytes long when the script named it, and is " +
                    format_count(now->size) + " bytes long now";
    return platform::io_error();
  }
  target.checked = now;
  if (visitor) {
    platform::Result<std::string> full = file.full_path(target.path, target.encoding);
    target.full_path = full ? platform::program_path(*full) : std::string();
  }

  // A device has no plain size, but its bytes can be read where they are
  // asked for, as hexpoke reads them, one line at a time.
  std::uint64_t readable = target.kind == platform::FileKind::device && !target.fingerprint
                               ? std::numeric_limits<std::uint64_t>::max()
                               : target.size;
  ContentCursor cursor(file, readable, target.fingerprint.has_value(), buffers_);
  if (visitor) visitor->begin_target(index, target);
  target.changed = 0;
  target.final_size = target.size;
  // The lines of one byte come one after the other; only the first change
  // of a span may follow a change of its byte, and each of the others is
  // the only change of its own.
  std::optional<Byte> byte;
  auto begin_byte = [&](std::uint32_t address) -> platform::SystemError {
    platform::Result<std::optional<std::uint8_t>> original = cursor.original(address);
    if (!original) return original.error();
    byte.emplace();
    byte->address = address;
    byte->original = *original;
    byte->rehearsal = ByteRehearsal(*original);
    return {};
  };
  auto play_one = [&](const Change& change) -> platform::SystemError {
    if (byte && byte->address != change.address()) {
      close(*byte, index, target, cursor, visitor);
      byte.reset();
    }
    if (!byte)
      if (platform::SystemError error = begin_byte(change.address())) return error;
    play(*byte, change, target);
    return {};
  };
  while (more && span.target == index) {
    if (platform::SystemError error = play_one(span.change(0))) return error;
    for (std::uint32_t at = 1; at < span.count;) {
      // The byte of the span's first change is closed before the cursor
      // moves on: its final value belongs to the block that holds it, which
      // the next address may lie past.
      if (byte) {
        close(*byte, index, target, cursor, visitor);
        byte.reset();
      }
      platform::Result<std::span<const std::uint8_t>> originals = cursor.originals_from(span.address + at);
      if (!originals) return originals.error();
      if (originals->empty()) {
        // Past the end of the file.
        if (platform::SystemError error = play_one(span.change(at))) return error;
        ++at;
        continue;
      }
      std::size_t count = std::min<std::size_t>(originals->size(), span.count - at);
      sweep_alone(span, at, count, originals->data(), target, cursor, visitor);
      at += static_cast<std::uint32_t>(count);
    }
    progress.add(span.count);
    more = reader.next_span(span);
  }
  if (byte) close(*byte, index, target, cursor, visitor);
  if (platform::SystemError error = cursor.finish()) return error;
  if (target.fingerprint) judge_fingerprints(index, cursor);
  if (visitor) visitor->end_target(index, target);
  return error_;
}

void Verifier::judge_fingerprints(std::uint32_t index, const ContentCursor& cursor) {
  Target& target = targets_[index];
  target.current = cursor.original_fingerprint();
  target.result = cursor.result_fingerprint();
  Verdict verdict;
  verdict.line = target.fingerprint_line;
  verdict.target = index;
  const FingerprintPair& expected = *target.fingerprint;
  if (*target.current == expected.original) {
    if (target.result == expected.modified) return;
    verdict.reason = kResultDiffers;
  } else {
    verdict.reason = *target.current == expected.modified ? kAlreadyPatched : kNotOriginal;
  }
  add(verdict);
}

}  // namespace hexpoke::hxp
