// The target files as an apply pass would leave them, without writing: reads
// go to the real files, writes stay in memory and are read back from there.
// hxp rehearses the apply pass on them before it writes anything, so that a
// line that would fail half-way through is found while nothing has changed.
#ifndef HEXPOKE_HXP_REHEARSAL_FILES_H_
#define HEXPOKE_HXP_REHEARSAL_FILES_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "patch/target_files.h"

namespace hexpoke::hxp {

class RehearsalFiles : public TargetFiles {
 public:
  explicit RehearsalFiles(TargetFiles& real) : real_(real) {}

  bool exists(std::string_view path) override { return real_.exists(path); }
  std::optional<std::uint64_t> size(std::string_view path) override;
  std::optional<std::uint8_t> byte_at(std::string_view path, std::uint64_t offset) override;
  WriteResult write(std::string_view path, std::uint64_t offset, std::uint8_t value) override;

 private:
  struct Written {
    std::unordered_map<std::uint64_t, std::uint8_t> bytes;
    std::uint64_t size = 0;  // the size the writes gave the file; 0 while none grew it
  };
  Written* written_to(std::string_view path);

  TargetFiles& real_;
  std::map<std::string, Written, std::less<>> written_;
};

}  // namespace hexpoke::hxp

#endif  // HEXPOKE_HXP_REHEARSAL_FILES_H_
