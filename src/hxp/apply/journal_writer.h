// Writes the journal of an apply while the check of the files reads their
// old bytes (it is the check's ByteVisitor). The journal is made under no
// name in the script's folder, readable by its owner alone, and locked for
// as long as the apply lives; commit() flushes it and only then gives it its
// name, and flushes the folder. So a file at the journal's name is always a
// whole journal, or not one of hxp's: an apply cut short before the commit
// leaves nothing behind.
#ifndef HEXPOKE_HXP_APPLY_JOURNAL_WRITER_H_
#define HEXPOKE_HXP_APPLY_JOURNAL_WRITER_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "patch/fingerprint.h"
#include "hxp/targets.h"
#include "hxp/verify.h"
#include "platform/error.h"
#include "platform/file.h"

namespace hexpoke::hxp {

class JournalWriter : public ByteVisitor {
 public:
  // Makes the unnamed file beside the path (the journal's name, program
  // form, in the encoding of the script's name).
  explicit JournalWriter(platform::Name path);
  bool is_open() const { return file_.is_open(); }
  const platform::SystemError& open_error() const { return open_error_; }

  void begin_target(std::uint32_t index, const Target& target) override;
  void byte(std::uint32_t target, std::uint32_t address, std::optional<std::uint8_t> original,
            std::uint8_t final_value) override;
  void bytes(std::uint32_t target, std::uint32_t address, const std::uint8_t* originals, const std::uint8_t* pairs,
             std::size_t count) override;
  void end_target(std::uint32_t index, const Target& target) override;

  // The script the journal belongs to, before commit().
  void set_script(const Fingerprint& script) { script_ = script; }

  // Ends the journal, puts it on the disk, gives it its name and puts that
  // on the disk too. A journal of that name that has appeared meanwhile is
  // never replaced: ErrorKind::exists.
  platform::SystemError commit();
  // Whether commit() gave the journal its name.
  bool committed() const { return committed_; }
  // Removes the journal's name and puts that on the disk; the file stays
  // open, and locked, until the writer goes.
  platform::SystemError remove();

  const std::string& path() const { return path_.text; }
  // The journal itself, to read it back (a roll-back).
  const platform::File& file() const { return file_; }
  // The table's index of each target the journal holds, in its order.
  const std::vector<std::uint32_t>& targets() const { return targets_; }

 private:
  void put(const void* bytes, std::size_t size);
  template <typename Number>
  void put_number(Number value) {
    unsigned char bytes[sizeof(Number)];
    for (std::size_t i = 0; i < sizeof(Number); ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    put(bytes, sizeof bytes);
  }
  void put_text(const std::string& text);
  void end_run();
  // The run of old and new bytes that the byte at the address joins: the
  // current one, or a new one when it cannot hold it.
  void continue_run_at(std::uint32_t address);
  void flush();

  // Where the target lies below the script's folder, the folder of the
  // journal; empty when it lies outside it, or that cannot be told.
  std::string place_of(const Target& target);

  platform::Name path_;
  std::optional<Fingerprint> script_;
  std::optional<std::string> roots_[2];  // the script's folder, resolved, in each encoding of names
  platform::File file_;
  platform::SystemError open_error_;
  bool committed_ = false;
  std::string held_;
  std::uint64_t written_ = 0;
  std::uint64_t records_ = 0;
  std::uint32_t journalled_ = 0;  // targets recorded so far
  std::vector<std::uint32_t> targets_;
  Hasher hasher_;  // of everything written, for the end record
  // The run being gathered: its old bytes and its new ones.
  std::uint32_t run_target_ = 0;
  std::uint32_t run_start_ = 0;
  std::string run_old_;
  std::string run_new_;
  platform::SystemError error_;
};

}  // namespace hexpoke::hxp

#endif  // HEXPOKE_HXP_APPLY_JOURNAL_WRITER_H_
