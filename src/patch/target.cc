/*
 * Turns each answer from a TargetFiles into a MessageCode for the caller. The three probes only
 * translate, and may hand back what they saw through optional out-pointers. write_byte alone
 * reports to the Reporter, so its callers must not report the failure again.
 */
#include "patch/target.h"

namespace hexpoke {

MessageCode target_exists(TargetFiles& files, std::string_view path) {
  return files.exists(path) ? MSG_DONE : ERR_FILE_NOT_FOUND;
}

MessageCode check_address(TargetFiles& files, std::string_view path, std::uint32_t address,
                          std::optional<std::uint64_t>* size) {
  std::optional<std::uint64_t> file_size = files.size(path);
  if (size) *size = file_size;
  // The comparison is made against the 64-bit size, so a file over 4 GiB accepts any 32-bit
  // address. A file whose size cannot be had counts as out of file, and size has already been set
  // to nothing in that case.
  if (!file_size || address >= *file_size) return ERR_ADDRESS_OUT_OF_FILE;
  return MSG_DONE;
}

MessageCode verify_old_value(TargetFiles& files, std::string_view path, std::uint32_t address, std::uint8_t old,
                             std::optional<std::uint8_t>* found, bool* deferred) {
  std::optional<std::uint8_t> byte;
  Comparison comparison = files.compare_byte(path, address, old, byte);
  if (found) *found = byte;
  if (deferred) *deferred = comparison == Comparison::deferred;
  // A deferred comparison passes as MSG_DONE here; only the deferred flag tells the caller that
  // the byte is still unchecked.
  return comparison == Comparison::different ? ERR_OLD_VALUE_MISMATCH : MSG_DONE;
}

MessageCode write_byte(TargetFiles& files, Reporter& reporter, std::string_view path, std::uint32_t address,
                       std::uint8_t value, LineNumber line) {
  WriteResult result = files.write(path, address, value);
  if (result == WriteResult::written) return MSG_DONE;
  Finding finding;
  finding.line = line;
  // cannot_open maps to ERR_CANNOT_OPEN_TARGET; every other failure maps to
  // ERR_CANNOT_WRITE_TARGET. The finding carries the line, path, address and value, and its code
  // is also the return value.
  finding.code = result == WriteResult::cannot_open ? ERR_CANNOT_OPEN_TARGET : ERR_CANNOT_WRITE_TARGET;
  finding.target.assign(path);
  finding.address = address;
  finding.new_value = value;
  reporter.write_failed(finding);
  return finding.code;
}

}  // namespace hexpoke
