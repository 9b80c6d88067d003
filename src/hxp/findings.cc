/*
 * Puts the results of a script check into words. DiagnosticSpool stores gathered diagnostics
 * compactly, with the line as a varint delta and flags that leave out a reason, target or text
 * repeated from the record before. Past its budget it spills to a scratch file, and its Reader
 * replays the file first, then what is still held. describe words each Verdict. Teller merges the
 * spool and the verdict log in line order, folds runs that share severity, reason and target, and
 * prints each as a text line and a FaultRecord.
 */
#include "hxp/findings.h"

#include <cstdio>

#include "hxp/targets.h"
#include "platform/native_paths.h"

namespace hexpoke::hxp {
namespace {

// The flags of a spooled diagnostic.
constexpr std::uint8_t kWarning = 1;
// When set, the record holds no reason and no target, and a reader reuses those of the record
// before it.
constexpr std::uint8_t kSameTarget = 2;  // the reason and target of the one before
constexpr std::uint8_t kSameText = 4;    // the text of the one before

constexpr std::size_t kReadChunk = 64 * 1024;

// The address is always padded to eight hex digits: address 0x1F gives "the byte at 0000001F".
std::string byte_place(const Verdict& verdict) { return "the byte at " + hex(verdict.address, 8); }

// A size mismatch is reported before any hash. The size uses the current fingerprint when there is
// one, else target.size. Only when the sizes agree are the hashes shown, with "?" where there is
// no current fingerprint.
std::string not_original(const Verdict& verdict, const TargetTable& targets) {
  const Target& target = targets[verdict.target];
  const Fingerprint& expected = target.fingerprint->original;
  if (target.current && target.current->size != expected.size)
    return "not the original: " + counted(target.current->size, "byte") + ", " + format_count(expected.size) +
           " expected";
  if (!target.current && target.size != expected.size)
    return "not the original: " + counted(target.size, "byte") + ", " + format_count(expected.size) + " expected";
  return "not the original: its bytes differ (" + (target.current ? hash_text(*target.current) : std::string("?")) +
         ", " + hash_text(expected) + " expected)";
}

}  // namespace

// Pads to at least `digits` upper-case hex digits and prints wider values in full: hex(5, 2) is
// "05", and hex(0x1234, 2) is "1234".
std::string hex(std::uint64_t value, int digits) {
  char text[24];
  int length = std::snprintf(text, sizeof text, "%0*llX", digits, static_cast<unsigned long long>(value));
  return std::string(text, static_cast<std::size_t>(length));
}

// ---- The spool of the gather pass's diagnostics ---------------------------

void DiagnosticSpool::put_varint(std::uint64_t value) {
  // Little-endian base 128: seven bits per byte, with the high bit set on every byte but the last.
  // For example, 300 is written as AC 02.
  while (value >= 0x80) {
    held_ += static_cast<char>(value | 0x80);
    value >>= 7;
  }
  held_ += static_cast<char>(value);
}

// A length prefix lets the text hold any bytes, including ones a separator would need.
void DiagnosticSpool::put_text(std::string_view text) {
  put_varint(text.size());
  held_ += text;
}

void DiagnosticSpool::add(const Diagnostic& diagnostic) {
  // Once a spill has failed, every later diagnostic is dropped, and the error stays for the reader
  // to report.
  if (error_) return;
  std::uint8_t flags = diagnostic.severity == Severity::warning ? kWarning : 0;
  // The first record (count_ == 0) always carries its reason, target and text, so a reader never
  // needs a record before it.
  if (count_ > 0 && diagnostic.reason == last_.reason && diagnostic.target == last_.target) flags |= kSameTarget;
  if (count_ > 0 && diagnostic.text == last_.text) flags |= kSameText;
  put_varint(diagnostic.line - last_.line);
  held_ += static_cast<char>(flags);
  if (!(flags & kSameTarget)) {
    put_varint(diagnostic.reason);
    put_text(diagnostic.target);
  }
  if (!(flags & kSameText)) put_text(diagnostic.text);
  last_ = diagnostic;
  ++count_;
  if (diagnostic.severity == Severity::error) ++errors_;
  // When the held bytes reach budget_, they go to the scratch file and memory is freed.
  if (held_.size() >= budget_) spill();
}

void DiagnosticSpool::spill() {
  // spilled_ is the scratch offset where the next block is appended. On failure, held_ is kept and
  // error_ is set.
  if ((error_ = write_to_scratch(scratch_, spilled_, held_))) return;
  spilled_ += held_.size();
  held_.clear();
}

// Returns true while unread bytes remain. When the chunk is used up, it reads the spilled part in
// blocks of up to kReadChunk bytes, then takes held_ once. A short read counts as an I/O error,
// and after held_ has been taken, false means the end.
bool DiagnosticSpool::Reader::fill() {
  if (used_ < chunk_.size()) return true;
  if (in_memory_) return false;
  if (file_offset_ < spool_.spilled_) {
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kReadChunk, spool_.spilled_ - file_offset_));
    chunk_.resize(want);
    platform::Result<std::size_t> got = spool_.scratch_->read_at(file_offset_, chunk_);
    if (!got || *got != want) {
      error_ = got ? platform::io_error() : got.error();
      return false;
    }
    file_offset_ += want;
  } else {
    chunk_ = spool_.held_;
    in_memory_ = true;
  }
  used_ = 0;
  return used_ < chunk_.size();
}

