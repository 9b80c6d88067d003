// Folders on Windows.
#include "platform/win32.h"

#include <algorithm>
#include <tuple>

#include "platform/native_paths.h"
#include "platform/tree.h"

namespace hexpoke::platform {
namespace {

DirectoryEntry entry_of(DWORD attributes, DWORD size_high, DWORD size_low) {
  DirectoryEntry entry;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY)
    entry.kind = EntryKind::directory;
  else if (attributes & FILE_ATTRIBUTE_DEVICE)
    entry.kind = EntryKind::other;
  else
    entry.kind = EntryKind::file;
  if (entry.kind == EntryKind::file) entry.size = (std::uint64_t{size_high} << 32) | size_low;
  entry.link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  return entry;
}

// What the path names, links followed: a directory opens only with backup
// semantics, and nothing is read or written through the handle.
std::optional<FileId> id_of(const WidePath& path) {
  HANDLE handle = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION information;
  std::optional<FileId> id;
  if (GetFileInformationByHandle(handle, &information))
    id = FileId{information.dwVolumeSerialNumber,
                (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
  CloseHandle(handle);
  return id;
}

}  // namespace

Result<DirectoryEntry> examine(std::string_view path, NameEncoding encoding) {
  WidePath native(path, encoding);
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(native.c_str(), GetFileExInfoStandard, &data)) return last_system_error();
  DirectoryEntry entry = entry_of(data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow);
  entry.id = id_of(native);
  return entry;
}

Result<std::vector<DirectoryEntry>> list_directory(std::string_view path, NameEncoding encoding) {
  WidePath native(path_rules(encoding).join_path(path, "*"), encoding);
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(native.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return last_system_error();
  std::vector<DirectoryEntry> entries;
  do {
    std::wstring_view name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    DirectoryEntry entry = entry_of(found.dwFileAttributes, found.nFileSizeHigh, found.nFileSizeLow);
    // The name in the ANSI code page, as the program takes paths, exactly; a
    // name with a character outside it cannot be given to the program by
    // that name, but it may be by its UTF-8 one.
    std::optional<std::string> ansi = from_wide(name, CP_ACP);
    entry.representable = ansi.has_value();
    entry.name = ansi ? std::move(*ansi) : shown_in_ansi(name);
    entry.utf8_name = from_wide(name, CP_UTF8);
    entries.push_back(std::move(entry));
  } while (FindNextFileW(search, &found));
  DWORD error = GetLastError();
  FindClose(search);
  if (error != ERROR_NO_MORE_FILES) return SystemError(error);
  std::sort(entries.begin(), entries.end(), [](const DirectoryEntry& a, const DirectoryEntry& b) {
    return std::tie(a.name, a.utf8_name) < std::tie(b.name, b.utf8_name);
  });
  return entries;
}

}  // namespace hexpoke::platform
