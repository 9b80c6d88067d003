#include "support/allocation_count.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<std::size_t> g_allocations{0};
}  // namespace

namespace hexpoke::testing {
std::size_t allocations_so_far() { return g_allocations.load(); }
}  // namespace hexpoke::testing

// The array forms of the standard library call this one.
void* operator new(std::size_t size) {
  ++g_allocations;
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}

// Replaced as well: a sanitizer's runtime brings its own, whose blocks the
// deletes below must not free (std::stable_sort takes its buffer from here).
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  ++g_allocations;
  return std::malloc(size == 0 ? 1 : size);
}

void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
