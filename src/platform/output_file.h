// A file written whole or not at all: the scripts that hxp writes.
#ifndef HEXPOKE_PLATFORM_OUTPUT_FILE_H_
#define HEXPOKE_PLATFORM_OUTPUT_FILE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/file.h"

namespace hexpoke::platform {

// What stands at the path of an output, looked at before anything is
// created, so that a command can refuse an output that is one of its inputs
// before it reads them.
struct OutputPlace {
  std::optional<FileId> id;    // what the path names, links followed; nothing when nothing is there
  bool dangling_link = false;  // a link to nothing, which is refused rather than replaced
};
// The path is in the encoding given, as for File.
OutputPlace examine_output(std::string_view path, NameEncoding encoding = NameEncoding::ansi);

// What standard output is when it is a file, as a shell's "> file" makes it:
// nothing for a terminal, a pipe or a device.
std::optional<FileId> standard_output_file();

// The bytes go to a new temporary file in the same directory; commit() puts
// it in place of the path, replacing a file that is there. Without a
// successful commit the temporary file is removed, so a failed or
// interrupted write leaves nothing behind and an older file at the path
// untouched; it is removed as well when the process is ended by an
// interrupt (interrupt.h). A file that is replaced keeps its permissions
// (POSIX: its mode, and its owner and group as far as the user may give
// them; Windows: its attributes and access control list). A link is
// followed: the file it names is replaced (the caller refuses a link to
// nothing: examine_output). A path that names no plain file (a device such
// as /dev/null or NUL, a pipe) cannot be replaced, and is written directly.
class OutputFile {
 public:
  // The path is in the encoding given, as for File.
  explicit OutputFile(std::string_view path, NameEncoding encoding = NameEncoding::ansi);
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
  // Of both paths; POSIX takes names as bytes in either encoding.
  [[maybe_unused]] NameEncoding encoding_ = NameEncoding::ansi;
  bool unnamed_ = false;   // a file without a name until commit() (POSIX)
  SystemError open_error_;
};

}  // namespace hexpoke::platform

#endif  // HEXPOKE_PLATFORM_OUTPUT_FILE_H_
