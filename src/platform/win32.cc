// What the files of the Windows platform layer share: paths as the wide
// file calls take them, and whole writes.
#include "platform/win32.h"

#include <algorithm>

#include "platform/paths.h"

namespace hexpoke::platform {

// Offsets reach the system as two 32-bit halves: nothing of a 64-bit offset
// may be lost on the way.
static_assert(sizeof(DWORD) == 4 && sizeof(LARGE_INTEGER) == 8, "file offsets must be 64-bit");

bool ansi_lead_byte(unsigned char byte) { return IsDBCSLeadByteEx(CP_ACP, byte) != FALSE; }

bool is_utf8_code_page(UINT code_page) { return code_page == CP_UTF8 || (code_page == CP_ACP && GetACP() == CP_UTF8); }

std::optional<std::wstring> to_wide(std::string_view text, UINT code_page) {
  if (text.empty()) return std::wstring();
  // MB_ERR_INVALID_CHARS is the one flag that every code page takes, UTF-8
  // included: an invalid sequence fails the call rather than becoming U+FFFD.
  int size = static_cast<int>(text.size());
  int length = MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (length <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  if (MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), length) != length)
    return std::nullopt;
  return wide;
}

std::optional<std::string> from_wide(std::wstring_view text, UINT code_page) {
  if (text.empty()) return std::string();
  // UTF-8 takes neither the best-fit flag nor a default character (the call
  // fails with them): an unpaired surrogate fails it instead. Every other
  // code page is told to map no character to a look-alike and to say when it
  // put in its default character; the text must then come back as it was.
  const bool utf8 = is_utf8_code_page(code_page);
  const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL defaulted = FALSE;
  BOOL* used_default = utf8 ? nullptr : &defaulted;
  int size = static_cast<int>(text.size());
  int length = WideCharToMultiByte(code_page, flags, text.data(), size, nullptr, 0, nullptr, used_default);
  if (length <= 0 || defaulted) return std::nullopt;
  std::string result(static_cast<std::size_t>(length), '\0');
  if (WideCharToMultiByte(code_page, flags, text.data(), size, result.data(), length, nullptr, used_default) !=
          length ||
      defaulted)
    return std::nullopt;
  if (!utf8 && to_wide(result, code_page) != std::wstring(text)) return std::nullopt;
  return result;
}

std::string shown_in_ansi(std::wstring_view text) {
  if (text.empty()) return {};
  const DWORD flags = is_utf8_code_page(CP_ACP) ? 0 : WC_NO_BEST_FIT_CHARS;
  int size = static_cast<int>(text.size());
  int length = WideCharToMultiByte(CP_ACP, flags, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return "?";
  std::string shown(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, flags, text.data(), size, shown.data(), length, nullptr, nullptr);
  return shown;
}

SystemError write_all(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data(), chunk, &written, nullptr)) return last_system_error();
    if (written == 0) return SystemError(ERROR_WRITE_FAULT);
    bytes.remove_prefix(written);
  }
  return {};
}

std::optional<BY_HANDLE_FILE_INFORMATION> file_information(const wchar_t* path) {
  HANDLE handle = CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION information;
  bool known = GetFileInformationByHandle(handle, &information) != FALSE;
  CloseHandle(handle);
  if (!known) return std::nullopt;
  return information;
}

FileId file_id_of(const BY_HANDLE_FILE_INFORMATION& information) {
  return FileId{information.dwVolumeSerialNumber,
                (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
}

WidePath::WidePath(std::string_view path, NameEncoding encoding) {
  wchar_t* given = given_;
  if (path.size() >= kOnStack) {
    given_on_heap_.resize(path.size() + 1);
    given = given_on_heap_.data();
  }
  int length = 0;
  if (!path.empty()) {
    // No character takes more UTF-16 units than bytes, so the buffer holds it.
    length = MultiByteToWideChar(code_page_of(encoding), MB_ERR_INVALID_CHARS, path.data(),
                                 static_cast<int>(path.size()), given, static_cast<int>(path.size()));
    if (length == 0) return;
  }
  given[length] = L'\0';
  path_ = given;
  // The full length, or when the buffer is too small the room it needs.
  DWORD full = GetFullPathNameW(given, kOnStack, full_, nullptr);
  if (full == 0) return;  // fails in the open
  if (full < MAX_PATH) {
    path_ = full_;  // the classic form serves
    return;
  }
  std::wstring_view full_path(full_, full);
  std::wstring full_on_heap;
  if (full >= kOnStack) {
    full_on_heap.resize(full);
    full = GetFullPathNameW(given, full, full_on_heap.data(), nullptr);
    if (full == 0 || full >= full_on_heap.size()) return;
    full_path = std::wstring_view(full_on_heap.data(), full);
  }
  extended_ = extended_length_path(full_path);
  path_ = extended_.c_str();
}

Result<std::string> final_path_of(HANDLE handle, NameEncoding encoding) {
  std::wstring wide(32768, L'\0');
  DWORD length = GetFinalPathNameByHandleW(handle, wide.data(), static_cast<DWORD>(wide.size()), VOLUME_NAME_DOS);
  if (length == 0 || length >= wide.size()) return last_system_error();
  wide.resize(length);
  // "\\?\C:\x" is "C:\x"; "\\?\UNC\server\share" is "\\server\share".
  if (wide.starts_with(L"\\\\?\\UNC\\"))
    wide = L"\\" + wide.substr(7);
  else if (wide.starts_with(L"\\\\?\\"))
    wide = wide.substr(4);
  std::optional<std::string> full = from_wide(wide, code_page_of(encoding));
  if (!full) return SystemError(ERROR_NO_UNICODE_TRANSLATION);
  return *full;
}

}  // namespace hexpoke::platform
