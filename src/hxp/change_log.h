// The changes of a script as its validate pass found them: every change line
// that passed, with the byte it writes and the old value it compared. From
// them hxp rehearses the apply pass without reading the script again: the
// pass can only fail where an earlier line has changed a byte whose old
// value a later line states. hxp undo takes from them the bytes to put back.
#ifndef HEXPOKE_HXP_CHANGE_LOG_H_
#define HEXPOKE_HXP_CHANGE_LOG_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "patch/context.h"
#include "report/reporter.h"

namespace hexpoke::hxp {

// A target file that the script changes, with the context that named it first.
struct ChangedFile {
  std::string target_dir;
  std::string target_name;
  std::string path;  // composed from them
};

// A later line that changes a byte an earlier line has changed already.
struct Conflict {
  LineNumber line = 0;
  LineNumber earlier = 0;  // the line whose value the byte holds by then
  std::size_t file = 0;    // in files()
  std::uint32_t address = 0;
  bool fails = false;        // its old value no longer matches: the apply pass fails here
  std::uint8_t found = 0;    // then the byte by then,
  std::uint8_t expected = 0; // and the old value the line states
};

// One byte that the script changes, for the undo script.
struct ChangedByte {
  std::size_t file = 0;
  std::uint32_t address = 0;
  LineNumber first_line = 0;
  std::uint8_t final_value = 0;  // once every line has been applied
};

class ChangeLog {
 public:
  // Records a line that passed the validate pass with a change; the context
  // is the one the line saw.
  void record(const Finding& finding, const PatchContext& context);

  // The apply pass played on the records: every conflict, in line order.
  std::vector<Conflict> rehearse() const;
  // Every byte changed, by file and address.
  std::vector<ChangedByte> bytes() const;
  const std::vector<ChangedFile>& files() const { return files_; }

 private:
  struct Change {
    LineNumber line;
    std::size_t file;
    std::uint32_t address;
    std::uint8_t new_value;
    bool compares_old;  // the old value was compared (check_old was on)
    std::uint8_t old_value;
  };
  // The records sorted by byte, each byte's in line order.
  std::vector<const Change*> by_byte() const;
  std::size_t file_index(std::string_view path, const PatchContext& context);

  std::vector<Change> changes_;
  std::vector<ChangedFile> files_;
  std::map<std::string, std::size_t, std::less<>> index_;
  std::size_t last_file_ = 0;
};

}  // namespace hexpoke::hxp

#endif  // HEXPOKE_HXP_CHANGE_LOG_H_
