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

// The entries of a directory, "." and ".." left out, sorted by name byte for
// byte, then by utf8_name. The path is in the encoding given, as for File.
Result<std::vector<DirectoryEntry>> list_directory(std::string_view path,
                                                   NameEncoding encoding = NameEncoding::ansi);

}  // namespace hexpoke::platform

#endif  // HEXPOKE_PLATFORM_TREE_H_
