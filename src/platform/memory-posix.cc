#include "platform/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace hexpoke::platform {

void prefault(void* start, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  static const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  // madvise takes a start on a page boundary; populating a page changes
  // none of its bytes, whatever else it holds.
  std::uintptr_t from = reinterpret_cast<std::uintptr_t>(start) & ~(page - 1);
  std::uintptr_t to = reinterpret_cast<std::uintptr_t>(start) + bytes;
  if (to <= from) return;
  // A kernel that does not know the advice refuses it; the faults then come
  // one by one, as without it.
  madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
  (void)start;
  (void)bytes;
#endif
}

}  // namespace hexpoke::platform
