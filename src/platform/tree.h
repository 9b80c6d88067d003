// Folders and what they hold, for hxp diff.
#ifndef HEXPOKE_PLATFORM_TREE_H_
#define HEXPOKE_PLATFORM_TREE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/file.h"
#include "platform/names.h"

namespace hexpoke::platform {

// What a path names, links followed.
enum class EntryKind {
  file,       // a plain file
  directory,
  other,      // a device, a pipe, a socket, or a dangling link
};

struct DirectoryEntry {
  // In program form; see representable. A name that is not representable
  // holds '?' for each character that the encoding lacks, for messages only.
  std::string name;
  EntryKind kind = EntryKind::other;
  std::uint64_t size = 0;  // for a file
  // False when the platform could not give the name in the program's
  // encoding (a Windows name outside the ANSI code page, a POSIX name with a
  // backslash): it cannot be opened by that name.
  bool representable = true;
  // The name as a path in NameEncoding::utf8 takes it, for a script with the
  // byte-order mark: on Windows its UTF-8 form, on POSIX its bytes as they
  // stand. Nothing for a Windows name that has no UTF-8 form (an unpaired
  // surrogate) or a POSIX name with a backslash.
  std::optional<std::string> utf8_name;
  // What the entry is, links followed, where the platform could tell.
  std::optional<FileId> id;
  bool link = false;  // the entry itself is a symbolic link
};

// The kind of what a path names, its id, and its size for a file. The path is
// in the encoding given, as for File.
Result<DirectoryEntry> examine(std::string_view path, NameEncoding encoding = NameEncoding::ansi);

// The entries of a directory, "." and ".." left out, sorted by
// compare_names, then by utf8_name. Every entry has its id where the system
// gives one, links followed (on Windows that takes one open of each entry).
// The path is in the encoding given, as for File.
Result<std::vector<DirectoryEntry>> list_directory(std::string_view path,
                                                   NameEncoding encoding = NameEncoding::ansi);

// Compares two entry names (program form) as the platform's file systems
// tell names apart: <0, 0 or >0. POSIX: byte for byte. Windows: without
// regard to case, as NTFS and FAT look names up (an ordinal comparison of
// the UTF-16 names with case ignored), so that "Level.DAT" and "level.dat"
// are one name. The names are in the encoding given.
int compare_names(std::string_view a, std::string_view b, NameEncoding encoding = NameEncoding::ansi);

// How names are matched against patterns on this platform: ignore_case as
// compare_names does, and on Windows the test of the ANSI code page's lead
// bytes, so that the second byte of a double-byte character is never taken
// for a character of its own (nullptr on POSIX: every byte is one).
struct NameRules {
  bool ignore_case = false;
  bool (*is_lead_byte)(unsigned char byte) = nullptr;
};
NameRules name_rules();

}  // namespace hexpoke::platform

#endif  // HEXPOKE_PLATFORM_TREE_H_
