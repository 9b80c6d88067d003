// A file written whole or not at all: the scripts that hxp writes.
#ifndef HEXPOKE_PLATFORM_OUTPUT_FILE_H_
#define HEXPOKE_PLATFORM_OUTPUT_FILE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace hexpoke::platform {

// The bytes go to a new temporary file in the same directory; commit() puts
// it in place of the path, replacing a file that is there. Without a
// successful commit the temporary file is removed, so a failed or
// interrupted write leaves nothing behind and an older file at the path
// untouched. A link is followed: the file it names is replaced. A path that
// names no plain file (a device such as /dev/null or NUL, a pipe) cannot be
// replaced, and is written directly.
class OutputFile {
 public:
  explicit OutputFile(std::string_view path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool is_open() const { return handle_ != kClosed; }
  SystemError write(std::string_view bytes);
  SystemError commit();
  // Why the file could not be made.
  const SystemError& open_error() const { return open_error_; }

 private:
  static constexpr std::intptr_t kClosed = -1;
  std::intptr_t handle_ = kClosed;
  std::string path_;       // the file that commit() replaces
  std::string temporary_;  // empty when the bytes go to the path directly
  SystemError open_error_;
};

}  // namespace hexpoke::platform

#endif  // HEXPOKE_PLATFORM_OUTPUT_FILE_H_
