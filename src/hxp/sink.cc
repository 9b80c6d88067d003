#include "hxp/sink.h"

#include "platform/native_paths.h"

namespace hexpoke::hxp {

platform::SystemError StandardOutput::write(std::string_view bytes) {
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

platform::SystemError Destination::commit() { return file_ ? file_->commit() : platform::SystemError(); }

}  // namespace hexpoke::hxp
