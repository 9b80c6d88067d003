#include "hxp/undo.h"

namespace hexpoke::hxp {
namespace {

// The bytes of one file, from the first one on.
void write_file(const ChangedFile& file, std::vector<UndoneByte>::const_iterator first,
                std::vector<UndoneByte>::const_iterator end, ScriptText& script) {
  script.file(file.target_name);
  for (auto byte = first; byte != end; ++byte) {
    if (byte->byte.final_value == byte->original) continue;  // nothing to put back
    script.change(byte->byte.address, byte->byte.final_value, byte->original);
  }
}

}  // namespace

void write_undo(const std::vector<ChangedFile>& files, const std::vector<UndoneByte>& bytes,
                std::string_view script_dir, ScriptText& script) {
  // Two rounds: first the files beside the script, before any PATH line
  // moves away from its directory; then the others.
  for (bool beside : {true, false}) {
    const std::string* current_dir = nullptr;
    for (auto first = bytes.begin(); first != bytes.end();) {
      auto end = first;
      while (end != bytes.end() && end->byte.file == first->byte.file) ++end;
      const ChangedFile& file = files[first->byte.file];
      if ((file.target_dir == script_dir) == beside) {
        if (!beside && (!current_dir || *current_dir != file.target_dir)) script.path(file.target_dir);
        current_dir = &file.target_dir;
        write_file(file, first, end, script);
      }
      first = end;
    }
  }
}

}  // namespace hexpoke::hxp
