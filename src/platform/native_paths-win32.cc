// Paths on Windows: the program's form is the native one.
#include "platform/win32.h"

#include "platform/native_paths.h"

namespace hexpoke::platform {

std::string program_path(std::string_view native) { return std::string(native); }

std::string native_path(std::string_view path) { return std::string(path); }

const PathRules& path_rules() {
  static const PathRules rules = PathRules::windows(ansi_lead_byte);
  return rules;
}

}  // namespace hexpoke::platform
