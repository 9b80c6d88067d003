// hxp diff: the patch script that turns one file into another, or every file
// of one folder into the file of the same relative path in another.
#ifndef HEXPOKE_HXP_DIFF_H_
#define HEXPOKE_HXP_DIFF_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hxp/diagnostics.h"
#include "hxp/sink.h"
#include "platform/file.h"
#include "platform/names.h"

namespace hexpoke::hxp {

struct DiffOptions {
  // --exclude: the entries of a folder diff that are left out (exclude.h),
  // each in the encoding of its text.
  std::vector<platform::Name> excludes;
  // The file that the script goes to, when it is one already: never one of
  // the inputs (refused with kTrouble before anything is read), and left out
  // where it stands in one of the folders compared only.
  std::optional<platform::FileId> output;
};

// Writes the script to the sink: a header comment, then for every pair of
// files that differ a FILE line, the comment with both files' fingerprints,
// and the change lines in address order, and at last the end line that
// counts them (script_end.h). A byte inside the original becomes CHANGE
// address old new; the bytes past its end become address lines (new is
// written, nothing compared). Paths are in program form. Files of any size
// are compared; a byte that differs past FFFFFFFF is refused where it is
// met, since no script line can address it.
//
// The folders are walked first, and nothing is read or written before the
// walk has found every pair: a file is known by what it is, not by its path,
// so a file or folder reached by several ways (links, hard links) is
// compared and written once, and a loop of links ends the walk where it
// comes back. What is neither a file nor a folder is left out with a
// warning. Then each pair is read once, in blocks.
//
// Returns an exit status; on kRefused the diagnostics name every file that
// cannot be turned into a script, and nothing has been written to the sink,
// but for a byte past FFFFFFFF, which is found only as the files are read:
// then the sink holds a script without its end line, which check and apply
// refuse as cut short (a destination is never made).
// The inputs are program-form paths, each in the encoding of its name: one
// that the program's encoding cannot hold comes in UTF-8, and then the script
// is made in UTF-8 with the byte-order mark.
ExitStatus write_diff(const platform::Name& original, const platform::Name& modified, const DiffOptions& options,
                      Sink& sink, Diagnostics& diagnostics);

// The same to a destination, which is made only once the walk has found
// that the inputs can become a script: its temporary file is never among
// the files compared.
ExitStatus write_diff(const platform::Name& original, const platform::Name& modified, const DiffOptions& options,
                      Destination& destination, Diagnostics& diagnostics);

}  // namespace hexpoke::hxp

#endif  // HEXPOKE_HXP_DIFF_H_
