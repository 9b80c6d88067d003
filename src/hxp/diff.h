// hxp diff: the patch script that turns one file into another, or every file
// of one folder into the file of the same relative path in another.
#ifndef HEXPOKE_HXP_DIFF_H_
#define HEXPOKE_HXP_DIFF_H_

#include <string>
#include <string_view>

#include "hxp/diagnostics.h"
#include "hxp/sink.h"

namespace hexpoke::hxp {

// Writes the script to the sink: a header comment, then for every pair of
// files that differ a FILE line and its change lines in address order. A byte
// inside the original becomes CHANGE address old new; the bytes past its end
// become address lines (new is written, nothing compared). Paths are in
// program form. Returns an exit status; on kRefused the diagnostics name every
// file that cannot be turned into a script, and nothing has been written to
// the sink.
ExitStatus write_diff(std::string_view original, std::string_view modified, Sink& sink,
                      Diagnostics& diagnostics);

}  // namespace hexpoke::hxp

#endif  // HEXPOKE_HXP_DIFF_H_
