// System errors on POSIX: errno values.
#include <cerrno>
#include <cstring>

#include "platform/error.h"

namespace hexpoke::platform {

ErrorKind SystemError::kind() const {
  switch (code_) {
    case 0:
      return ErrorKind::none;
    case ENOENT:
    case ENOTDIR:
      return ErrorKind::not_found;
    case EACCES:
    case EPERM:
    case EROFS:
      return ErrorKind::access_denied;
    case ETXTBSY:
    case EBUSY:
      return ErrorKind::in_use;
    case ENOSPC:
    case EDQUOT:
      return ErrorKind::no_space;
    case EFBIG:
      return ErrorKind::too_large;
    case EEXIST:
      return ErrorKind::exists;
    default:
      return ErrorKind::other;
  }
}

std::string SystemError::text() const {
  // strerror_r in its GNU and its POSIX form; the locale of messages is the
  // C one, as the program never sets another, so the text is English.
  char buffer[256];
  buffer[0] = '\0';
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
  return strerror_r(static_cast<int>(code_), buffer, sizeof buffer);
#else
  if (strerror_r(static_cast<int>(code_), buffer, sizeof buffer) != 0) return "error " + std::to_string(code_);
  return buffer;
#endif
}

SystemError io_error() { return SystemError(EIO); }

SystemError last_system_error() { return SystemError(static_cast<std::uint32_t>(errno != 0 ? errno : EIO)); }

}  // namespace hexpoke::platform
