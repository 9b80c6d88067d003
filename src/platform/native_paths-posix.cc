// Paths on POSIX: '/' in the system's form, '\' in the program's. Names are
// bytes, whatever encoding a script holds them in.
#include <algorithm>

#include "platform/native_paths.h"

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

const PathRules& path_rules(NameEncoding) {
  static const PathRules rules = PathRules::posix();
  return rules;
}

std::optional<std::string> path_in(NameEncoding, std::string_view path) { return std::string(path); }

bool is_ansi_text(std::string_view) { return true; }

}  // namespace hexpoke::platform
