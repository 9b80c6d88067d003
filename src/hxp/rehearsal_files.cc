/*
 * Answers reads of the target files as if the rehearsed writes had been made, and writes nothing.
 * Each path's writes sit in a map from offsets to bytes, together with the size they reach. size
 * and byte_at lay that map over what the real files say, and write only records, turning away any
 * path the real files lack.
 */
#include "hxp/rehearsal_files.h"

#include <algorithm>

namespace hexpoke::hxp {

RehearsalFiles::Written* RehearsalFiles::written_to(std::string_view path) {
  auto found = written_.find(path);
  return found == written_.end() ? nullptr : &found->second;
}

std::optional<std::uint64_t> RehearsalFiles::size(std::string_view path) {
  std::optional<std::uint64_t> real = real_.size(path);
  Written* written = written_to(path);
  // The size is the larger of the real size and the size the writes reached. A real size of 4 and
  // a write at 6 give 7; with no writes for the path, the real size stands.
  if (!real || !written) return real;
  return std::max(*real, written->size);
}

std::optional<std::uint8_t> RehearsalFiles::byte_at(std::string_view path, std::uint64_t offset) {
  Written* written = written_to(path);
  if (written) {
    auto byte = written->bytes.find(offset);
    if (byte != written->bytes.end()) return byte->second;
  }
  std::optional<std::uint64_t> real_size = real_.size(path);
  // Between the real end and a byte written past it, a grown file reads zeros.
  if (written && real_size && offset >= *real_size && offset < written->size) return 0;
  return real_.byte_at(path, offset);
}

WriteResult RehearsalFiles::write(std::string_view path, std::uint64_t offset, std::uint8_t value) {
  if (!real_.exists(path)) return WriteResult::cannot_open;
  Written* written = written_to(path);
  if (!written) written = &written_.emplace(std::string(path), Written{}).first->second;
  written->bytes[offset] = value;
  written->size = std::max(written->size, offset + 1);
  return WriteResult::written;
}

}  // namespace hexpoke::hxp
