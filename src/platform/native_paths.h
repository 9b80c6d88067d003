// How paths cross between the program and the system. Paths cross in the
// program's own form. On POSIX that has the backslash as separator: '/'
// becomes '\' in what the system hands to the program and '\' becomes '/'
// in what the program hands to it. On Windows it is the native form, where
// '\' and '/' both separate. The rules for reading and joining them are in
// paths.h; the encodings of names are in names.h.
#ifndef HEXPOKE_PLATFORM_NATIVE_PATHS_H_
#define HEXPOKE_PLATFORM_NATIVE_PATHS_H_

#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/names.h"
#include "platform/paths.h"

namespace hexpoke::platform {

// A path as the user or the platform gave it, turned into program form.
std::string program_path(std::string_view native);

// A program-form path as the platform writes it, for messages to the user.
std::string native_path(std::string_view path);

// This platform's rules for program-form paths in the encoding: on Windows
// the double-byte characters of the ANSI code page, which UTF-8 names do not
// have.
const PathRules& path_rules(NameEncoding encoding = NameEncoding::ansi);

// A program-form path in the program's encoding re-expressed in another one:
// the directory of a script whose names are UTF-8, which comes from the
// command line in the ANSI code page. Nothing when the path is not valid text
// there. On POSIX the path as it stands.
std::optional<std::string> path_in(NameEncoding encoding, std::string_view path);

// A name re-expressed in the encoding given, from whichever it is written
// in: the folder of a script given in UTF-8 by the command line, joined to
// the script's names. Nothing when the text is not valid in its encoding, or
// the encoding given cannot hold it exactly. On POSIX the text as it stands.
std::optional<std::string> path_in(NameEncoding encoding, const Name& path);

// A PATH or FILE value of a script without the byte-order mark (in the
// program's encoding) as a UTF-8 name, for a script whose folder only UTF-8
// can name. A value that is not valid text in the program's encoding names
// no file there, and names none here either: it comes out as no valid UTF-8
// (the byte FF before it), which opens nothing and shows as '?'. On POSIX
// the value as it stands.
std::string value_in_utf8(std::string_view value);

// Whether the text is valid in the ANSI code page, so that it names the file
// it spells. Always on POSIX, where names are bytes.
bool is_ansi_text(std::string_view text);

// Whether a name in UTF-8 names the same file in the program's encoding: on
// POSIX, where names are bytes, and on Windows in code page 65001.
bool program_encoding_reads_utf8();

// The program's encoding by name, for messages: "code page 1252" on Windows,
// "bytes" on POSIX.
std::string program_encoding_name();

// Text of the encoding re-expressed in the program's encoding, for messages
// only, never for a name: on Windows UTF-8 in the ANSI code page, with '?'
// for a character that it lacks and for text that is no UTF-8. On POSIX the
// text as it stands.
std::string shown_in_program_encoding(NameEncoding encoding, std::string_view text);

// The full path of what a program-form path names, with every link followed
// and no "." or ".." step left, as the platform writes paths (POSIX: '/';
// Windows: '\', in the encoding of the path given): for telling whether one
// path lies within another (path_rules(encoding).lies_within) and for
// messages. On Windows a full path that the encoding cannot hold exactly
// fails with ERROR_NO_UNICODE_TRANSLATION.
Result<std::string> resolved_path(std::string_view path, NameEncoding encoding = NameEncoding::ansi);

}  // namespace hexpoke::platform

#endif  // HEXPOKE_PLATFORM_NATIVE_PATHS_H_
