// System errors on Windows: GetLastError() values.
#include "platform/win32.h"

#include <string>

namespace hexpoke::platform {

// Folds the Windows codes that mean the same thing to a caller into one kind: an invalid name or
// an unreachable network path counts as not found, and any code not listed here is other.
ErrorKind SystemError::kind() const {
  switch (code_) {
    case 0:
      return ErrorKind::none;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
      return ErrorKind::not_found;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
      return ErrorKind::access_denied;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
      return ErrorKind::in_use;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ErrorKind::no_space;
    case ERROR_FILE_TOO_LARGE:
      return ErrorKind::too_large;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return ErrorKind::exists;
    default:
      return ErrorKind::other;
  }
}

std::string SystemError::text() const {
  char text[512];
  // The message is asked for in US English whatever the user's language, and inserts are ignored
  // because no arguments are passed for placeholders such as %1.
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                code_, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), text,
                                sizeof text, nullptr);
  // System messages end in a full stop and a line break, so trailing periods, spaces, CR and LF
  // are cut; "Access is denied.\r\n" becomes "Access is denied".
  while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == ' ' ||
                        text[length - 1] == '.'))
    --length;
  if (length == 0) return "error " + std::to_string(code_);
  return std::string(text, length);
}


SystemError io_error() { return SystemError(ERROR_IO_DEVICE); }

SystemError last_system_error() {
  DWORD code = GetLastError();
  // A zero from GetLastError would build a SystemError whose failed() is false, so a general
  // failure code stands in for it.
  return SystemError(code != 0 ? code : ERROR_GEN_FAILURE);
}

}  // namespace hexpoke::platform
