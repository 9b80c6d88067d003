#include "hxp/sink.h"

namespace hexpoke::hxp {

bool StandardOutput::write(std::string_view bytes) {
  return platform::write_bytes(platform::Stream::output, bytes);
}

Destination::Destination(const std::optional<std::string>& path) {
  if (!path || *path == "-") {
    name_ = "standard output";
    return;
  }
  name_ = *path;
  file_.emplace(platform::program_path(*path));
}

bool Destination::commit() { return !file_ || file_->commit(); }

std::string Destination::error() const { return platform::last_error_text(); }

}  // namespace hexpoke::hxp
