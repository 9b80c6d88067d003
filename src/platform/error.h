// A failure as the system reported it, handed back with the call that
// failed: its code and, for messages, its text in English. Each platform
// layer gives the text and the kind of its own codes (errno on POSIX,
// GetLastError() on Windows).
#ifndef HEXPOKE_PLATFORM_ERROR_H_
#define HEXPOKE_PLATFORM_ERROR_H_

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace hexpoke::platform {

// What a caller may act on; everything else is other.
enum class ErrorKind {
  none,
  not_found,      // no such file or directory
  access_denied,  // permissions, a read-only file or file system
  in_use,         // another program holds the file (a running program, a lock)
  no_space,       // the disk is full
  too_large,      // past a file size limit
  exists,         // a file of that name is there already
  other,
};

class SystemError {
 public:
  SystemError() = default;
  explicit SystemError(std::uint32_t code) : code_(code) {}

  // True when it holds a failure.
  bool failed() const { return code_ != 0; }
  explicit operator bool() const { return failed(); }

  std::uint32_t code() const { return code_; }
  ErrorKind kind() const;
  // The system's text for it, in English, without a full stop at its end.
  std::string text() const;

 private:
  std::uint32_t code_ = 0;
};

// The failure of the call that was just made (errno; GetLastError()).
SystemError last_system_error();

// An input or output error, for a read or write that the system let end
// short without saying why.
SystemError io_error();

// A value, or the failure that kept the call from giving one.
template <typename T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: a value converts
  Result(SystemError error) : error_(error) {}   // NOLINT: so does a failure

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  const SystemError& error() const { return error_; }

 private:
  std::optional<T> value_;
  SystemError error_;
};

}  // namespace hexpoke::platform

#endif  // HEXPOKE_PLATFORM_ERROR_H_
