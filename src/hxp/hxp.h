// The hxp program: reads its command line, runs one subcommand and returns
// the exit status.
#ifndef HEXPOKE_HXP_HXP_H_
#define HEXPOKE_HXP_HXP_H_

#include <span>

#include "hxp/diagnostics.h"
#include "platform/process.h"

namespace hexpoke::hxp {

// Runs hxp with the arguments after the program's name. The script of check,
// apply, undo and recover is taken by its own name, in UTF-8 where the
// program's encoding cannot hold it (platform::Argument::name); any other
// argument that is not exact (platform/process.h) is refused before anything
// else, as a usage error.
int run_hxp(std::span<const platform::Argument> arguments, Diagnostics& diagnostics);

}  // namespace hexpoke::hxp

#endif  // HEXPOKE_HXP_HXP_H_
