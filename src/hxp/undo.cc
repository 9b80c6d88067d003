#include "hxp/undo.h"

namespace hexpoke::hxp {
namespace {

void write_file(const ChangedFile& file, ScriptText& script) {
  script.file(file.target_name);
  for (const auto& [address, byte] : file.bytes) {
    if (byte.final_value == *byte.original) continue;  // nothing to put back
    script.change(address, byte.final_value, *byte.original);
  }
}

}  // namespace

void write_undo(const ChangeLog& log, std::string_view script_dir, ScriptText& script) {
  // First the files beside the script, before any PATH line moves away
  // from its directory.
  for (const ChangedFile& file : log.files())
    if (file.target_dir == script_dir) write_file(file, script);
  const std::string* current_dir = nullptr;
  for (const ChangedFile& file : log.files()) {
    if (file.target_dir == script_dir) continue;
    if (!current_dir || *current_dir != file.target_dir) script.path(file.target_dir);
    current_dir = &file.target_dir;
    write_file(file, script);
  }
}

}  // namespace hexpoke::hxp
