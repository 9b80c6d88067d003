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

WidePath::WidePath(std::string_view path) {
  wchar_t* given = given_;
  if (path.size() >= kOnStack) {
    given_on_heap_.resize(path.size() + 1);
    given = given_on_heap_.data();
  }
  int length = 0;
  if (!path.empty()) {
    length = MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), given,
                                 static_cast<int>(path.size()));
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

}  // namespace hexpoke::platform
