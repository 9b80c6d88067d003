/*
 * Sends hxp's output to standard output or to a named file that appears only when it is committed.
 * A Destination looks at its path when it is made, taking the identity of what it would replace
 * and noting a link that leads nowhere, and it creates nothing then. write_to reports that
 * problem, opens the temporary file, runs make through a gzip wrapper when the name asks for it,
 * and commits only after make succeeds and every byte has been written.
 */
#include "hxp/sink.h"

#include "hxp/gzip.h"
#include "platform/native_paths.h"

namespace hexpoke::hxp {

platform::SystemError StandardOutput::write(std::string_view bytes) {
  return platform::write_bytes(platform::Stream::output, bytes);
}

Destination::Destination(const std::optional<platform::Name>& path) {
  // With no path or "-", the identity is that of standard output, so that output redirected by a
  // shell into a file can still be matched against the inputs.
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

ExitStatus write_to(Destination& destination, Diagnostics& diagnostics, const std::function<ExitStatus(Sink&)>& make) {
  std::string name(destination.name());
  if (!destination.problem().empty()) {
    diagnostics.error(name + ": " + destination.problem());
    return kTrouble;
  }
  if (!destination.open()) {
    diagnostics.error(name + ": cannot create: " + destination.open_error().text());
    return kTrouble;
  }
  ExitStatus status = kSuccess;
  // Standard output is written as it is: a shell's "| gzip" compresses it.
  if (destination.is_file() && compression_for(name) == Compression::gzip) {
    GzipSink gzip(destination.sink());
    status = make(gzip);
    // Returning before commit() leaves no file behind.
    if (status != kSuccess) return status;
    // finish() writes the last compressed bytes, which must go in before the commit.
    if (platform::SystemError error = gzip.finish()) {
      diagnostics.error(name + ": cannot write: " + error.text());
      return kTrouble;
    }
  } else {
    status = make(destination.sink());
    if (status != kSuccess) return status;
  }
  if (platform::SystemError error = destination.commit()) {
    diagnostics.error(name + ": cannot write: " + error.text());
    return kTrouble;
  }
  diagnostics.record().set_output(name);
  diagnostics.record().set_changed(true);
  return kSuccess;
}

}  // namespace hexpoke::hxp
