#include "platform/names.h"

#include <algorithm>

#include "platform/native_paths.h"

namespace hexpoke::platform {

bool is_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    // The length of the sequence and the range its second byte must lie in:
    // the narrow ranges after E0, ED, F0 and F4 rule out overlong forms,
    // surrogates and code points beyond U+10FFFF.
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (text.size() - i < length) return false;
    unsigned char second = static_cast<unsigned char>(text[i + 1]);
    if (second < low || second > high) return false;
    for (std::size_t k = 2; k < length; ++k) {
      unsigned char next = static_cast<unsigned char>(text[i + k]);
      if (next < 0x80 || next > 0xBF) return false;
    }
    i += length;
  }
  return true;
}

bool reads_as_utf8(std::string_view value) {
  bool beyond_ascii = std::any_of(value.begin(), value.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  return beyond_ascii && is_utf8(value);
}

NameEncoding joined_encoding(NameEncoding a, NameEncoding b) {
  return a == NameEncoding::utf8 || b == NameEncoding::utf8 ? NameEncoding::utf8 : NameEncoding::ansi;
}

bool likely_utf8_value(std::string_view value) { return reads_as_utf8(value) && !program_encoding_reads_utf8(); }

}  // namespace hexpoke::platform
