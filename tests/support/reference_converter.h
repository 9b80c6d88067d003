// Character set conversions made by Python's codecs: a converter of its own,
// apart from the C library's iconv that the program converts with, against
// which the program's conversions are proved. Needs python3.
#ifndef HEXPOKE_TESTS_SUPPORT_REFERENCE_CONVERTER_H_
#define HEXPOKE_TESTS_SUPPORT_REFERENCE_CONVERTER_H_

#include <string>
#include <string_view>
#include <vector>

namespace hexpoke::testing {

// Each text converted from one character set to another, by Python's codec
// names ("shift_jis", "utf-8", "euc_jp", "utf-16-le"). Fails the test when
// python3 is missing or a text does not convert; the texts hold no zero byte.
std::vector<std::string> reference_conversion(const std::vector<std::string>& texts, std::string_view from,
                                              std::string_view to);
std::string reference_conversion(std::string_view text, std::string_view from, std::string_view to);

}  // namespace hexpoke::testing

#endif  // HEXPOKE_TESTS_SUPPORT_REFERENCE_CONVERTER_H_
