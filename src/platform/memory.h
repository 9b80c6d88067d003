// Fresh memory, which the system hands out a page at a time, each page on
// the first write to it: a fault that costs far more than filling the page,
// most of all in a virtual machine.
#ifndef HEXPOKE_PLATFORM_MEMORY_H_
#define HEXPOKE_PLATFORM_MEMORY_H_

#include <cstddef>

namespace hexpoke::platform {

// Makes the pages of the bytes present and writable at once, with one call
// instead of a fault for each, where the system can (Linux 5.14 and later);
// elsewhere, and for pages that cannot be, it does nothing and the first
// writes fault them in as usual. Only for memory that is about to be
// written whole.
void prefault(void* start, std::size_t bytes);

}  // namespace hexpoke::platform

#endif  // HEXPOKE_PLATFORM_MEMORY_H_
