// Expected texts for the tests, written in UTF-8 and encoded to Shift_JIS by
// the C library's converter, independently of the program's own catalogue.
#ifndef HEXPOKE_TESTS_SUPPORT_SJIS_H_
#define HEXPOKE_TESTS_SUPPORT_SJIS_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace hexpoke::testing {

// The Shift_JIS bytes of a UTF-8 text; fails the test when it has none.
std::string sjis(std::string_view utf8);

// One report line as the program writes it: colour escape, optional
// "[NNNNN]" prefix, the Shift_JIS text, the reset sequence and "\n".
std::string report(int colour, std::string_view utf8_text, std::uint64_t line = 0);

}  // namespace hexpoke::testing

#endif  // HEXPOKE_TESTS_SUPPORT_SJIS_H_
