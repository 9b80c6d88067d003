// What the patching core tells about a run, and to whom. The core reports
// every line it has done and every trouble to a reporter: hexpoke's shows the
// fixed messages (report/message_reporter.h), hxp's writes diagnostics.
#ifndef HEXPOKE_REPORT_REPORTER_H_
#define HEXPOKE_REPORT_REPORTER_H_

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/paths.h"
#include "report/message.h"

namespace hexpoke {

// Everything known about one line of a script, or one direct change, at the
// moment it is reported. What a step did not reach stays empty.
struct Finding {
  LineNumber line = 0;  // 0: not a script line
  MessageCode code = MSG_DONE;
  std::string_view text;                  // the line, without its blanks at both ends
  std::string_view command;               // its first field: a keyword or an address
  std::optional<std::string_view> field;  // the field that was found faulty
  int fields = 0;                         // how many fields the line has, once counted
  platform::TargetPath target;            // the target path, once composed
  std::optional<std::uint32_t> address;
  std::optional<std::uint64_t> size;      // the file's size, once compared with the address
  std::optional<std::uint8_t> expected;   // the old value the line states
  std::optional<std::uint8_t> found;      // the byte the file held, once compared
  bool compared_later = false;            // the old value is compared after the pass
  std::optional<std::uint8_t> new_value;  // the byte to write, once parsed
};

enum class Pass {
  validate,  // every line checked against the files, nothing written
  apply,     // the lines applied to the files
};

enum class ScriptTrouble {
  unreadable,         // it cannot be opened, or reading it failed before the apply pass
  changed,            // it cannot be opened again for the apply pass, or it is no longer
                      // the script that was validated
  unreadable_in_apply,  // reading it failed during the apply pass
};

class Reporter {
 public:
  virtual ~Reporter() = default;
  // A line of a pass has been done: finding.code is 0 when it passed.
  virtual void line_done(const Finding& finding, Pass pass) = 0;
  // The write of a line, or of a direct change, failed; line_done follows for
  // a script line.
  virtual void write_failed(const Finding& finding) = 0;
  virtual void script_trouble(ScriptTrouble trouble) = 0;
  // The validate pass found faulty lines; nothing was written.
  virtual void rejected(std::uint64_t faulty_lines) = 0;
  // The apply pass has ended; failures counts its lines that failed.
  virtual void applied(std::uint64_t failures) = 0;
  // Before the run: what became of the files of an earlier run of the
  // script that was cut short, put back from its journal, or why they were
  // not; in words, one line each.
  virtual void earlier_run(std::string_view) {}
};

}  // namespace hexpoke

#endif  // HEXPOKE_REPORT_REPORTER_H_
