#include "script/run.h"

#include "patch/core.h"
#include "script/line.h"
#include "script/script_reader.h"

namespace hexpoke {

using Status = ScriptReader::Status;

// Reads the script to its end and hands every line to process_line and then
// to the reporter. Returns the number of lines that failed, or nothing when
// the script could not be read to its end. Both counts are 64-bit: no script
// overflows them.
std::optional<std::uint64_t> ScriptRun::run_pass(ScriptReader& script, TargetFiles& files, Pass pass) {
  Core core{context_, files, reporter_};
  std::uint64_t failures = 0;
  for (LineNumber line_number = 1;; ++line_number) {
    std::string_view line;
    Finding finding;
    finding.line = line_number;
    switch (script.next(line)) {
      case Status::end:
        return failures;
      case Status::failed:
        return std::nullopt;
      case Status::too_long:
        // Not silently the end: the lines after it would be lost.
        finding.code = ERR_SYNTAX;
        break;
      case Status::line:
        process_line(core, line, pass, finding);
        break;
    }
    if (finding.code != MSG_DONE) ++failures;
    reporter_.line_done(finding, pass);
  }
}

bool ScriptRun::open() {
  script_dir_ = context_.script_dir;
  opened_.emplace(path_);
  if (!opened_->is_open()) {
    opened_.reset();
    reporter_.script_trouble(ScriptTrouble::unreadable);
    return false;
  }
  identity_ = opened_->identity();
  return true;
}

std::optional<std::uint64_t> ScriptRun::validate(TargetFiles& files) {
  std::optional<std::uint64_t> errors;
  if (opened_) errors = run_pass(*opened_, files, Pass::validate);
  opened_.reset();  // the script is open only while a pass reads it
  if (!errors) reporter_.script_trouble(ScriptTrouble::unreadable);
  return errors;
}

std::optional<std::uint64_t> ScriptRun::apply(TargetFiles& files) {
  // Every pass starts from the context with which the run began.
  context_.target_dir = script_dir_;
  context_.target_name.clear();
  context_.check_old = true;
  ScriptReader script(path_);
  // Only the script that was validated is applied. One that has been
  // replaced or rewritten since (an editor saving it at that moment) counts
  // as one that cannot be opened again.
  reopened_ = script.is_open() && script.identity() == identity_;
  if (!reopened_) {
    reporter_.script_trouble(ScriptTrouble::changed);
    return std::nullopt;
  }
  std::optional<std::uint64_t> failures = run_pass(script, files, Pass::apply);
  if (!failures) reporter_.script_trouble(ScriptTrouble::unreadable_in_apply);
  return failures;
}

RunEnd run_script(PatchContext& context, TargetFiles& files, Reporter& reporter, std::string_view path) {
  ScriptRun run(context, reporter, path);
  if (!run.open()) return RunEnd::not_read;
  std::optional<std::uint64_t> errors = run.validate(files);
  if (!errors) return RunEnd::not_read;
  if (*errors != 0) {
    reporter.rejected(*errors);
    return RunEnd::ran;
  }
  std::optional<std::uint64_t> failures = run.apply(files);
  if (!failures) return run.reopened() ? RunEnd::not_read : RunEnd::not_read_again;
  reporter.applied(*failures);
  return RunEnd::ran;
}

}  // namespace hexpoke
