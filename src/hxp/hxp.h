// The hxp program: reads its command line, runs one subcommand and returns
// the exit status.
#ifndef HEXPOKE_HXP_HXP_H_
#define HEXPOKE_HXP_HXP_H_

#include <span>

#include "hxp/diagnostics.h"
#include "platform/process.h"

namespace hexpoke::hxp {

// Runs hxp with the arguments after the program's name. An argument that is
// not exact (platform/process.h) is refused before anything else, as a usage
// error.
int run_hxp(std::span<const platform::Argument> arguments, Diagnostics& diagnostics);

}  // namespace hexpoke::hxp

#endif  // HEXPOKE_HXP_HXP_H_
