// Folders on POSIX.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/native_paths.h"
#include "platform/posix.h"
#include "platform/tree.h"

namespace hexpoke::platform {
namespace {

EntryKind kind_of(const struct stat& status) {
  if (S_ISREG(status.st_mode)) return EntryKind::file;
  if (S_ISDIR(status.st_mode)) return EntryKind::directory;
  return EntryKind::other;
}

DirectoryEntry entry_of(const struct stat& status) {
  DirectoryEntry entry;
  entry.kind = kind_of(status);
  if (entry.kind == EntryKind::file) entry.size = static_cast<std::uint64_t>(status.st_size);
  entry.id = FileId{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
  return entry;
}

}  // namespace

// Names are bytes here, in either encoding.
Result<DirectoryEntry> examine(std::string_view path, NameEncoding) {
  NativePath native(path);
  struct stat status;
  if (stat(native.c_str(), &status) != 0) return last_system_error();
  DirectoryEntry entry = entry_of(status);
  struct stat link_status;
  entry.link = lstat(native.c_str(), &link_status) == 0 && S_ISLNK(link_status.st_mode);
  return entry;
}

Result<std::vector<DirectoryEntry>> list_directory(std::string_view path, NameEncoding) {
  NativePath native(path);
  int fd = ::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* directory = fd < 0 ? nullptr : fdopendir(fd);
  if (!directory) {
    SystemError error = last_system_error();
    if (fd >= 0) ::close(fd);
    return error;
  }
  std::vector<DirectoryEntry> entries;
  SystemError error;
  for (;;) {
    errno = 0;
    dirent* found = readdir(directory);
    if (!found) {
      if (errno != 0) error = last_system_error();
      break;
    }
    std::string_view name = found->d_name;
    if (name == "." || name == "..") continue;
    struct stat status;
    DirectoryEntry entry;
    // A dangling link or an entry that went away has nothing to read: it
    // stays of the kind other.
    if (fstatat(dirfd(directory), found->d_name, &status, 0) == 0) entry = entry_of(status);
    struct stat link_status;
    entry.link = fstatat(dirfd(directory), found->d_name, &link_status, AT_SYMLINK_NOFOLLOW) == 0 &&
                 S_ISLNK(link_status.st_mode);
    entry.name = program_path(name);
    // A '\' in a POSIX name would read as a separator in program form: the
    // program cannot be given such a name, in any encoding.
    entry.representable = path_rules().last_separator(entry.name) == std::string_view::npos;
    if (entry.representable) entry.utf8_name = entry.name;
    entries.push_back(std::move(entry));
  }
  closedir(directory);
  if (error) return error;
  std::sort(entries.begin(), entries.end(), [](const DirectoryEntry& a, const DirectoryEntry& b) {
    int order = compare_names(a.name, b.name);
    return order != 0 ? order < 0 : a.utf8_name < b.utf8_name;
  });
  return entries;
}

int compare_names(std::string_view a, std::string_view b, NameEncoding) { return a.compare(b); }

NameRules name_rules() { return {}; }

}  // namespace hexpoke::platform
