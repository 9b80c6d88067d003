// Paths on POSIX: '/' in the system's form, '\' in the program's. Names are
// bytes, whatever encoding a script holds them in.
#include <cstdlib>

#include <algorithm>

#include "platform/native_paths.h"
#include "platform/posix.h"

namespace hexpoke::platform {

// Each '/' becomes '\', so "/tmp/a.bin" comes back as "\tmp\a.bin"; native_path turns it back.
std::string program_path(std::string_view native) {
  std::string path(native);
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

std::string native_path(std::string_view path) {
  std::string native(path);
  std::replace(native.begin(), native.end(), '\\', '/');
  return native;
}

Result<std::string> resolved_path(std::string_view path, NameEncoding) {
  // With a null buffer realpath allocates the result itself, hence the copy and the free; the
  // encoding is ignored because names here are bytes.
  char* resolved = realpath(NativePath(path).c_str(), nullptr);
  // A missing file or an unreadable step in the path fails here with the system's error.
  if (!resolved) return last_system_error();
  std::string full(resolved);
  std::free(resolved);
  return full;
}

// One set of rules, made on the first call, serves every encoding.
const PathRules& path_rules(NameEncoding) {
  static const PathRules rules = PathRules::posix();
  return rules;
}

std::optional<std::string> path_in(NameEncoding, std::string_view path) { return std::string(path); }

std::optional<std::string> path_in(NameEncoding, const Name& path) { return path.text; }

std::string value_in_utf8(std::string_view value) { return std::string(value); }

// Any bytes name a file here, so no text is refused.
bool is_ansi_text(std::string_view) { return true; }

bool program_encoding_reads_utf8() { return true; }

std::string program_encoding_name() { return "bytes"; }

std::string shown_in_program_encoding(NameEncoding, std::string_view text) { return std::string(text); }

}  // namespace hexpoke::platform
