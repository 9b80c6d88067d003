// Target files kept in memory, for tests of the patching core that need no
// file system: each path names its bytes; a path may be made read-only.
#ifndef HEXPOKE_TESTS_SUPPORT_MEMORY_FILES_H_
#define HEXPOKE_TESTS_SUPPORT_MEMORY_FILES_H_

#include <map>
#include <set>
#include <string>
#include <string_view>

#include "patch/target_files.h"

namespace hexpoke::testing {

class MemoryFiles : public TargetFiles {
 public:
  bool exists(std::string_view path) override { return files.find(path) != files.end(); }

  std::optional<std::uint64_t> size(std::string_view path) override {
    auto file = files.find(path);
    if (file == files.end()) return std::nullopt;
    return file->second.size();
  }

  std::optional<std::uint8_t> byte_at(std::string_view path, std::uint64_t offset) override {
    auto file = files.find(path);
    if (file == files.end() || offset >= file->second.size()) return std::nullopt;
    return static_cast<std::uint8_t>(file->second[offset]);
  }

  WriteResult write(std::string_view path, std::uint64_t offset, std::uint8_t value) override {
    auto file = files.find(path);
    if (file == files.end() || read_only.count(std::string(path))) return WriteResult::cannot_open;
    if (offset >= file->second.size()) file->second.resize(offset + 1, '\0');
    file->second[offset] = static_cast<char>(value);
    ++writes;
    return WriteResult::written;
  }

  std::map<std::string, std::string, std::less<>> files;
  std::set<std::string> read_only;
  int writes = 0;
};

}  // namespace hexpoke::testing

#endif  // HEXPOKE_TESTS_SUPPORT_MEMORY_FILES_H_
