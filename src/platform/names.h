// The encodings in which names reach the system, and the rules about them
// that do not depend on the platform.
//
// A name comes in the program's own encoding: the bytes of the command line
// and of a script without a byte-order mark, which on Windows are in the ANSI
// code page. A script that begins with the UTF-8 byte-order mark holds UTF-8
// names. On POSIX both are bytes as they stand, since the system takes names
// as bytes. On Windows each is converted exactly into UTF-16 for the wide
// file calls, never to a nearest match: a name that is not valid text in its
// encoding names no file.
#ifndef HEXPOKE_PLATFORM_NAMES_H_
#define HEXPOKE_PLATFORM_NAMES_H_

#include <string>
#include <string_view>

namespace hexpoke::platform {

enum class NameEncoding {
  ansi,  // the program's form: the ANSI code page on Windows, bytes on POSIX
  utf8,  // UTF-8, as a script with the byte-order mark holds it
};

// A name with the encoding it is written in. Names from the system (the
// command line, the current directory) come so: in the program's encoding
// where it holds them exactly, else in UTF-8, which loses no character (on
// Windows, a name with characters that the ANSI code page lacks).
struct Name {
  std::string text;
  NameEncoding encoding = NameEncoding::ansi;
};

// The encoding in which names of the two encodings are joined into one path:
// UTF-8 when either is UTF-8, since UTF-8 holds every name that the program's
// encoding holds, and not the other way round.
NameEncoding joined_encoding(NameEncoding a, NameEncoding b);

// Whether the text is well-formed UTF-8: every sequence complete, none in a
// longer form than needed, no surrogate, nothing beyond U+10FFFF.
bool is_utf8(std::string_view text);

// Whether a value holds a character beyond ASCII and is well-formed UTF-8:
// as a script saved in UTF-8 holds it, with or without the byte-order mark.
bool reads_as_utf8(std::string_view value);

// Whether a value of a script without the byte-order mark names another file
// than its writer most likely meant: it reads as UTF-8, and the program's
// encoding does not read it so. On Windows in every ANSI code page but 65001
// (UTF-8), 1252 included, whose every byte is some character: there a name
// saved as UTF-8 names the file of its code page reading (Ã© for é), or none.
// Never on POSIX, where names are bytes whatever their encoding.
bool likely_utf8_value(std::string_view value);

}  // namespace hexpoke::platform

#endif  // HEXPOKE_PLATFORM_NAMES_H_
