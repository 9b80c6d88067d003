// The hxp program: reads its command line, runs one subcommand and returns
// the exit status.
#ifndef HEXPOKE_HXP_HXP_H_
#define HEXPOKE_HXP_HXP_H_

#include <span>
#include <string_view>

#include "hxp/diagnostics.h"

namespace hexpoke::hxp {

int run_hxp(std::span<const std::string_view> arguments, Diagnostics& diagnostics);

}  // namespace hexpoke::hxp

#endif  // HEXPOKE_HXP_HXP_H_
