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

namespace hexpoke::platform {

// What a path names, links followed.
enum class EntryKind {
  file,       // a plain file
  directory,
  other,      // a device, a pipe, a socket, or a dangling link
};

struct DirectoryEntry {
  std::string name;  // in program form; see representable
  EntryKind kind = EntryKind::other;
  std::uint64_t size = 0;  // for a file
  // False when the platform could not give the name in the program's
  // encoding (a Windows name outside the ANSI code page): it cannot be opened
  // by that name.
  bool representable = true;
  // What the entry is, links followed, where the platform could tell.
  std::optional<FileId> id;
  bool link = false;  // the entry itself is a symbolic link
};

// The kind of what a path names, its id, and its size for a file.
Result<DirectoryEntry> examine(std::string_view path);

// The entries of a directory, "." and ".." left out, sorted by name byte for
// byte.
Result<std::vector<DirectoryEntry>> list_directory(std::string_view path);

}  // namespace hexpoke::platform

#endif  // HEXPOKE_PLATFORM_TREE_H_
