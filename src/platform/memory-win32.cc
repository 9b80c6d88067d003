#include "platform/memory.h"

namespace hexpoke::platform {

// Windows commits a page on its first write; there is no call that makes
// fresh pages writable ahead of it, so they come as they are written.
void prefault(void*, std::size_t) {}

}  // namespace hexpoke::platform
