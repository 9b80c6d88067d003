// Output files on Windows: a temporary file beside the path, moved over it
// once complete.
#include "platform/win32.h"

#include <string>

#include "platform/output_file.h"

namespace hexpoke::platform {

OutputFile::OutputFile(std::string_view path) : path_(path) {
  // A device (NUL, CON) or a pipe cannot be replaced by a file: it is
  // written to.
  HANDLE existing = CreateFileW(WidePath(path_).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (existing != INVALID_HANDLE_VALUE) {
    if (GetFileType(existing) != FILE_TYPE_DISK) {
      handle_ = reinterpret_cast<std::intptr_t>(existing);
      return;
    }
    CloseHandle(existing);
  }
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100 && !is_open(); ++attempt) {
    temporary_ = path_ + ".tmp" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++);
    HANDLE file = CreateFileW(WidePath(temporary_).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      handle_ = reinterpret_cast<std::intptr_t>(file);
    } else {
      open_error_ = last_system_error();
      if (open_error_.code() != ERROR_FILE_EXISTS) break;
    }
  }
  if (!is_open()) temporary_.clear();
}

OutputFile::~OutputFile() {
  if (is_open()) CloseHandle(handle_of(handle_));
  if (!temporary_.empty()) DeleteFileW(WidePath(temporary_).c_str());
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
  if (!error && !MoveFileExW(WidePath(temporary_).c_str(), WidePath(path_).c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    error = last_system_error();
  if (error) return error;
  temporary_.clear();
  return {};
}

}  // namespace hexpoke::platform
