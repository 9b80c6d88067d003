// The patch context: where the next change goes and whether old values are
// compared. It lives for the whole run; the modes seed it, script lines change
// it, and the two passes of a script start from the same values.
#ifndef HEXPOKE_PATCH_CONTEXT_H_
#define HEXPOKE_PATCH_CONTEXT_H_

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/paths.h"

namespace hexpoke {

// The longest text the program handles: a script line, a field, a path.
inline constexpr std::size_t kMaxTextLength = 511;
static_assert(kMaxTextLength == platform::kMaxPathLength, "a path is one of the program's texts");

struct PatchContext {
  std::string script_dir;   // the directory part of the script's path (mode 1)
  std::string target_dir;   // the target's directory; in direct mode the whole path
  std::string target_name;  // the target's file name, relative to target_dir
  bool check_old = true;    // compare stated old values with the file
};

extern PatchContext patch_context;

// A target path: a directory, one backslash and a file name, joined without
// any normalisation. It never holds more than kMaxTextLength characters.
class TargetPath {
 public:
  // False, and the path left empty, when the result would be too long.
  bool compose(std::string_view directory, std::string_view name);
  // Takes a path that needs no directory; false when it is too long.
  bool assign(std::string_view path);
  std::string_view view() const { return {text_.data(), size_}; }

 private:
  std::array<char, kMaxTextLength> text_;
  std::size_t size_ = 0;
};

}  // namespace hexpoke

#endif  // HEXPOKE_PATCH_CONTEXT_H_
