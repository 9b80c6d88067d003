// The journal of hxp apply: before the first byte of any target is written,
// it holds every target's size and every byte that apply will overwrite, and
// it is on the disk. A write that fails, a result that is not what it
// should be, or an apply that is cut short (killed, a power cut) is undone
// from it: every file gets back its bytes and its size, and the journal is
// removed once they are on the disk again.
//
// It lies beside the script, named after it with "-journal" at the end
// (fix.hxp-journal); for a script read from standard input, in the current
// folder as "hxp-stdin-journal". While it exists, that script is not
// checked or applied again: hxp recover puts the files back first.
//
// The order of the flushes is what makes it safe:
//   1. the journal is written whole, then flushed, and so is its folder;
//   2. only then are the targets written, and each is flushed;
//   3. only then is the journal removed.
// Cut short before 1 ends, no target has been touched, and a journal without
// its closing record says so. Cut short between 1 and 3, the journal is
// whole, and recovering from it gives every file as it was. After 3, every
// file is as the script makes it.
#ifndef HEXPOKE_HXP_JOURNAL_H_
#define HEXPOKE_HXP_JOURNAL_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "hxp/diagnostics.h"
#include "hxp/targets.h"
#include "hxp/verify.h"
#include "platform/error.h"
#include "platform/file.h"

namespace hexpoke::hxp {

// The journal of a script as the user named it ("-" for standard input), in
// program form.
std::string journal_path(std::string_view script);

// Writes the journal as the check of the files reads the old bytes.
class JournalWriter : public ByteVisitor {
 public:
  // Creates the journal file; refused (ErrorKind::exists) when there is one.
  explicit JournalWriter(std::string path);
  bool is_open() const { return file_.is_open(); }
  const platform::SystemError& open_error() const { return file_.open_error(); }

  void begin_target(std::uint32_t index, const Target& target) override;
  void byte(std::uint32_t target, std::uint32_t address, std::optional<std::uint8_t> original,
            std::uint8_t final_value) override;

  // Ends the journal and puts it on the disk, its folder too.
  platform::SystemError commit();
  // Closes the journal, which stays.
  void close() {
    if (file_.is_open()) file_.close();
  }
  // Closes the journal and removes it, for good.
  platform::SystemError remove();
  const std::string& path() const { return path_; }
  const platform::SystemError& error() const { return error_; }

 private:
  void put(const void* bytes, std::size_t size);
  template <typename Number>
  void put_number(Number value) {
    unsigned char bytes[sizeof(Number)];
    for (std::size_t i = 0; i < sizeof(Number); ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    put(bytes, sizeof bytes);
  }
  void end_run();
  void flush();

  std::string path_;
  platform::File file_;
  std::string held_;
  std::uint64_t written_ = 0;
  std::uint64_t records_ = 0;
  Hasher hasher_;  // of everything written, for the end record
  // The run of old bytes being gathered.
  std::uint32_t run_target_ = 0;
  std::uint32_t run_start_ = 0;
  std::string run_;
  platform::SystemError error_;
};

// How putting the files back went.
enum class RecoveryEnd {
  nothing,      // no journal
  unfinished,   // a journal without its end: no target was touched; it is removed
  recovered,    // every file is back as it was, and the journal is removed
  failed,       // a file could not be put back: the journal stays
};

// Puts back every file the journal names, bytes and sizes, flushes them and
// removes the journal. Every file that could not be put back is told to the
// diagnostics, with why.
RecoveryEnd recover_from_journal(std::string_view journal, Diagnostics& diagnostics);

}  // namespace hexpoke::hxp

#endif  // HEXPOKE_HXP_JOURNAL_H_
