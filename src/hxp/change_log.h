// What a rehearsal of the apply pass learned about every byte that a script
// changes: which lines change it, what it holds before the script and what
// it holds after. hxp check warns with it about bytes changed twice, and hxp
// undo writes the script that puts the bytes back.
#ifndef HEXPOKE_HXP_CHANGE_LOG_H_
#define HEXPOKE_HXP_CHANGE_LOG_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "patch/context.h"
#include "patch/reporter.h"
#include "patch/target_files.h"

namespace hexpoke::hxp {

struct ChangedByte {
  LineNumber first_line = 0;
  LineNumber last_line = 0;
  std::optional<std::uint8_t> original;  // nothing where the file had no byte
  std::uint8_t final_value = 0;
};

struct ChangedFile {
  std::string target_dir;   // the patch context when the file was first changed
  std::string target_name;
  std::string path;         // the target path composed from them
  std::optional<std::uint64_t> original_size;
  std::map<std::uint32_t, ChangedByte> bytes;
};

class ChangeLog {
 public:
  // Records a line that has passed in the rehearsal. The files as they are
  // before the script give the original bytes. Returns the line that changed
  // the same byte last, if one did.
  std::optional<LineNumber> record(const Finding& finding, const PatchContext& context, TargetFiles& originals);
  // The line that has changed the byte last, if one has.
  std::optional<LineNumber> changed_by(std::string_view path, std::uint32_t address) const;

  const std::vector<ChangedFile>& files() const { return files_; }

 private:
  std::vector<ChangedFile> files_;
  std::map<std::string, std::size_t, std::less<>> index_;
};

}  // namespace hexpoke::hxp

#endif  // HEXPOKE_HXP_CHANGE_LOG_H_
