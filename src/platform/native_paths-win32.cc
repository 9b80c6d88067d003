// Paths on Windows: the program's form is the native one.
#include "platform/win32.h"

#include <string>

#include "platform/native_paths.h"

namespace hexpoke::platform {

std::string program_path(std::string_view native) { return std::string(native); }

std::string native_path(std::string_view path) { return std::string(path); }

Result<std::string> resolved_path(std::string_view path) {
  // Opened for no access at all, with backup semantics so that a directory
  // opens too; the system then gives the final path of the handle.
  HANDLE handle = CreateFileW(WidePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return last_system_error();
  std::wstring wide(32768, L'\0');
  DWORD length = GetFinalPathNameByHandleW(handle, wide.data(), static_cast<DWORD>(wide.size()), VOLUME_NAME_DOS);
  SystemError error = length == 0 || length >= wide.size() ? last_system_error() : SystemError();
  CloseHandle(handle);
  if (error) return error;
  wide.resize(length);
  // "\\?\C:\x" is "C:\x"; "\\?\UNC\server\share" is "\\server\share".
  if (wide.starts_with(L"\\\\?\\UNC\\"))
    wide = L"\\" + wide.substr(7);
  else if (wide.starts_with(L"\\\\?\\"))
    wide = wide.substr(4);
  BOOL lossy = FALSE;
  UINT code_page = GetACP();
  bool utf8 = code_page == CP_UTF8;
  DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  int size = WideCharToMultiByte(code_page, flags, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                 utf8 ? nullptr : &lossy);
  if (size <= 0 || lossy) return SystemError(ERROR_NO_UNICODE_TRANSLATION);
  std::string full(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(code_page, flags, wide.data(), static_cast<int>(wide.size()), full.data(), size, nullptr,
                      utf8 ? nullptr : &lossy);
  return full;
}

const PathRules& path_rules() {
  static const PathRules rules = PathRules::windows(ansi_lead_byte);
  return rules;
}

}  // namespace hexpoke::platform
