// The small interface through which the program reaches the operating system.
// Everything that differs between Windows and POSIX lives behind it, one
// implementation file per platform, picked by the build.
//
// Paths cross this interface in the program's own form. On POSIX that has the
// backslash as separator: the POSIX implementation maps '/' to '\' in what it
// hands to the program and '\' to '/' in what the program hands to it. On
// Windows it is the native form, where '\' and '/' both separate. The rules
// for reading and joining them are in paths.h.
#ifndef HEXPOKE_PLATFORM_PLATFORM_H_
#define HEXPOKE_PLATFORM_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/paths.h"

namespace hexpoke::platform {

// Process set-up that the platform needs before anything is written (on POSIX:
// a closed output pipe must not kill a run half-way through a script), and
// the choice of how standard output is written (see write_output).
void prepare_process();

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

// The current working directory in program form, or nothing when the platform
// cannot report it.
std::optional<std::string> current_directory();

// A path as the user or the platform gave it, turned into program form.
std::string program_path(std::string_view native);

// A program-form path as the platform writes it, for messages to the user.
std::string native_path(std::string_view path);

// This platform's rules for program-form paths.
const PathRules& path_rules();

// What an opened path turned out to be.
enum class FileKind {
  regular,  // a plain file
  device,   // a character or block device: addressable bytes, no plain size
  other,    // a directory, a pipe or a socket: no bytes to address
};

// What tells one file apart from another, and a file from itself after a
// change: two opens that give the same identity opened the same file, with
// the same size and the same time of its last change.
struct FileIdentity {
  std::uint64_t volume = 0;  // POSIX: the device; Windows: the volume serial number
  std::uint64_t index = 0;   // POSIX: the inode; Windows: the file index
  std::uint64_t size = 0;
  std::int64_t modified_seconds = 0;  // the last change of the contents
  std::int64_t modified_nanoseconds = 0;

  bool operator==(const FileIdentity&) const = default;
};

enum class OpenMode {
  read,    // an existing file, for reading
  update,  // an existing file, for reading and writing; never created or truncated
};

// One open file. Opening never blocks and never creates a file; other
// processes may read and write the file meanwhile (no lock, no exclusive
// access). On Windows only a disk file opens: a device (CON, NUL, COM1) or a
// pipe counts as a file that cannot be opened. Offsets are 64-bit and
// absolute. The destructor closes a file that is still open; close() does it
// explicitly and tells whether it succeeded.
class File {
 public:
  File(std::string_view path, OpenMode mode);
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool is_open() const { return handle_ != kClosed; }
  FileKind kind() const;
  // The file's identity now; nothing when it cannot be had.
  std::optional<FileIdentity> identity() const;
  // The position of the end of the file; nothing when it cannot be had.
  std::optional<std::uint64_t> size() const;
  // The byte at the offset; nothing at or past the end or on an error.
  std::optional<std::uint8_t> read_byte_at(std::uint64_t offset) const;
  // Writes one byte at the offset; false when the byte could not be written.
  bool write_byte_at(std::uint64_t offset, std::uint8_t value);
  // Reads the next bytes in order; 0 at the end, nothing on an error.
  std::optional<std::size_t> read_next(std::span<char> buffer);
  // Reads up to buffer.size() bytes from the offset on, without moving the
  // position; fewer only at the end. 0 at or past the end, nothing on an error.
  std::optional<std::size_t> read_at(std::uint64_t offset, std::span<char> buffer) const;
  // Closes the file; false when the close reported a failure.
  bool close();

 private:
  static constexpr std::intptr_t kClosed = -1;
  std::intptr_t handle_ = kClosed;
};

// ---- Trees, output files and standard streams, for the companion program --

// What a path names, links followed.
enum class EntryKind {
  file,       // a plain file
  directory,
  other,      // a device, a pipe, a socket, or a dangling link
};

struct DirectoryEntry {
  std::string name;  // in program form; see representable
  EntryKind kind = EntryKind::other;
  std::uint64_t size = 0;    // for a file
  // False when the platform could not give the name in the program's
  // encoding (a Windows name outside the ANSI code page): it cannot be opened
  // by that name.
  bool representable = true;
};

// The kind of what a path names, and its size for a file; nothing when it
// cannot be examined (then last_error_text() says why).
std::optional<DirectoryEntry> examine(std::string_view path);

// The entries of a directory, "." and ".." left out, sorted by name byte for
// byte; nothing when it cannot be read (then last_error_text() says why).
std::optional<std::vector<DirectoryEntry>> list_directory(std::string_view path);

// Why the last failed call of this interface failed, in English.
std::string last_error_text();

// A file written whole or not at all. The bytes go to a new temporary file in
// the same directory; commit() puts it in place of the path, replacing a file
// that is there. Without a successful commit the temporary file is removed,
// so a failed or interrupted write leaves nothing behind and an older file
// at the path untouched. A link is followed: the file it names is replaced.
// A path that names no plain file (a device such as /dev/null or NUL, a
// pipe) cannot be replaced, and is written directly.
class OutputFile {
 public:
  explicit OutputFile(std::string_view path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool is_open() const { return handle_ != kClosed; }
  bool write(std::string_view bytes);
  bool commit();

 private:
  static constexpr std::intptr_t kClosed = -1;
  std::intptr_t handle_ = kClosed;
  std::string path_;       // the file that commit() replaces
  std::string temporary_;  // empty when the bytes go to the path directly
};

enum class Stream { output, error };

// Writes the bytes whole to standard output or standard error, exactly as
// they are; false when they could not all be written.
bool write_bytes(Stream stream, std::string_view bytes);

// The platform's line break: "\n" on POSIX, "\r\n" on Windows.
std::string_view line_break();

}  // namespace hexpoke::platform

#endif  // HEXPOKE_PLATFORM_PLATFORM_H_
