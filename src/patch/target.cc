#include "patch/target.h"

#include "platform/platform.h"

namespace hexpoke {

using platform::File;
using platform::FileKind;
using platform::OpenMode;

MessageCode target_exists(std::string_view path) {
  File file(path, OpenMode::read);
  if (!file.is_open() || file.kind() == FileKind::other) return ERR_FILE_NOT_FOUND;
  return MSG_DONE;
}

MessageCode check_address(std::string_view path, std::uint32_t address) {
  File file(path, OpenMode::read);
  if (!file.is_open()) return ERR_ADDRESS_OUT_OF_FILE;
  std::optional<std::uint64_t> size = file.size();
  if (!size || address >= *size) return ERR_ADDRESS_OUT_OF_FILE;
  return MSG_DONE;
}

MessageCode verify_old_value(std::string_view path, std::uint32_t address, std::uint8_t old) {
  File file(path, OpenMode::read);
  if (!file.is_open()) return ERR_OLD_VALUE_MISMATCH;
  std::optional<std::uint8_t> byte = file.read_byte_at(address);
  if (!byte || *byte != old) return ERR_OLD_VALUE_MISMATCH;
  return MSG_DONE;
}

MessageCode write_byte(std::string_view path, std::uint32_t address, std::uint8_t value) {
  File file(path, OpenMode::update);
  if (!file.is_open()) {
    show_message(ERR_CANNOT_OPEN_TARGET, COLOR_RED, 0);
    return ERR_CANNOT_OPEN_TARGET;
  }
  // The close is judged too: a write that fails only when the data leaves
  // (a full disk, a network file) must not pass as success.
  bool written = file.write_byte_at(address, value);
  bool closed = file.close();
  if (!written || !closed) {
    show_message(ERR_CANNOT_WRITE_TARGET, COLOR_RED, 0);
    return ERR_CANNOT_WRITE_TARGET;
  }
  return MSG_DONE;
}

}  // namespace hexpoke
