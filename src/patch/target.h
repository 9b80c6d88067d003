// The probes of a target file and the one-byte write. Each asks the target
// files (target_files.h) for one thing; with hexpoke's files each opens the
// file, does its one thing and closes it again.
#ifndef HEXPOKE_PATCH_TARGET_H_
#define HEXPOKE_PATCH_TARGET_H_

#include <cstdint>
#include <optional>
#include <string_view>

#include "report/reporter.h"
#include "patch/target_files.h"
#include "report/message.h"

namespace hexpoke {

// The file can be opened for reading and holds addressable bytes (a
// directory, a pipe or a socket does not): 0, else ERR_FILE_NOT_FOUND.
MessageCode target_exists(TargetFiles& files, std::string_view path);

// The address lies inside the file: 0, else ERR_ADDRESS_OUT_OF_FILE. The size
// that was compared is left in size, when one was had.
MessageCode check_address(TargetFiles& files, std::string_view path, std::uint32_t address,
                          std::optional<std::uint64_t>* size = nullptr);

// The byte at the address equals old: 0, else ERR_OLD_VALUE_MISMATCH. Where
// the file has no byte (at or past its end) no old value matches. The byte
// that was compared is left in found, when there was one. Files that defer
// the comparison (target_files.h) pass it for now: deferred is then set.
MessageCode verify_old_value(TargetFiles& files, std::string_view path, std::uint32_t address, std::uint8_t old,
                             std::optional<std::uint8_t>* found = nullptr, bool* deferred = nullptr);

// Writes the byte at the address; at or past the end the file grows to
// address + 1 bytes. Reports its own failure to the reporter and returns it:
// ERR_CANNOT_OPEN_TARGET, or ERR_CANNOT_WRITE_TARGET when the byte or the
// close fails. line is the script line that asks for the write, or 0.
MessageCode write_byte(TargetFiles& files, Reporter& reporter, std::string_view path, std::uint32_t address,
                       std::uint8_t value, LineNumber line = 0);

}  // namespace hexpoke

#endif  // HEXPOKE_PATCH_TARGET_H_
