/*
 * The base class's fingerprint works through size and byte_at alone. OpenEachTime answers each
 * call with its own platform::File, opened in the name encoding set on the TargetFiles. Reads use
 * read mode and writes use update mode. OpenEachTime replaces the fingerprint with a single open,
 * because the base version would ask for the file once per byte.
 */
#include "patch/target_files.h"

namespace hexpoke {

using platform::File;
using platform::FileKind;
using platform::OpenMode;

std::optional<Fingerprint> TargetFiles::fingerprint(std::string_view path) {
  std::optional<std::uint64_t> bytes = size(path);
  if (!bytes) return std::nullopt;
  Hasher hasher;
  // One byte_at call per offset. If the file shrinks during the loop, byte_at gives nothing and so
  // does the fingerprint. A size of 0 hashes no bytes at all.
  for (std::uint64_t offset = 0; offset < *bytes; ++offset) {
    std::optional<std::uint8_t> byte = byte_at(path, offset);
    if (!byte) return std::nullopt;
    // The byte is fed as a one-character view, so every value from 00 to FF is hashed as a single
    // byte.
    char c = static_cast<char>(*byte);
    hasher.update(std::string_view(&c, 1));
  }
  return hasher.finish();
}

bool OpenEachTime::exists(std::string_view path) {
  File file(path, OpenMode::read, name_encoding());
  // Opening alone is not enough: a directory, pipe or socket reports kind other and is rejected.
  return file.is_open() && file.kind() != FileKind::other;
}

std::optional<std::uint64_t> OpenEachTime::size(std::string_view path) {
  File file(path, OpenMode::read, name_encoding());
  if (!file.is_open()) return std::nullopt;
  return file.size();
}

std::optional<std::uint8_t> OpenEachTime::byte_at(std::string_view path, std::uint64_t offset) {
  File file(path, OpenMode::read, name_encoding());
  if (!file.is_open()) return std::nullopt;
  return file.read_byte_at(offset);
}

WriteResult OpenEachTime::write(std::string_view path, std::uint64_t offset, std::uint8_t value) {
  // Update mode does not create the file; a missing path ends here as cannot_open.
  File file(path, OpenMode::update, name_encoding());
  if (!file.is_open()) return WriteResult::cannot_open;
  // The close is judged too: a write that fails only when the data leaves
  // (a full disk, a network file) must not pass as success.
  bool written = file.write_byte_at(offset, value);
  // close() yields a false value on success, hence the negation. The write result and the close
  // result are combined only after both have run.
  bool closed = !file.close();
  return written && closed ? WriteResult::written : WriteResult::cannot_write;
}

// One open for the whole file.
std::optional<Fingerprint> OpenEachTime::fingerprint(std::string_view path) {
  File file(path, OpenMode::read, name_encoding());
  if (!file.is_open()) return std::nullopt;
  // fingerprint_of reads the open file; a failed read gives nothing rather than a partial
  // fingerprint.
  platform::Result<Fingerprint> fingerprint = fingerprint_of(file);
  if (!fingerprint) return std::nullopt;
  return *fingerprint;
}

}  // namespace hexpoke
