// The direct patch of modes 2 and 3: one byte of one file, straight from the
// command line, reported as exactly one message.
#ifndef HEXPOKE_DIRECT_DIRECT_H_
#define HEXPOKE_DIRECT_DIRECT_H_

#include <span>
#include <string_view>

#include "patch/core.h"
#include "report/message.h"

namespace hexpoke {

// The fields of the direct line, each kept whole: the working directory (the
// process's own; empty when the platform could not report it), the file, the
// address, then the old and the new value (check_old on) or the new value
// alone (check_old off). An empty or missing field counts as absent. A
// relative file is opened relative to the process's working directory; the
// directory's field only tells whether the path they compose fits.
using DirectLine = std::span<const std::string_view>;

// Runs the checks in their fixed order, writes the byte and shows the one
// message of the run; returns its code. The composed path is left in the
// context's target_dir; its check_old says whether an old value is given.
MessageCode direct_patch(Core& core, DirectLine line);

}  // namespace hexpoke

#endif  // HEXPOKE_DIRECT_DIRECT_H_
