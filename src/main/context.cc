/*
 * Defines the run's patch context and fills a TargetPath's fixed buffer, which is left empty
 * whenever the text would not fit.
 */
#include "main/context.h"

#include <algorithm>

namespace hexpoke {

PatchContext patch_context;

bool TargetPath::compose(std::string_view directory, std::string_view name) {
  size_ = 0;
  // The directory, one backslash and the name must fit: 4 + 1 + 5 = 10 characters for C:\a and
  // b.bin.
  if (directory.size() + 1 + name.size() > text_.size()) return false;
  char* end = std::copy(directory.begin(), directory.end(), text_.data());
  *end++ = '\\';
  end = std::copy(name.begin(), name.end(), end);
  size_ = static_cast<std::size_t>(end - text_.data());
  return true;
}

bool TargetPath::assign(std::string_view path) {
  size_ = 0;
  if (path.size() > text_.size()) return false;
  std::copy(path.begin(), path.end(), text_.data());
  size_ = path.size();
  return true;
}

}  // namespace hexpoke
