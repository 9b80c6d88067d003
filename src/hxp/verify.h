// The check of the files: every target is read once, in address order,
// however the script's lines are ordered. For every byte the script changes,
// the lines that change it are played in line order as hexpoke's two passes
// would play them (change_log.h: ByteRehearsal): an old value that differs
// from the file, a line that would fail once an earlier one is applied, and a
// byte changed again are verdicts, sorted by line for the diagnostics. A
// target whose script names its fingerprints is read whole and hashed, and
// what the lines would make of it is hashed too, so that a file that is not
// the original, one that is patched already, and lines that would not make
// the modified version are all refused before anything is written. Whether
// each target can be opened for writing is tried as well.
#ifndef HEXPOKE_HXP_VERIFY_H_
#define HEXPOKE_HXP_VERIFY_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hxp/change_log.h"
#include "hxp/findings.h"
#include "patch/fingerprint.h"
#include "hxp/progress.h"
#include "hxp/targets.h"
#include "platform/error.h"
#include "platform/file.h"

namespace hexpoke::hxp {

// Hears about every byte the script changes, in the order of the sweep: by
// target, then by address.
class ByteVisitor {
 public:
  virtual ~ByteVisitor() = default;
  virtual void begin_target(std::uint32_t, const Target&) {}
  // original: the byte as the file holds it, nothing past its end.
  virtual void byte(std::uint32_t target, std::uint32_t address, std::optional<std::uint8_t> original,
                    std::uint8_t final_value) = 0;
  // count adjacent bytes inside the file at once: originals[i] is the byte
  // at address + i as the file holds it, pairs[2 * i + 1] its final value.
  virtual void bytes(std::uint32_t target, std::uint32_t address, const std::uint8_t* originals,
                     const std::uint8_t* pairs, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
      byte(target, static_cast<std::uint32_t>(address + i), originals[i], pairs[2 * i + 1]);
  }
  virtual void end_target(std::uint32_t, const Target&) {}
};

// The bytes of one open file, asked for in increasing address order: read a
// block at a time, only where bytes are asked for, or every block when the
// file is to be hashed. When it is, the bytes the script leaves in the file
// are hashed too (set_final), so that the result's fingerprint is known
// before anything is written.
// The memory a cursor reads into, kept from one file to the next: a block
// of a megabyte allocated afresh for every file is mapped and faulted in
// anew each time, which costs more than reading it.
struct ContentBuffers {
  std::vector<char> block;
  std::vector<char> result;
};

class ContentCursor {
 public:
  ContentCursor(const platform::File& file, std::uint64_t size, bool hash, ContentBuffers& buffers);

  platform::Result<std::optional<std::uint8_t>> original(std::uint32_t address);
  // The file's bytes from the address to the end of the block that holds
  // it, read; none when the address lies past the file's end.
  platform::Result<std::span<const std::uint8_t>> originals_from(std::uint32_t address);
  // Where the final values of the bytes from that address on go, after
  // originals_from() of it; nothing when the file is not hashed.
  std::uint8_t* finals_from(std::uint32_t address);
  // The byte at the address once the script is applied; addresses in
  // increasing order, after original() of the same address.
  void set_final(std::uint32_t address, std::uint8_t value);
  // Reads (and hashes) what is left of the file.
  platform::SystemError finish();

  Fingerprint original_fingerprint() const { return original_hash_.finish(); }
  // Nothing when a byte's final value came after its block was hashed.
  std::optional<Fingerprint> result_fingerprint() const {
    return lost_track_ ? std::nullopt : std::optional<Fingerprint>(result_hash_.finish());
  }

 private:
  platform::SystemError move_to(std::uint64_t start);
  platform::SystemError load(std::uint64_t start);
  void complete_block();
  void feed_result_to(std::uint64_t end);

  const platform::File& file_;
  std::uint64_t size_;
  bool hash_;
  std::size_t block_size_;
  std::optional<std::uint64_t> block_start_;
  std::size_t block_length_ = 0;  // the file's bytes in the block
  std::vector<char>& block_;
  std::vector<char>& result_;  // the block as the script leaves it, once a byte of it is set
  bool result_set_ = false;
  bool lost_track_ = false;
  std::uint64_t result_fed_ = 0;  // the result is hashed up to here
  Hasher original_hash_;
  Hasher result_hash_;
};

class Verifier {
 public:
  Verifier(TargetTable& targets, VerdictLog& verdicts) : targets_(targets), verdicts_(verdicts) {}

  // writable: also make sure that every target can be opened for writing.
  // visitor: hears about every byte changed, or nothing.
  // A failure to read a target or a scratch file comes back, and so does a
  // target that is no longer the file the gather pass found (then
  // trouble_target() names it).
  // Each change is counted on the progress.
  platform::SystemError run(const ChangeLog& changes, bool writable, ByteVisitor* visitor, Progress& progress);

  std::optional<std::uint32_t> trouble_target() const { return trouble_; }
  // What happened to that target, in words.
  const std::string& trouble_text() const { return trouble_text_; }

 private:
  struct Byte;
  platform::SystemError sweep_target(std::uint32_t index, ChangeLog::Reader& reader, ChangeSpan& span, bool& more,
                                     bool writable, ByteVisitor* visitor, Progress& progress);
  // Plays one line of the byte; a line that would not apply is a verdict.
  void play(Byte& byte, const Change& change, Target& target);
  // The byte once its lines are played: its final value, if any, is set.
  void close(const Byte& byte, std::uint32_t index, Target& target, ContentCursor& cursor, ByteVisitor* visitor);
  // Changes of a span, from its change at, each the only one of its byte,
  // all inside the file and in one block of the cursor, whose bytes are
  // originals.
  void sweep_alone(const ChangeSpan& span, std::uint32_t at, std::size_t count, const std::uint8_t* originals,
                   Target& target, ContentCursor& cursor, ByteVisitor* visitor);
  void judge_fingerprints(std::uint32_t index, const ContentCursor& cursor);
  void add(const Verdict& verdict);

  TargetTable& targets_;
  VerdictLog& verdicts_;
  ContentBuffers buffers_;
  std::optional<std::uint32_t> trouble_;
  std::string trouble_text_;
  platform::SystemError error_;
};

}  // namespace hexpoke::hxp

#endif  // HEXPOKE_HXP_VERIFY_H_
