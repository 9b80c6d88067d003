// What the files of the Windows platform layer share.
#ifndef HEXPOKE_PLATFORM_WIN32_H_
#define HEXPOKE_PLATFORM_WIN32_H_

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/names.h"
#include "platform/file.h"

namespace hexpoke::platform {

inline HANDLE handle_of(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// An OVERLAPPED that makes a synchronous ReadFile or WriteFile start at the
// absolute offset.
inline OVERLAPPED at_offset(std::uint64_t offset) {
  OVERLAPPED position{};
  position.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  position.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return position;
}

bool ansi_lead_byte(unsigned char byte);

// The code page of names in the encoding: CP_ACP or CP_UTF8.
inline UINT code_page_of(NameEncoding encoding) { return encoding == NameEncoding::utf8 ? CP_UTF8 : CP_ACP; }

// Whether the code page (CP_ACP included) is UTF-8: the conversions take
// other flags there.
bool is_utf8_code_page(UINT code_page);

// Text of the code page in UTF-16; nothing when it is not valid there.
std::optional<std::wstring> to_wide(std::string_view text, UINT code_page);

// UTF-16 text in the code page, exactly: nothing when a character has no
// form of its own there. Never a nearest match (ł as l, ¥ as a backslash in
// code page 932) and never the default character.
std::optional<std::string> from_wide(std::wstring_view text, UINT code_page);

// UTF-16 text in the ANSI code page for messages only, never for a name: a
// character without a form of its own there becomes the default character
// ('?'), again never a look-alike.
std::string shown_in_ansi(std::wstring_view text);

// Writes the bytes whole to the handle.
SystemError write_all(HANDLE handle, std::string_view bytes);

// What the path names, links followed, without reading or writing it: a
// handle without access, which no other program's sharing refuses, and
// backup semantics, which directories need. Nothing when it cannot be had.
std::optional<BY_HANDLE_FILE_INFORMATION> file_information(const wchar_t* path);

FileId file_id_of(const BY_HANDLE_FILE_INFORMATION& information);

// The full path of what the handle has open, as Windows writes paths ("C:\x",
// "\\server\share\x"), in the code page of the encoding, exactly.
Result<std::string> final_path_of(HANDLE handle, NameEncoding encoding);

// A program-form path as the wide file calls take it. The text is converted
// from the code page of its encoding, exactly: text that is not valid there
// becomes no path at all, and opens nothing. A path whose full
// form has MAX_PATH characters or more, which the classic form refuses, goes
// in its extended-length form ("\\?\"). Either is made from the full path
// that GetFullPathNameW gives: absolute, with backslashes only and without
// "." or ".." steps, as the classic form resolves a path; a device name
// (NUL, CON) becomes its device path ("\\.\NUL"). Paths of the
// program's length stay on the stack: a script line allocates nothing.
class WidePath {
 public:
  explicit WidePath(std::string_view path, NameEncoding encoding = NameEncoding::ansi);
  WidePath(const WidePath&) = delete;
  WidePath& operator=(const WidePath&) = delete;

  const wchar_t* c_str() const { return path_; }

 private:
  static constexpr DWORD kOnStack = 1024;
  wchar_t given_[kOnStack];
  wchar_t full_[kOnStack];
  std::wstring given_on_heap_;
  std::wstring extended_;
  const wchar_t* path_ = L"";
};

}  // namespace hexpoke::platform

#endif  // HEXPOKE_PLATFORM_WIN32_H_
