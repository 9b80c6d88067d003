// What a command found and did, kept as it goes for the JSON object that
// --json writes on standard output (the schema is in hxp(1), JSON OUTPUT):
// the outcome as a word, whether anything on the disk changed, every file
// with the state it was found in and what was done to it, and the faulty
// lines with their reasons. The messages on standard error stay as they
// are; the record is filled beside them, through the diagnostics.
#ifndef HEXPOKE_HXP_RECORD_H_
#define HEXPOKE_HXP_RECORD_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/names.h"

namespace hexpoke::hxp {

// The version of the JSON object's form: raised when a member changes its
// meaning or goes; members may be added within a version.
inline constexpr std::uint64_t kJsonVersion = 1;

// The outcome of a command, as the "status" member says it.
namespace status_word {
inline constexpr std::string_view applied = "applied";
inline constexpr std::string_view already_applied = "already-applied";
inline constexpr std::string_view would_apply = "would-apply";
inline constexpr std::string_view nothing_to_change = "nothing-to-change";
inline constexpr std::string_view refused = "refused";
inline constexpr std::string_view partly_applied = "partly-applied";
inline constexpr std::string_view incomplete = "incomplete";
inline constexpr std::string_view busy = "busy";
inline constexpr std::string_view recover_first = "recover-first";
inline constexpr std::string_view rolled_back = "rolled-back";
inline constexpr std::string_view recovered = "recovered";
inline constexpr std::string_view nothing_to_recover = "nothing-to-recover";
inline constexpr std::string_view discarded = "discarded";
inline constexpr std::string_view written = "written";
inline constexpr std::string_view usage = "usage-error";
inline constexpr std::string_view error = "error";
}  // namespace status_word

// The state a file was found in.
namespace file_state {
inline constexpr std::string_view original = "original";  // the original, or holds every old value the script names
inline constexpr std::string_view modified = "modified";  // the modified version, or (recover) what the apply left
inline constexpr std::string_view other = "other";        // neither
inline constexpr std::string_view missing = "missing";    // not there
}  // namespace file_state

// What was done to a file.
namespace file_action {
inline constexpr std::string_view none = "none";
inline constexpr std::string_view would_write = "would-write";  // check: an apply would write it
inline constexpr std::string_view written = "written";
inline constexpr std::string_view put_back = "put-back";  // recover, or an apply rolled back
}  // namespace file_action

struct FileRecord {
  std::string path;  // as the messages show it, in the encoding of the script's names
  std::string_view state;
  std::string_view action;
  std::optional<std::uint64_t> bytes_changed;
  std::optional<std::uint64_t> bytes_added;
};

// A faulty line, or a run of lines with the same fault on the same file.
struct FaultRecord {
  std::uint64_t line = 0;
  std::uint64_t last_line = 0;
  std::uint64_t lines = 1;
  std::string path;            // empty for a line without a target
  std::string_view reason;     // a word: reason_word() in findings.h
  std::string message;
};

class Record {
 public:
  // The first word set stands: the place that decides the outcome sets it,
  // and what is said after (the summary of a command) does not undo it.
  void set_status(std::string_view word) {
    if (status_.empty()) status_ = word;
  }
  const std::string& status() const { return status_; }
  void set_changed(bool changed) { changed_ = changed; }
  bool changed() const { return changed_; }

  void add_file(FileRecord file) { files_.push_back(std::move(file)); }
  void add_fault(FaultRecord fault) { faults_.push_back(std::move(fault)); }
  void add_warning(FaultRecord warning) { warnings_.push_back(std::move(warning)); }
  void add_message(std::string_view text) { messages_.emplace_back(text); }
  const std::vector<FaultRecord>& faults() const { return faults_; }
  // Whether every fault recorded is one that a later run may not meet: a
  // file that another run or program holds, and anything found in such a
  // file. False without faults.
  bool only_busy_faults() const;

  void set_script(std::string script) { script_ = std::move(script); }
  void set_journal(std::string journal) { journal_ = std::move(journal); }
  void set_directory(std::string directory) { directory_ = std::move(directory); }
  void set_output(std::string output) { output_ = std::move(output); }

  // The JSON object, on one line. encoding: that of the names in the
  // paths and messages, which the object gives as UTF-8.
  std::string json(std::string_view command, int exit_status, platform::NameEncoding encoding) const;

 private:
  std::string status_;
  bool changed_ = false;
  std::vector<FileRecord> files_;
  std::vector<FaultRecord> faults_;
  std::vector<FaultRecord> warnings_;
  std::vector<std::string> messages_;
  std::string script_, journal_, directory_, output_;
};

}  // namespace hexpoke::hxp

#endif  // HEXPOKE_HXP_RECORD_H_