bool DiagnosticSpool::Reader::read_byte(std::uint8_t& byte) {
  if (!fill()) return false;
  byte = static_cast<std::uint8_t>(chunk_[used_++]);
  return true;
}

bool DiagnosticSpool::Reader::read_varint(std::uint64_t& value) {
  value = 0;
  // At most ten bytes (shifts 0 to 63). A tenth byte that still has its high bit set makes the
  // value invalid.
  for (int shift = 0; shift < 64; shift += 7) {
    std::uint8_t byte;
    if (!read_byte(byte)) return false;
    value |= std::uint64_t{byte & 0x7Fu} << shift;
    if (!(byte & 0x80)) return true;
  }
  return false;
}

bool DiagnosticSpool::Reader::read_text(std::string& text) {
  std::uint64_t size;
  if (!read_varint(size)) return false;
  text.clear();
  // A text can cross chunk boundaries, so it is appended piece by piece, refilling as needed.
  while (text.size() < size) {
    if (!fill()) return false;
    std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(size - text.size(), chunk_.size() - used_));
    text.append(chunk_, used_, take);
    used_ += take;
  }
  return true;
}

bool DiagnosticSpool::Reader::next(Diagnostic& out) {
  // Stops after count_ records, so it never reads past the last record written.
  if (read_ == spool_.count_ || error_) return false;
  std::uint64_t delta;
  std::uint8_t flags;
  if (!read_varint(delta) || !read_byte(flags)) return false;
  // Mirrors add: the line is the previous line plus the delta, and the target, reason and text
  // stay those of last_ where the flags leave them out.
  last_.line += delta;
  last_.severity = flags & kWarning ? Severity::warning : Severity::error;
  if (!(flags & kSameTarget)) {
    std::uint64_t reason;
    if (!read_varint(reason) || !read_text(last_.target)) return false;
    last_.reason = static_cast<std::uint16_t>(reason);
  }
  if (!(flags & kSameText) && !read_text(last_.text)) return false;
  ++read_;
  out = last_;
  return true;
}

// Gives each reason a fixed word for the fault record. Any reason not listed gets "other".
std::string_view reason_word(std::uint16_t reason) {
  switch (reason) {
    case ERR_FILE_NOT_FOUND: return "no-such-file";
    case ERR_BAD_ADDRESS: return "bad-address";
    case ERR_ADDRESS_OUT_OF_FILE: return "past-end";
    case ERR_BAD_OLD_VALUE: return "bad-old-value";
    case ERR_BAD_NEW_VALUE: return "bad-new-value";
    case ERR_OLD_VALUE_MISMATCH: return "old-value-differs";
    case ERR_BAD_ARG_COUNT: return "bad-argument-count";
    case ERR_BAD_CHECK: return "bad-check";
    case ERR_UNDEFINED_COMMAND: return "unknown-command";
    case ERR_SYNTAX: return "syntax";
    case kFailsLater: return "fails-when-applied";
    case kChangedAgain: return "changed-again";
    case kNotOriginal: return "not-original";
    case kAlreadyPatched: return "already-patched";
    case kResultDiffers: return "result-differs";
    case kNotWritable: return "not-writable";
    case kOutside: return "outside";
    case kBadFingerprint: return "bad-fingerprint";
    case kZeroByte: return "zero-byte";
    case kUtf8WithoutMark: return "utf8-without-mark";
    case kGrows: return "grows";
    case kLockedElsewhere: return "locked";
    case kIsTheScript: return "is-the-script";
    case kJoinedLines: return "joined-lines";
    case kInUse: return "in-use";
    case kUnreadable: return "unreadable";
    default: return "other";
  }
}

// ---- Verdicts in words ------------------------------------------------------

