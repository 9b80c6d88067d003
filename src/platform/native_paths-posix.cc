// Paths on POSIX: '/' in the system's form, '\' in the program's.
#include <cstdlib>

#include <algorithm>

#include "platform/native_paths.h"
#include "platform/posix.h"

namespace hexpoke::platform {

std::string program_path(std::string_view native) {
  std::string path(native);
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

std::string native_path(std::string_view path) {
  std::string native(path);
  std::replace(native.begin(), native.end(), '\\', '/');
  return native;
}

Result<std::string> resolved_path(std::string_view path) {
  char* resolved = realpath(NativePath(path).c_str(), nullptr);
  if (!resolved) return last_system_error();
  std::string full(resolved);
  std::free(resolved);
  return full;
}

const PathRules& path_rules() {
  static const PathRules rules = PathRules::posix();
  return rules;
}

}  // namespace hexpoke::platform
