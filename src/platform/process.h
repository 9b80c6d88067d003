// The process as the system starts it: its standard streams, its arguments,
// its working directory.
#ifndef HEXPOKE_PLATFORM_PROCESS_H_
#define HEXPOKE_PLATFORM_PROCESS_H_

#include <optional>
#include <string>
#include <vector>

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
  // cannot hold exactly; text then names nothing the user meant and must
  // not be used as a name.
  bool exact = true;
};

// The arguments after the program's name, as the platform splits the
// command line. On Windows they are read as the system holds them (UTF-16)
// and converted exactly, never to a nearest match.
std::vector<Argument> program_arguments(int argc, char** argv);

// The current working directory in program form, or nothing when the platform
// cannot report it.
std::optional<std::string> current_directory();

}  // namespace hexpoke::platform

#endif  // HEXPOKE_PLATFORM_PROCESS_H_
