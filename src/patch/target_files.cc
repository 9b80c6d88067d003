#include "patch/target_files.h"

namespace hexpoke {

using platform::File;
using platform::FileKind;
using platform::OpenMode;

bool OpenEachTime::exists(std::string_view path) {
  File file(path, OpenMode::read);
  return file.is_open() && file.kind() != FileKind::other;
}

std::optional<std::uint64_t> OpenEachTime::size(std::string_view path) {
  File file(path, OpenMode::read);
  if (!file.is_open()) return std::nullopt;
  return file.size();
}

std::optional<std::uint8_t> OpenEachTime::byte_at(std::string_view path, std::uint64_t offset) {
  File file(path, OpenMode::read);
  if (!file.is_open()) return std::nullopt;
  return file.read_byte_at(offset);
}

WriteResult OpenEachTime::write(std::string_view path, std::uint64_t offset, std::uint8_t value) {
  File file(path, OpenMode::update);
  if (!file.is_open()) return WriteResult::cannot_open;
  // The close is judged too: a write that fails only when the data leaves
  // (a full disk, a network file) must not pass as success.
  bool written = file.write_byte_at(offset, value);
  bool closed = !file.close();
  return written && closed ? WriteResult::written : WriteResult::cannot_write;
}

}  // namespace hexpoke
