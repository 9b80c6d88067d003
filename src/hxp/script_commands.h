// hxp check, apply and undo: the two-pass run of hexpoke on hxp's terms. The
// script is validated; then the apply pass is rehearsed on the changes that
// the validate pass found, so that a line that would fail half-way (a byte
// changed twice) is found before anything is written; only then does apply
// write.
#ifndef HEXPOKE_HXP_SCRIPT_COMMANDS_H_
#define HEXPOKE_HXP_SCRIPT_COMMANDS_H_

#include <optional>
#include <string>
#include <string_view>

#include "hxp/diagnostics.h"

namespace hexpoke::hxp {

// The script as the user named it; the exit status.
ExitStatus check_script(std::string_view script, Diagnostics& diagnostics);
ExitStatus apply_script(std::string_view script, Diagnostics& diagnostics);
ExitStatus undo_script(std::string_view script, const std::optional<std::string>& output,
                       Diagnostics& diagnostics);

}  // namespace hexpoke::hxp

#endif  // HEXPOKE_HXP_SCRIPT_COMMANDS_H_
