// Output files on Windows: a temporary file beside the path, put in its
// place once complete (ReplaceFileW over a file that is there, which keeps
// that file's attributes and access control list; MoveFileExW otherwise).
#include "platform/win32.h"

#include <string>

#include "platform/interrupt.h"
#include "platform/output_file.h"

namespace hexpoke::platform {
namespace {

// The program-form path of the file that a link leads to, in the encoding of
// the path; nothing when the path is no link, leads nowhere, or leads to a
// name that the encoding cannot hold exactly (the link is then replaced, not
// followed).
std::optional<std::string> link_target(const std::string& path, NameEncoding encoding) {
  WidePath native(path, encoding);
  DWORD attributes = GetFileAttributesW(native.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return std::nullopt;
  HANDLE handle = CreateFileW(native.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  std::wstring final_path(32768, L'\0');
  DWORD length = GetFinalPathNameByHandleW(handle, final_path.data(), static_cast<DWORD>(final_path.size()),
                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  CloseHandle(handle);
  if (length == 0 || length >= final_path.size()) return std::nullopt;
  // Exactly, never to a nearest match.
  return from_wide(std::wstring_view(final_path.data(), length), code_page_of(encoding));
}

// Puts the complete temporary file in place of the path; both are in the
// encoding given.
SystemError put_in_place(const std::string& temporary, const std::string& path, NameEncoding encoding) {
  WidePath from(temporary, encoding);
  WidePath to(path, encoding);
  if (GetFileAttributesW(to.c_str()) != INVALID_FILE_ATTRIBUTES &&
      ReplaceFileW(to.c_str(), from.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS,
                   nullptr, nullptr))
    return {};
  // No file there (or gone meanwhile), or one that ReplaceFileW could not
  // take the place of but had already moved away: the temporary file is
  // moved there.
  DWORD replace_error = GetLastError();
  if (GetFileAttributesW(to.c_str()) != INVALID_FILE_ATTRIBUTES && replace_error != ERROR_UNABLE_TO_MOVE_REPLACEMENT)
    return SystemError(replace_error);
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return last_system_error();
  return {};
}

}  // namespace

OutputPlace examine_output(std::string_view path, NameEncoding encoding) {
  WidePath native(path, encoding);
  OutputPlace place;
  if (std::optional<BY_HANDLE_FILE_INFORMATION> information = file_information(native.c_str())) {
    place.id = file_id_of(*information);
  } else {
    DWORD attributes = GetFileAttributesW(native.c_str());
    place.dangling_link = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
  }
  return place;
}

std::optional<FileId> standard_output_file() {
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  BY_HANDLE_FILE_INFORMATION information;
  if (output == nullptr || output == INVALID_HANDLE_VALUE || GetFileType(output) != FILE_TYPE_DISK ||
      !GetFileInformationByHandle(output, &information))
    return std::nullopt;
  return file_id_of(information);
}

OutputFile::OutputFile(std::string_view path, NameEncoding encoding) : path_(path), encoding_(encoding) {
  // A link is followed, so that the file it names is replaced, not the link.
  if (std::optional<std::string> target = link_target(path_, encoding_)) path_ = *target;
  // A device (NUL, CON) or a pipe cannot be replaced by a file: it is
  // written to.
  HANDLE existing = CreateFileW(WidePath(path_, encoding_).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (existing != INVALID_HANDLE_VALUE) {
    if (GetFileType(existing) != FILE_TYPE_DISK) {
      handle_ = reinterpret_cast<std::intptr_t>(existing);
      return;
    }
    CloseHandle(existing);
  }
  // Registered for removal before it is made, and shared for deletion, so
  // that the console's handler can remove it while this thread writes.
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100 && !is_open(); ++attempt) {
    temporary_ = path_ + ".tmp" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++);
    WidePath native(temporary_, encoding_);
    remove_on_interrupt(native.c_str());
    HANDLE file = CreateFileW(native.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      handle_ = reinterpret_cast<std::intptr_t>(file);
    } else {
      open_error_ = last_system_error();
      if (open_error_.code() != ERROR_FILE_EXISTS) break;
    }
  }
  if (!is_open()) {
    forget_on_interrupt();
    temporary_.clear();
  }
}

OutputFile::~OutputFile() {
  if (is_open()) CloseHandle(handle_of(handle_));
  if (!temporary_.empty()) {
    DeleteFileW(WidePath(temporary_, encoding_).c_str());
    forget_on_interrupt();
  }
}

SystemError OutputFile::write(std::string_view bytes) {
  if (!is_open()) return SystemError(ERROR_INVALID_HANDLE);
  return write_all(handle_of(handle_), bytes);
}

SystemError OutputFile::commit() {
  if (!is_open()) return SystemError(ERROR_INVALID_HANDLE);
  HANDLE file = handle_of(handle_);
  handle_ = kClosed;
  if (temporary_.empty()) return CloseHandle(file) ? SystemError() : last_system_error();
  // The data must be on the disk before the name points at it.
  SystemError error = FlushFileBuffers(file) ? SystemError() : last_system_error();
  if (!CloseHandle(file) && !error) error = last_system_error();
  if (!error) error = put_in_place(temporary_, path_, encoding_);
  if (error) return error;
  forget_on_interrupt();
  temporary_.clear();
  return {};
}

}  // namespace hexpoke::platform
