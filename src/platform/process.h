// The process as the system starts it: its standard streams, its arguments,
// its working directory.
#ifndef HEXPOKE_PLATFORM_PROCESS_H_
#define HEXPOKE_PLATFORM_PROCESS_H_

#include <optional>
#include <string>
#include <vector>

#include "platform/names.h"

namespace hexpoke::platform {

// Process set-up before anything is opened or written: the standard streams
// are made sure of (one that is closed is opened on the null device, so
// that no file the program opens can take its place and receive its
// output); a closed output pipe or a file size limit must not kill a run
// half-way; and the form in which standard output is written is chosen
// (see write_output).
void prepare_process();

// One command-line argument in the program's encoding (the ANSI code page
// on Windows, the bytes as given on POSIX).
struct Argument {
  std::string text;
  // False when the argument holds a character that the program's encoding
  // cannot hold exactly. Text then holds '?' in its place, names nothing the
  // user meant and must not be used as a name: it is for messages only.
  bool exact = true;
  // The argument as a path in NameEncoding::utf8 takes it (names.h): on
  // Windows converted exactly from UTF-16, nothing for an unpaired
  // surrogate; on POSIX the bytes as given.
  std::optional<std::string> utf8;

  // The argument as a name, without losing a character: in the program's
  // encoding when that holds it exactly, else in UTF-8; nothing when it has
  // neither form.
  std::optional<Name> name() const {
    if (exact) return Name{text, NameEncoding::ansi};
    if (utf8) return Name{*utf8, NameEncoding::utf8};
    return std::nullopt;
  }
};

// The arguments after the program's name, as the platform splits the
// command line. On Windows they are read as the system holds them (UTF-16),
// split by the C runtime's rules as main's are, and converted exactly, never
// to a nearest match: the runtime's own conversion for main would turn ł
// into l, a full-width Ａ into A, and in code page 932 ¥ into a backslash.
std::vector<Argument> program_arguments(int argc, char** argv);

// Whether "/?" asks a program for help, as it does on Windows.
bool slash_question_asks_for_help();

// How a program's help names its manual page: "hxp(1)", which man shows; on
// Windows, which has no man, the text file that the package holds beside the
// program, "hxp.txt".
std::string manual_page(std::string_view program);

// The current working directory in program form, or nothing when the platform
// cannot report it. On Windows it is in the ANSI code page when that holds it
// exactly, else in UTF-8 (names.h): no character of it is lost.
std::optional<Name> current_directory();

}  // namespace hexpoke::platform

#endif  // HEXPOKE_PLATFORM_PROCESS_H_
