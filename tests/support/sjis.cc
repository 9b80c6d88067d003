/*
 * Encodes expected texts to Shift_JIS with iconv and builds the coloured report lines the program
 * prints, so tests can compare raw bytes.
 */
#include "support/sjis.h"

#include <gtest/gtest.h>
#include <iconv.h>


namespace hexpoke::testing {

std::string sjis(std::string_view utf8) {
  iconv_t converter = iconv_open("SHIFT_JIS", "UTF-8");
  EXPECT_NE(converter, reinterpret_cast<iconv_t>(-1)) << "no UTF-8 to Shift_JIS converter";
  std::string in(utf8);
  // The buffer is sized generously; resize then cuts the unused out_left bytes.
  std::string out(in.size() * 2 + 8, '\0');
  char* in_ptr = in.data();
  std::size_t in_left = in.size();
  char* out_ptr = out.data();
  std::size_t out_left = out.size();
  std::size_t result = iconv(converter, &in_ptr, &in_left, &out_ptr, &out_left);
  iconv_close(converter);
  EXPECT_NE(result, static_cast<std::size_t>(-1)) << "cannot encode: " << utf8;
  out.resize(out.size() - out_left);
  return out;
}

std::string report(int colour, std::string_view utf8_text, std::uint64_t line) {
  std::string bytes = "\x1b[" + std::to_string(colour) + "m";
  if (line != 0) {
    std::string digits = std::to_string(line);
    bytes += "[" + std::string(digits.size() < 5 ? 5 - digits.size() : 0, '0') + digits + "]";
  }
  return bytes + sjis(utf8_text) + "\x1b[0m\n";
}

}  // namespace hexpoke::testing
