// The script that reverts another, written before it is applied: every byte
// that the script changes gets one line that expects the value the script
// leaves there and puts back the byte that is there now. Each byte is named
// once, whatever the number of lines that change it, so the order of the
// lines does not matter.
#ifndef HEXPOKE_HXP_UNDO_H_
#define HEXPOKE_HXP_UNDO_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "hxp/change_log.h"
#include "hxp/script_text.h"
#include "hxp/targets.h"
#include "platform/error.h"

namespace hexpoke::hxp {

// Writes the lines of the undo script, once the script has been checked and
// makes no file longer. Targets that the script reaches through its own
// folder (the same folder, whatever the spelling) are named by FILE lines
// alone, so that the undo script works from beside it; the others get the
// PATH they had. A target whose fingerprints the script names gets them
// the other way round.
//
// Nothing when every line is written; else what stopped it: the target (none
// for the change log itself) and why, in words.
struct UndoFault {
  std::optional<std::uint32_t> target;
  std::string what;
};
std::optional<UndoFault> write_undo(const ChangeLog& changes, const TargetTable& targets, std::string_view script_dir,
                                    ScriptText& script);

}  // namespace hexpoke::hxp

#endif  // HEXPOKE_HXP_UNDO_H_
