#include "script/run.h"

#include <cstdint>
#include <optional>

#include "patch/context.h"
#include "platform/platform.h"
#include "report/message.h"
#include "script/line.h"
#include "script/script_reader.h"

namespace hexpoke {
namespace {

using Status = ScriptReader::Status;

// Reads the script to its end and hands every line to process_line. Only the
// validate pass reports its faulty lines, each with its number; in the apply
// pass a failed write has reported itself and the rest are only counted.
// Returns the number of lines that failed, or nothing when the script could
// not be read to its end. Both counts are 64-bit: no script overflows them.
std::optional<std::uint64_t> run_pass(ScriptReader& script, LineMode mode) {
  std::uint64_t failures = 0;
  for (LineNumber line_number = 1;; ++line_number) {
    std::string_view line;
    MessageCode code = MSG_DONE;
    switch (script.next(line)) {
      case Status::end:
        return failures;
      case Status::failed:
        return std::nullopt;
      case Status::too_long:
        // Not silently the end: the lines after it would be lost.
        code = ERR_SYNTAX;
        break;
      case Status::line:
        code = process_line(line, mode);
        break;
    }
    if (code == MSG_DONE) continue;
    ++failures;
    if (mode == LineMode::validate) show_message(code, COLOR_RED, line_number);
  }
}

// Both passes start from the context with which mode 1 began.
void reset_patch_context() {
  patch_context.target_dir = patch_context.script_dir;
  patch_context.target_name.clear();
  patch_context.check_old = true;
}

int script_not_found() {
  show_message(ERR_SCRIPT_NOT_FOUND, COLOR_RED, 0);
  return -1;
}

}  // namespace

int run_script(std::string_view path) {
  std::optional<std::uint64_t> errors;
  platform::FileIdentity validated;
  {
    ScriptReader script(path);
    if (!script.is_open()) return script_not_found();
    validated = script.identity();
    errors = run_pass(script, LineMode::validate);
  }
  if (!errors) return script_not_found();
  if (*errors != 0) {
    show_message(MSG_NOTHING_REWRITTEN, COLOR_GREEN, 0);
    return 0;
  }

  reset_patch_context();
  ScriptReader script(path);
  // Only the script that was validated is applied. One that has been
  // replaced or rewritten since (an editor saving it at that moment) counts
  // as one that cannot be opened again.
  if (!script.is_open() || script.identity() != validated) {
    script_not_found();
    platform::wait_for_key();
    return -1;
  }
  std::optional<std::uint64_t> failures = run_pass(script, LineMode::apply);
  if (!failures) {
    // Some lines may have been applied: the run did not end normally.
    script_not_found();
    show_message(MSG_ABNORMAL_END, COLOR_RED, 0);
    return -1;
  }
  if (*failures != 0)
    show_message(MSG_ABNORMAL_END, COLOR_RED, 0);
  else
    show_message(MSG_DONE, COLOR_WHITE, 0);
  return 0;
}

}  // namespace hexpoke
