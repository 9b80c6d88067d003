// The form in which the reports reach standard output. Programs and files get
// the Shift_JIS bytes and escapes as they stand; a person looking at a
// terminal or a console gets the same texts in a form that it shows. The
// choice is kept apart from the platform layers, which only report what they
// find (a terminal, a console or neither; the terminal's character set;
// whether the console interprets escapes), so that it can be tried anywhere.
#ifndef HEXPOKE_PLATFORM_OUTPUT_FORM_H_
#define HEXPOKE_PLATFORM_OUTPUT_FORM_H_

#include <string_view>

namespace hexpoke::platform::output_form {

// What standard output is.
enum class Destination {
  other,     // a file, a pipe, a device: whatever reads it wants the bytes
  terminal,  // a POSIX terminal
  console,   // a Windows console
};

enum class Form {
  bytes,               // the Shift_JIS bytes and the escapes, as they stand
  converted,           // the texts in the terminal's character set; escapes as they stand
  console_escapes,     // wide texts, written to a console that interprets the escapes
  console_attributes,  // wide texts; colours set as console attributes, no escape written
};

struct Choice {
  Form form = Form::bytes;
  // For Form::converted, the character set to convert the texts to, by a
  // name that iconv knows.
  std::string_view charset;
};

// The locale that the C library takes for the character set: the first of
// LC_ALL, LC_CTYPE and LANG that is set and not empty; empty when none is.
std::string_view locale_name(const char* lc_all, const char* lc_ctype, const char* lang);

// The character set that a locale name states ("ja_JP.eucJP@cjk" states
// "eucJP"); empty when it states none. This stands in for the C library's
// answer when the locale is not installed: the terminal still shows the
// character set that the user named.
std::string_view charset_in_locale_name(std::string_view locale);

// The form for a destination. charset is the terminal's character set (only
// a terminal looks at it); console_escapes whether the console could be put
// into the mode in which it interprets escapes (only a console looks at it).
//   - A terminal whose character set is UTF-8 or any other that iconv may
//     hold the texts in gets them converted; one whose character set is
//     Shift_JIS (CP932 and its other names) or ASCII (the C and POSIX
//     locales, or no locale at all) gets the bytes.
//   - A console gets wide texts, with escapes or with attributes.
//   - Anything else gets the bytes.
Choice choose(Destination destination, std::string_view charset, bool console_escapes);

}  // namespace hexpoke::platform::output_form

#endif  // HEXPOKE_PLATFORM_OUTPUT_FORM_H_
