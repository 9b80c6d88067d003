// The writes of hxp apply, once the script has been checked whole and its
// journal is on the disk: every target is written through the handle the
// check judged, a page at a time in address order, each stretch of changed
// bytes with one write and read back, and flushed before the next target
// is begun.
#ifndef HEXPOKE_HXP_APPLY_WRITE_H_
#define HEXPOKE_HXP_APPLY_WRITE_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "hxp/change_log.h"
#include "hxp/progress.h"
#include "hxp/targets.h"
#include "platform/error.h"

namespace hexpoke::hxp {

struct WriteFailure {
  WriteFailure(std::uint32_t failed, std::string words, bool stopped = false)
      : target(failed), what(std::move(words)), interrupted(stopped) {}

  std::uint32_t target = 0;
  std::string what;          // what went wrong, in words
  bool interrupted = false;  // stopped on request, nothing went wrong
  bool changed_since = false;  // another program changed the file after the check: it was not written
  // The size the failed target was left at by the apply's own writes.
  std::optional<std::uint64_t> size_left;
};

// Whether the target is still as the check read it, and its path still
// leads to it: another program may have written it, or put another file in
// its place, since. Nothing when it is.
std::optional<WriteFailure> changed_since_checked(std::uint32_t index, const TargetTable& targets);

class PagesOfChanges;
// Writes one page's changes: each stretch of adjacent changed bytes in one
// write, and no byte between them: a byte that the script leaves alone is
// never read and written back, which would undo a write that another
// program made in between.
platform::SystemError write_page(platform::File& file, const PagesOfChanges& page, std::vector<char>& buffer);

// Writes the last value of every changed byte (the check has made sure that
// every change applies, so the last line of a byte is the one that counts),
// and reads each stretch back once it is written: a file system that takes
// a write and does not keep it is a failed write. Before a target is
// written, it must be as the check left it, and its path must still lead to
// it. begun: the targets whose writing has begun, in order. stop: asked
// between pages; when it says so, the writing ends there. Each change
// written is counted on the progress.
std::optional<WriteFailure> write_changes(const ChangeLog& changes, TargetTable& targets,
                                          const std::function<bool()>& stop, Progress& progress,
                                          std::vector<std::uint32_t>& begun);

// Whether every target written has the size the script gives it, once all
// are written. The rest of a file is not read again: the check hashed it
// whole where the script names a fingerprint, together with what the lines
// make of it, and the target was found unchanged since the check right
// before it was written, under its lock.
std::optional<WriteFailure> check_written(const TargetTable& targets, const std::vector<std::uint32_t>& written);

}  // namespace hexpoke::hxp

#endif  // HEXPOKE_HXP_APPLY_WRITE_H_
