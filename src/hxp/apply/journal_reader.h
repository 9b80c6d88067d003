// Reads a journal back: what stands at its name, whether it is a whole
// journal of this version of hxp, and the old and new bytes of each target.
// Nothing here changes the journal or a file; recover and the roll-back of
// an apply decide what to do with what is found.
#ifndef HEXPOKE_HXP_APPLY_JOURNAL_READER_H_
#define HEXPOKE_HXP_APPLY_JOURNAL_READER_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "patch/fingerprint.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/names.h"

namespace hexpoke::hxp {

// The journal of a script as the user named it ("-" for standard input), in
// program form: beside the script, "fix.hxp-journal"; "hxp-stdin-journal" in
// the current folder for standard input. It is in the encoding of the
// script's name.
platform::Name journal_path(const platform::Name& script);

// One target of a journal.
struct JournalTarget {
  std::uint32_t index = 0;
  platform::NameEncoding encoding = platform::NameEncoding::ansi;  // of both paths
  std::uint64_t size_before = 0;
  std::uint64_t size_after = 0;
  platform::FileId id;
  std::optional<Fingerprint> original;  // where the script names one
  std::string path;       // as the script named it (program form)
  std::string full_path;  // program form; empty when apply could not have it
  std::string place;      // below the script's folder (program form); empty when it lies outside it
  // Where its runs of bytes lie in the journal.
  std::uint64_t runs_begin = 0;
  std::uint64_t runs_end = 0;
};

// What stands at a journal's name.
enum class JournalState {
  absent,         // nothing
  dangling_link,  // a link that leads nowhere
  running,        // a whole or unfinished journal whose apply (or recover) holds its lock: it lives
  whole,          // a whole journal of this version, nobody's lock on it
  damaged,        // a journal of hxp that is not whole: cut, or changed since
  other_version,  // a journal of another version of hxp
  foreign,        // not a journal of hxp (an empty file included)
  unreadable,     // it cannot be opened or read
};

struct Journal {
  JournalState state = JournalState::absent;
  std::string why;  // damaged, other_version, unreadable, foreign: in words
  // whole: open, and locked when inspect_journal was asked to keep it.
  platform::File file;
  std::vector<JournalTarget> targets;
  Fingerprint script;  // the script it belongs to
};

// Looks at what stands at the path. keep_lock: the journal stays open and
// locked (recover holds it while it works); otherwise the lock is only
// tested, and released.
Journal inspect_journal(const platform::Name& path, bool keep_lock);

// Reads a whole journal's targets from an open journal (the one an apply
// has just written, to roll back from it): nothing, or why it cannot be.
std::optional<std::string> read_journal_targets(const platform::File& file, std::vector<JournalTarget>& targets);

// The journal's words for a state, for messages: "is damaged (...)".
std::string describe(const Journal& journal);

// One run of a target: the old bytes and the new ones, of the same length.
struct JournalRun {
  std::uint32_t address = 0;
  std::string_view old_bytes;
  std::string_view new_bytes;
};

// Hands every run of the target to the callback, in address order. A
// journal that cannot be read comes back as the failure.
platform::SystemError read_runs(const platform::File& journal, const JournalTarget& target,
                                const std::function<void(const JournalRun&)>& on_run);

}  // namespace hexpoke::hxp

#endif  // HEXPOKE_HXP_APPLY_JOURNAL_READER_H_
