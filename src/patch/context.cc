#include "patch/context.h"

#include <algorithm>
#include <optional>

namespace hexpoke {

PatchContext patch_context;

bool TargetPath::compose(std::string_view directory, std::string_view name) {
  std::optional<std::size_t> length = platform::compose_path(directory, name, text_);
  size_ = length.value_or(0);
  return length.has_value();
}

bool TargetPath::assign(std::string_view path) {
  size_ = 0;
  if (path.size() > text_.size()) return false;
  std::copy(path.begin(), path.end(), text_.data());
  size_ = path.size();
  return true;
}

}  // namespace hexpoke
