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

// The usage screen in Shift_JIS, with "\n" line breaks, up to the prompt.
inline std::string usage_screen() {
  return "HEXPOKE Version.1.04\n"
         "(1)HEXPOKE xxxxxxxx.HXP\n" +
         sjis("   (例) Hexpoke test.hxp") + "\n\n" + sjis("(2)HEXPOKE [書換ファイル] [ｱﾄﾞﾚｽ] [旧値] [新値]") + "\n" +
         sjis("   (例) Hexpoke readme.exe 00FED33 FD BD") + "\n\n" + sjis("(3)HEXPOKE [書換ファイル] [ｱﾄﾞﾚｽ] [新値]") +
         "\n" + sjis("   (例) Hexpoke readme.exe 00FED33 BD") + "\n\n";
}

inline std::string red(const char* text, std::uint64_t line = 0) { return lines(report(31, text, line)); }
inline std::string green(const char* text) { return lines(report(32, text)); }
inline std::string white(const char* text) { return lines(report(37, text)); }
// The prompt that ends the usage screen and every script run.
inline std::string prompt() { return white(kPressAnyKey); }

}  // namespace hexpoke::testing

#endif  // HEXPOKE_TESTS_E2E_MESSAGES_H_
