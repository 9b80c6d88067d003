#include "platform/output_form.h"

#include <algorithm>
#include <array>
#include <string>

namespace hexpoke::platform::output_form {
namespace {

// A character set name as it compares: upper case, without the separators
// that its spellings differ in ("eucJP", "EUC-JP" and "euc_jp" are one).
std::string folded(std::string_view name) {
  std::string key;
  for (char c : name) {
    if (c == '-' || c == '_' || c == '.' || c == ' ') continue;
    key += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return key;
}

// The terminal already shows the program's own bytes as they are meant.
constexpr std::array kShiftJisNames = {
    "SHIFTJIS", "SJIS", "CP932", "MS932", "WINDOWS31J", "MSKANJI", "CSSHIFTJIS", "CSWINDOWS31J", "IBM943",
};

// The character set of the C and POSIX locales: no locale was chosen, and
// nothing would be gained by converting.
constexpr std::array kAsciiNames = {"", "ANSIX341968", "ASCII", "USASCII", "646", "ISO646US"};

template <std::size_t N>
bool one_of(const std::string& key, const std::array<const char*, N>& names) {
  return std::find(names.begin(), names.end(), key) != names.end();
}

}  // namespace

std::string_view locale_name(const char* lc_all, const char* lc_ctype, const char* lang) {
  for (const char* value : {lc_all, lc_ctype, lang})
    if (value && *value) return value;
  return {};
}

std::string_view charset_in_locale_name(std::string_view locale) {
  std::size_t dot = locale.find('.');
  if (dot == std::string_view::npos) return {};
  std::string_view charset = locale.substr(dot + 1);
  return charset.substr(0, charset.find('@'));
}

Choice choose(Destination destination, std::string_view charset, bool console_escapes) {
  switch (destination) {
    case Destination::console:
      return {console_escapes ? Form::console_escapes : Form::console_attributes, {}};
    case Destination::terminal: {
      std::string key = folded(charset);
      if (one_of(key, kShiftJisNames) || one_of(key, kAsciiNames)) return {Form::bytes, {}};
      if (key == "UTF8") return {Form::converted, "UTF-8"};
      return {Form::converted, charset};
    }
    case Destination::other:
      break;
  }
  return {Form::bytes, {}};
}

}  // namespace hexpoke::platform::output_form
