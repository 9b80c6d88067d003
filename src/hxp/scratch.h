// Memory that overflows goes to a scratch file (File::scratch), made only
// when it is first needed.
#ifndef HEXPOKE_HXP_SCRATCH_H_
#define HEXPOKE_HXP_SCRATCH_H_

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "platform/error.h"
#include "platform/file.h"

namespace hexpoke::hxp {

// Writes the bytes at the offset of a scratch file (File::scratch) that is
// made on the first write: memory that overflows goes there.
inline platform::SystemError write_to_scratch(std::optional<platform::File>& scratch, std::uint64_t offset,
                                              std::span<const char> bytes) {
  if (!scratch) {
    platform::Result<platform::File> file = platform::File::scratch();
    if (!file) return file.error();
    scratch.emplace(std::move(*file));
  }
  return scratch->write_at(offset, bytes);
}

}  // namespace hexpoke::hxp

#endif  // HEXPOKE_HXP_SCRATCH_H_
