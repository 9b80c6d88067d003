// The probes of a target file and the one-byte write. Each operation opens
// the file, does its one thing and closes it again: nothing stays open and
// nothing is remembered between operations.
#ifndef HEXPOKE_PATCH_TARGET_H_
#define HEXPOKE_PATCH_TARGET_H_

#include <cstdint>
#include <string_view>

#include "report/message.h"

namespace hexpoke {

// The file can be opened for reading and holds addressable bytes (a
// directory, a pipe or a socket does not): 0, else ERR_FILE_NOT_FOUND.
MessageCode target_exists(std::string_view path);

// The address lies inside the file: 0, else ERR_ADDRESS_OUT_OF_FILE.
MessageCode check_address(std::string_view path, std::uint32_t address);

// The byte at the address equals old: 0, else ERR_OLD_VALUE_MISMATCH. Where
// the file has no byte (at or past its end) no old value matches.
MessageCode verify_old_value(std::string_view path, std::uint32_t address, std::uint8_t old);

// Writes the byte at the address; at or past the end the file grows to
// address + 1 bytes. Reports its own failure in red and returns it:
// ERR_CANNOT_OPEN_TARGET, or ERR_CANNOT_WRITE_TARGET when the byte or the
// close fails.
MessageCode write_byte(std::string_view path, std::uint32_t address, std::uint8_t value);

}  // namespace hexpoke

#endif  // HEXPOKE_PATCH_TARGET_H_
