// Paths on Windows: the program's form is the native one, in the ANSI code
// page or in UTF-8.
#include "platform/win32.h"

#include <string>

#include "platform/native_paths.h"

namespace hexpoke::platform {

// The separators already suit the system, so nothing is changed either way.
std::string program_path(std::string_view native) { return std::string(native); }

std::string native_path(std::string_view path) { return std::string(path); }

Result<std::string> resolved_path(std::string_view path, NameEncoding encoding) {
  // Opened for no access at all, with backup semantics so that a directory
  // opens too; the system then gives the final path of the handle.
  HANDLE handle = CreateFileW(WidePath(path, encoding).c_str(), 0,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  // A path that names nothing, or cannot be opened, fails here with the system's error.
  if (handle == INVALID_HANDLE_VALUE) return last_system_error();
  Result<std::string> full = final_path_of(handle, encoding);
  // The handle is closed whether or not its final path could be had.
  CloseHandle(handle);
  return full;
}

const PathRules& path_rules(NameEncoding encoding) {
  static const PathRules ansi = PathRules::windows(ansi_lead_byte);
  static const PathRules utf8 = PathRules::windows(nullptr);
  // Any encoding but UTF-8 gets the rules that know the ANSI code page's double-byte characters.
  return encoding == NameEncoding::utf8 ? utf8 : ansi;
}

std::optional<std::string> path_in(NameEncoding encoding, std::string_view path) {
  // The path is taken as ANSI text; any other target gets it converted through wide characters
  // into UTF-8, and text that is not valid ANSI gives nothing.
  if (encoding == NameEncoding::ansi) return std::string(path);
  std::optional<std::wstring> wide = to_wide(path, CP_ACP);
  if (!wide) return std::nullopt;
  return from_wide(*wide, CP_UTF8);
}

std::optional<std::string> path_in(NameEncoding encoding, const Name& path) {
  // A name already in the encoding asked for is returned untouched; otherwise it goes through wide
  // characters from its own code page to the target's.
  if (path.encoding == encoding) return path.text;
  std::optional<std::wstring> wide = to_wide(path.text, code_page_of(path.encoding));
  if (!wide) return std::nullopt;
  return from_wide(*wide, code_page_of(encoding));
}

std::string value_in_utf8(std::string_view value) {
  std::optional<std::string> utf8 = path_in(NameEncoding::utf8, value);
  // When conversion fails, the byte FF is put before the value: it never occurs in valid UTF-8, so
  // the result names no file.
  return utf8 ? *utf8 : "\xFF" + std::string(value);
}

bool is_ansi_text(std::string_view text) { return to_wide(text, CP_ACP).has_value(); }

bool program_encoding_reads_utf8() { return is_utf8_code_page(CP_ACP); }

std::string program_encoding_name() { return "code page " + std::to_string(GetACP()); }

std::string shown_in_program_encoding(NameEncoding encoding, std::string_view text) {
  if (encoding == NameEncoding::ansi) return std::string(text);
  std::optional<std::wstring> wide = to_wide(text, CP_UTF8);
  return wide ? shown_in_ansi(*wide) : std::string(text.size(), '?');
}

}  // namespace hexpoke::platform
