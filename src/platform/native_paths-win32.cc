// Paths on Windows: the program's form is the native one, in the ANSI code
// page or in UTF-8.
#include "platform/win32.h"

#include "platform/native_paths.h"

namespace hexpoke::platform {

std::string program_path(std::string_view native) { return std::string(native); }

std::string native_path(std::string_view path) { return std::string(path); }

const PathRules& path_rules(NameEncoding encoding) {
  static const PathRules ansi = PathRules::windows(ansi_lead_byte);
  static const PathRules utf8 = PathRules::windows(nullptr);
  return encoding == NameEncoding::utf8 ? utf8 : ansi;
}

std::optional<std::string> path_in(NameEncoding encoding, std::string_view path) {
  if (encoding == NameEncoding::ansi) return std::string(path);
  std::optional<std::wstring> wide = to_wide(path, CP_ACP);
  if (!wide) return std::nullopt;
  return from_wide(*wide, CP_UTF8);
}

bool is_ansi_text(std::string_view text) { return to_wide(text, CP_ACP).has_value(); }

}  // namespace hexpoke::platform
