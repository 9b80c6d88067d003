// What the files of the POSIX platform layer share.
#ifndef HEXPOKE_PLATFORM_POSIX_H_
#define HEXPOKE_PLATFORM_POSIX_H_

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace hexpoke::platform {

// A program-form path turned into a zero-terminated native path ('\' → '/').
// Short paths, which are all the paths that a patch composes, stay on the
// stack.
class NativePath {
 public:
  explicit NativePath(std::string_view path) {
    char* out = small_;
    if (path.size() >= sizeof small_) {
      large_.resize(path.size());
      out = large_.data();
    }
    std::replace_copy(path.begin(), path.end(), out, '\\', '/');
    if (out == small_) small_[path.size()] = '\0';
  }
  const char* c_str() const { return large_.empty() ? small_ : large_.c_str(); }

 private:
  char small_[512];
  std::string large_;
};

inline int fd_of(std::intptr_t handle) { return static_cast<int>(handle); }

// Writes the bytes whole to the descriptor, going on after interruptions.
SystemError write_all(int fd, std::string_view bytes);

// Chooses how standard output is written (console-posix.cc), once the
// process is prepared.
void choose_output_form();

}  // namespace hexpoke::platform

#endif  // HEXPOKE_PLATFORM_POSIX_H_
