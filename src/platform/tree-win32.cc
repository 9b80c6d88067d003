// Folders on Windows.
#include "platform/win32.h"

#include <algorithm>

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

// Fills in the id of the entry at the path, and for a link (of which the
// directory listing tells only the link itself) the kind and size of what it
// leads to; a link that leads nowhere is of the kind other.
void identify(const wchar_t* path, DirectoryEntry& entry) {
  std::optional<BY_HANDLE_FILE_INFORMATION> information = file_information(path);
  if (!information) {
    if (entry.link) entry.kind = EntryKind::other;
    return;
  }
  entry.id = file_id_of(*information);
  if (!entry.link) return;
  DirectoryEntry followed =
      entry_of(information->dwFileAttributes, information->nFileSizeHigh, information->nFileSizeLow);
  entry.kind = followed.kind;
  entry.size = followed.size;
}

}  // namespace

Result<DirectoryEntry> examine(std::string_view path, NameEncoding encoding) {
  WidePath native(path, encoding);
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(native.c_str(), GetFileExInfoStandard, &data)) return last_system_error();
  DirectoryEntry entry = entry_of(data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow);
  identify(native.c_str(), entry);
  return entry;
}

Result<std::vector<DirectoryEntry>> list_directory(std::string_view path, NameEncoding encoding) {
  WidePath native(path_rules(encoding).join_path(path, "*"), encoding);
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(native.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return last_system_error();
  // The full path of the directory, which each entry's name completes.
  std::wstring entry_path(WidePath(path, encoding).c_str());
  if (!entry_path.empty() && entry_path.back() != L'\\') entry_path += L'\\';
  const std::size_t directory_length = entry_path.size();
  std::vector<DirectoryEntry> entries;
  do {
    std::wstring_view name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    DirectoryEntry entry = entry_of(found.dwFileAttributes, found.nFileSizeHigh, found.nFileSizeLow);
    entry_path.resize(directory_length);
    entry_path += name;
    identify(entry_path.c_str(), entry);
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
    int order = compare_names(a.name, b.name);
    return order != 0 ? order < 0 : a.utf8_name < b.utf8_name;
  });
  return entries;
}

int compare_names(std::string_view a, std::string_view b, NameEncoding encoding) {
  // Names of entries have at most 255 UTF-16 units; anything longer, or
  // not in the code page, is compared byte for byte.
  wchar_t wide_a[512] = {}, wide_b[512] = {};
  int length_a = a.empty() ? 0 : MultiByteToWideChar(code_page_of(encoding), 0, a.data(), static_cast<int>(a.size()), wide_a, 512);
  int length_b = b.empty() ? 0 : MultiByteToWideChar(code_page_of(encoding), 0, b.data(), static_cast<int>(b.size()), wide_b, 512);
  if ((length_a == 0 && !a.empty()) || (length_b == 0 && !b.empty())) return a.compare(b);
  switch (CompareStringOrdinal(wide_a, length_a, wide_b, length_b, TRUE)) {
    case CSTR_LESS_THAN:
      return -1;
    case CSTR_EQUAL:
      return 0;
    case CSTR_GREATER_THAN:
      return 1;
    default:
      return a.compare(b);
  }
}

NameRules name_rules() { return {true, ansi_lead_byte}; }

}  // namespace hexpoke::platform
