// The script that reverts another: every byte that the script changes gets
// one line that expects the value the script leaves there and puts back the
// byte that was there before.
#ifndef HEXPOKE_HXP_UNDO_H_
#define HEXPOKE_HXP_UNDO_H_

#include <string_view>
#include <vector>

#include "hxp/change_log.h"
#include "hxp/script_text.h"

namespace hexpoke::hxp {

// A byte the script changes, and what it holds before.
struct UndoneByte {
  ChangedByte byte;
  std::uint8_t original = 0;
};

// Writes the lines of the undo script, for bytes sorted by file and address.
// Files that the script reaches through its own directory are named by FILE
// lines alone, so that the undo script works from beside it; the others get
// the PATH they had. Each byte is named once, whatever the number of lines
// that changed it, so the order of the lines does not matter.
void write_undo(const std::vector<ChangedFile>& files, const std::vector<UndoneByte>& bytes,
                std::string_view script_dir, ScriptText& script);

}  // namespace hexpoke::hxp

#endif  // HEXPOKE_HXP_UNDO_H_
