// Putting a file back as a journal holds it, and telling first whether it
// may be: a file is judged by what it holds, never by its device and inode
// numbers alone (an inode is reused after a delete, a disk mounted again
// after a reboot may get another device number). A file the apply wrote
// holds, at every journalled byte, its old or its new value, and has its
// old or its new size; with the journalled bytes put back it is the
// original the script's fingerprint names, where it names one. Anything
// else has been changed since, and is not written over unless forced.
#ifndef HEXPOKE_HXP_APPLY_RESTORE_H_
#define HEXPOKE_HXP_APPLY_RESTORE_H_

#include <algorithm>
#include <cstdint>
#include <string>

#include "hxp/apply/journal_reader.h"
#include "platform/error.h"
#include "platform/file.h"

namespace hexpoke::hxp {

// What a file holds, measured against its journal record.
struct FileMeasure {
  std::uint64_t size = 0;
  std::uint64_t at_old = 0;    // journalled bytes that hold their old value, where it differs from the new one
  std::uint64_t at_new = 0;    // ... their new value, where it differs from the old one
  std::uint64_t at_other = 0;  // ... neither
  std::uint32_t first_other = 0;  // the address of the first of those

  bool untouched(const JournalTarget& target) const {
    return size == target.size_before && at_new == 0 && at_other == 0;
  }
  // Every journalled byte old or new, the size the old one, the new one or
  // one in between (a write that grows the file, cut short): what an apply
  // or a roll-back cut short leaves.
  bool as_left(const JournalTarget& target) const {
    return at_other == 0 && size >= std::min(target.size_before, target.size_after) &&
           size <= std::max(target.size_before, target.size_after);
  }
};

platform::Result<FileMeasure> measure(const platform::File& file, const platform::File& journal,
                                      const JournalTarget& target);

// Whether the file, with its journalled bytes put back and cut to its old
// size, is the original that the target's fingerprint names (true without
// a fingerprint). Nothing is written.
platform::Result<bool> restores_to_original(const platform::File& file, const platform::File& journal,
                                            const JournalTarget& target);

// Puts the file back: every journalled byte that holds its new value gets
// its old one (forced: every byte that does not hold its old value), and
// the file gets its old size back when it is longer, but no longer than the
// apply left it, size_left (forced: whatever its size), then it is flushed:
// bytes that another program appended are not cut off. Nothing is written to a file
// that holds its old bytes already.
platform::SystemError restore(platform::File& file, const platform::File& journal, const JournalTarget& target,
                              std::uint64_t size_left, bool forced);

// What a measure says, for messages: "3 bytes hold neither value (the first
// at 0000001F); 1,200 bytes long, neither 1,000 nor 1,100".
std::string describe_change(const FileMeasure& measure, const JournalTarget& target);

}  // namespace hexpoke::hxp

#endif  // HEXPOKE_HXP_APPLY_RESTORE_H_