Diagnostic describe(const Verdict& verdict, const TargetTable& targets) {
  Diagnostic diagnostic;
  diagnostic.line = verdict.line;
  diagnostic.reason = verdict.reason;
  diagnostic.target = platform::native_path(targets[verdict.target].path);
  std::string found = verdict.past_end ? "past the end of the file" : hex(verdict.found, 2);
  // For these reasons, verdict.earlier is the line that changed the byte first. For kNotWritable
  // the same field carries a system error code instead.
  std::string earlier = "line " + std::to_string(verdict.earlier) + " changes it first";
  switch (verdict.reason) {
    case ERR_OLD_VALUE_MISMATCH:
      diagnostic.text = byte_place(verdict) + " is " + found + ", not the expected " + hex(verdict.expected, 2);
      break;
    case kFailsLater:
      diagnostic.text = "when applied, " + byte_place(verdict) + " is " + found + ", not the expected " +
                        hex(verdict.expected, 2) + ": " + earlier;
      break;
    case kChangedAgain:
      diagnostic.severity = Severity::warning;
      diagnostic.text = byte_place(verdict) + " is changed again; " + earlier;
      break;
    case kNotOriginal:
      diagnostic.text = not_original(verdict, targets);
      break;
    case kAlreadyPatched:
      diagnostic.text = "already patched: it is the modified version that the script makes";
      break;
    case kResultDiffers:
      diagnostic.text = "the lines of the script would not make the modified version that its fingerprint names";
      break;
    case kNotWritable: {
      platform::SystemError error(static_cast<std::uint32_t>(verdict.earlier));
      // Held by another program (ETXTBSY, a sharing violation): it may be
      // free later, which a permission never is.
      if (error.kind() == platform::ErrorKind::in_use) diagnostic.reason = kInUse;
      diagnostic.text = "cannot be opened for writing: " + (error.kind() == platform::ErrorKind::in_use
                                                                ? "in use by another program (" + error.text() + ")"
                                                                : error.text());
      break;
    }
    case kLockedElsewhere:
      diagnostic.text = "is being changed by another run of hxp or hexpoke, which holds its lock; try again once "
                        "that run has ended";
      break;
    case kIsTheScript:
      diagnostic.text = "is the script itself, which a script cannot change";
      break;
    default:
      diagnostic.text = "error " + std::to_string(verdict.reason);
      break;
  }
  return diagnostic;
}

// ---- Telling them -------------------------------------------------------------

platform::SystemError Teller::tell(DiagnosticSpool::Reader& spool, VerdictLog::Reader& verdicts,
                                   const TargetTable& targets) {
  Diagnostic gathered;
  Verdict verdict;
  bool has_gathered = spool.next(gathered);
  bool has_verdict = verdicts.next(verdict);
  while (has_gathered || has_verdict) {
    if (has_gathered && (!has_verdict || gathered.line <= verdict.line)) {
      take(std::move(gathered));
      has_gathered = spool.next(gathered);
    } else {
      take(describe(verdict, targets));
      has_verdict = verdicts.next(verdict);
    }
  }
  flush();
  if (spool.error()) return spool.error();
  return verdicts.error();
}

// Flushing right after means the diagnostic is printed now, not held back in a run.
void Teller::tell_one(const Diagnostic& diagnostic) {
  take(diagnostic);
  flush();
}

void Teller::take(Diagnostic diagnostic) {
  // Each warning is counted. Errors are counted once per line, by comparing with the last faulty
  // line, so errors on one line are counted once only when they come one after another.
  if (diagnostic.severity == Severity::warning) {
    ++warnings_;
  } else if (faulty_lines_ == 0 || diagnostic.line != last_faulty_line_) {
    ++faulty_lines_;
    last_faulty_line_ = diagnostic.line;
  }
  if (every_line_) return print(diagnostic, diagnostic.line, 1, true);
  // A run goes on while severity, reason and target match. The texts may differ, which
  // run_same_text_ tracks for the printed summary.
  if (run_ && run_->severity == diagnostic.severity && run_->reason == diagnostic.reason &&
      run_->target == diagnostic.target) {
    // A second one is held whole: two lines read better as they are.
    if (run_count_ == 1) second_ = diagnostic;
    ++run_count_;
    run_last_ = diagnostic.line;
    run_same_text_ = run_same_text_ && diagnostic.text == run_->text;
    return;
  }
  flush();
  run_ = std::move(diagnostic);
  run_last_ = run_->line;
  run_count_ = 1;
  run_same_text_ = true;
}

void Teller::flush() {
  if (!run_) return;
  if (run_count_ <= 2) {
    print(*run_, run_->line, 1, true);
    if (run_count_ == 2) print(*second_, second_->line, 1, true);
  } else {
    print(*run_, run_last_, run_count_, run_same_text_);
    collapsed_ = true;
  }
  run_.reset();
  second_.reset();
}

// Prints "script:first[-last]: [warning: ][target: ]text", with the count added when more than one
// line was folded. The same line also goes into the record as a warning or a fault, with its
// reason word.
void Teller::print(const Diagnostic& first, LineNumber last_line, std::uint64_t count, bool same_text) {
  std::string text = script_ + ":" + std::to_string(first.line);
  if (last_line != first.line) text += "-" + std::to_string(last_line);
  text += ": ";
  if (first.severity == Severity::warning) text += "warning: ";
  if (!first.target.empty()) text += first.target + ": ";
  text += first.text;
  if (count > 1)
    text += same_text ? " (" + format_count(count) + " lines)"
                      : " (the first of " + format_count(count) + " lines like it)";
  out_.line(text);
  FaultRecord fault{first.line, last_line, count, first.target, reason_word(first.reason), first.text};
  if (first.severity == Severity::warning)
    out_.record().add_warning(std::move(fault));
  else
    out_.record().add_fault(std::move(fault));
}

}  // namespace hexpoke::hxp
