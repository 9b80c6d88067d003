// Standard output and standard error, and the key wait on the console or
// terminal itself.
#ifndef HEXPOKE_PLATFORM_CONSOLE_H_
#define HEXPOKE_PLATFORM_CONSOLE_H_

#include <string_view>

#include "platform/error.h"
#include "platform/names.h"

namespace hexpoke::platform {

// Writes the bytes (Shift_JIS texts and ANSI escapes) to standard output,
// whole, before returning. A "\n" is the line break; it reaches the console
// or file as the platform's text streams write it (LF on POSIX, CR LF on
// Windows). A file or a pipe gets exactly these bytes. Once prepare_process()
// has run, a person's screen gets the same texts in the form that it shows:
// a POSIX terminal in the character set of its locale, a Windows console as
// wide characters, with the colours as escapes or console attributes.
// Failures are not reported.
void write_output(std::string_view bytes);

// Writes the prompt and waits for one key press on the console or terminal
// itself, never on standard input; with none, writes the prompt and returns at
// once. The terminal is made ready for the key before the prompt is written,
// so a key pressed as the prompt appears (Ctrl+C too) is read as a key.
// Nothing is echoed, and the terminal is left as it was.
void wait_for_key(std::string_view prompt = {});

enum class Stream { output, error };

// Writes the bytes whole to standard output or standard error, exactly as
// they are.
SystemError write_bytes(Stream stream, std::string_view bytes);

// Writes a message whose names are in the encoding, in the form that the
// stream reads: on Windows a console gets it as wide characters, whatever its
// code page, and a file or a pipe in the ANSI code page, UTF-8 converted
// there ('?' for a character that it lacks). On POSIX the bytes as they
// stand, which are the names' own bytes.
SystemError write_text(Stream stream, std::string_view text, NameEncoding encoding);

// Whether the stream is a terminal or console that a person watches.
bool is_terminal(Stream stream);

// How many columns the terminal or console of the stream shows; 0 when it
// does not say (a pseudo-terminal that was never given a size).
Result<int> terminal_width(Stream stream);

// The platform's line break: "\n" on POSIX, "\r\n" on Windows.
std::string_view line_break();

}  // namespace hexpoke::platform

#endif  // HEXPOKE_PLATFORM_CONSOLE_H_
