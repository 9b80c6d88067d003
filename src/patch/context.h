// The patch context: where the next change goes and whether old values are
// compared. It lives for the whole run; the modes seed it, script lines change
// it, and the two passes of a script start from the same values.
#ifndef HEXPOKE_PATCH_CONTEXT_H_
#define HEXPOKE_PATCH_CONTEXT_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/paths.h"

namespace hexpoke {

// The longest text the program handles: a script line, a field, a path.
inline constexpr std::size_t kMaxTextLength = 511;
static_assert(kMaxTextLength == platform::kMaxPathLength, "a path is one of the program's texts");

// How the PATH and FILE values of a script become the directory and the name
// of its targets.
enum class ScriptNames {
  // As they stand: the target paths are in the encoding the script writes
  // its names in.
  as_written,
  // Re-expressed in UTF-8 from the program's encoding: a script without the
  // byte-order mark in a folder that only UTF-8 can name (on Windows, one
  // that the ANSI code page cannot hold), whose paths are UTF-8.
  in_utf8,
};

struct PatchContext {
  std::string script_dir;   // the directory part of the script's path (mode 1)
  std::string target_dir;   // the target's directory; in direct mode the whole path
  std::string target_name;  // the target's file name, relative to target_dir
  bool check_old = true;    // compare stated old values with the file
  ScriptNames names = ScriptNames::as_written;
};

extern PatchContext patch_context;

// The path of a change's target (platform/paths.h).
using platform::TargetPath;

}  // namespace hexpoke

#endif  // HEXPOKE_PATCH_CONTEXT_H_
