#include "direct/direct.h"

#include "patch/context.h"
#include "patch/hex.h"
#include "patch/target.h"
#include "platform/native_paths.h"

namespace hexpoke {
namespace {

enum DirectField { kWorkingDir, kFile, kAddress, kFirstValue, kSecondValue };

Field field_of(DirectLine line, std::size_t index) {
  if (index >= line.size() || line[index].empty()) return std::nullopt;
  return line[index];
}

MessageCode fail(MessageCode code) {
  show_message(code, COLOR_RED, 0);
  return code;
}

// The path of the target: the file argument as it stands, and the path it
// stands for, composed in full. An absolute argument is both. A relative one
// is opened as it stands, so that the system finds it in the working
// directory itself: the directory's name never goes through the program's
// path form, where on POSIX a backslash in it would become a separator and
// send the change to another file. It still names a file only where its
// composition with the working directory fits the program's limit, as
// always. False when there is no working directory to join to or the path
// grows too long.
bool compose_direct_path(DirectLine line, TargetPath& opened, TargetPath& composed) {
  std::string_view file = field_of(line, kFile).value_or("");
  if (platform::path_rules().is_absolute(file)) return opened.assign(file) && composed.assign(file);
  Field working_dir = field_of(line, kWorkingDir);
  return working_dir && composed.compose(*working_dir, file) && opened.assign(file);
}

}  // namespace

MessageCode direct_patch(Core& core, DirectLine line) {
  TargetPath path, composed;
  bool found = compose_direct_path(line, path, composed);
  core.context.target_dir.assign(composed.view());
  if (!found || target_exists(core.files, path.view()) != MSG_DONE) return fail(ERR_FILE_NOT_FOUND);

  std::uint32_t address;
  if (parse_hex_address(address, field_of(line, kAddress)) != 0) return fail(ERR_BAD_ADDRESS);
  if (check_address(core.files, path.view(), address) != MSG_DONE) return fail(ERR_ADDRESS_OUT_OF_FILE);

  DirectField new_value_field = kFirstValue;
  if (core.context.check_old) {
    std::uint8_t old_value;
    if (parse_hex_byte(old_value, field_of(line, kFirstValue)) != 0) return fail(ERR_BAD_OLD_VALUE);
    if (verify_old_value(core.files, path.view(), address, old_value) != MSG_DONE)
      return fail(ERR_OLD_VALUE_MISMATCH);
    new_value_field = kSecondValue;
  }
  std::uint8_t new_value;
  if (parse_hex_byte(new_value, field_of(line, new_value_field)) != 0)
    return fail(ERR_BAD_NEW_VALUE);

  MessageCode written = write_byte(core.files, core.reporter, path.view(), address, new_value);
  if (written != MSG_DONE) return written;  // already shown by the write
  show_message(MSG_DONE, COLOR_WHITE, 0);
  return MSG_DONE;
}

}  // namespace hexpoke
