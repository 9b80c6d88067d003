// Counts the allocations of the whole test program (every call of the global
// operator new), so that a test can show that a piece of code allocates
// nothing. Only the unit tests link it: it replaces the global operator new.
#ifndef HEXPOKE_TESTS_SUPPORT_ALLOCATION_COUNT_H_
#define HEXPOKE_TESTS_SUPPORT_ALLOCATION_COUNT_H_

#include <cstddef>

namespace hexpoke::testing {

// The number of allocations since the program started.
std::size_t allocations_so_far();

}  // namespace hexpoke::testing

#endif  // HEXPOKE_TESTS_SUPPORT_ALLOCATION_COUNT_H_
