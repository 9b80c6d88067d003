// The program's reports as the end-to-end tests expect them on its standard
// output, with the line breaks of the program under test.
#ifndef HEXPOKE_TESTS_E2E_MESSAGES_H_
#define HEXPOKE_TESTS_E2E_MESSAGES_H_

#include <cstdint>
#include <string>

#include "support/messages.h"
#include "support/program.h"
#include "support/sjis.h"

namespace hexpoke::testing {

inline std::string red(const char* text, std::uint64_t line = 0) { return lines(report(31, text, line)); }
inline std::string green(const char* text) { return lines(report(32, text)); }
inline std::string white(const char* text) { return lines(report(37, text)); }
// The prompt that ends the usage screen and every script run.
inline std::string prompt() { return white(kPressAnyKey); }

}  // namespace hexpoke::testing

#endif  // HEXPOKE_TESTS_E2E_MESSAGES_H_
