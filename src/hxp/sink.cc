#include "hxp/sink.h"

#include "platform/native_paths.h"

namespace hexpoke::hxp {

platform::SystemError StandardOutput::write(std::string_view bytes) {
  return platform::write_bytes(platform::Stream::output, bytes);
}

Destination::Destination(const std::optional<platform::Name>& path) {
  if (!path || path->text == "-") {
    name_ = "standard output";
    id_ = platform::standard_output_file();
    return;
  }
  name_ = path->text;
  path_ = platform::Name{platform::program_path(path->text), path->encoding};
  platform::OutputPlace place = platform::examine_output(path_->text, path_->encoding);
  id_ = place.id;
  if (place.dangling_link)
    problem_ = "a link to a file that does not exist; it is not replaced by a file: name the file itself, "
               "or remove the link";
}

bool Destination::open() {
  if (!path_) return true;
  file_.emplace(path_->text, path_->encoding);
  return file_->is_open();
}

platform::SystemError Destination::commit() { return file_ ? file_->commit() : platform::SystemError(); }

}  // namespace hexpoke::hxp
