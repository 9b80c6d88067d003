#include "script/run.h"

#include "patch/core.h"
#include "patch/fingerprint.h"
#include "patch/target.h"
#include "platform/native_paths.h"
#include "script/line.h"
#include "script/script_reader.h"

namespace hexpoke {

using Status = ScriptReader::Status;

namespace {

// A fingerprint line (hxp diff writes one after each FILE line) names the
// original that its file must be. Changes made to another file (another
// size or content, or the modified version already) would leave a mix of
// two versions: the line is faulty, as a stated old value that differs is.
// A target that is not there is left to the change lines, which tell it as
// before; a comment that does not read as a fingerprint stays a comment.
void check_fingerprint(Core& core, Finding& finding) {
  if (finding.command.empty() || finding.command.front() != '#' || !is_fingerprint_comment(finding.text)) return;
  std::optional<FingerprintPair> pair = parse_fingerprint_comment(finding.text);
  if (!pair || !finding.target.compose(core.context.target_dir, core.context.target_name)) return;
  std::string_view path = finding.target.view();
  if (target_exists(core.files, path) != MSG_DONE) return;
  std::optional<Fingerprint> now = core.files.fingerprint(path);
  if (!now || *now != pair->original) finding.code = ERR_OLD_VALUE_MISMATCH;
}

}  // namespace

// Reads the script to its end and hands every line to process_line and then
// to the reporter. Returns the number of lines that failed, or nothing when
// the script could not be read to its end. Both counts are 64-bit: no script
// overflows them.
std::optional<std::uint64_t> ScriptRun::run_pass(ScriptReader& script, TargetFiles& files, Pass pass) {
  Core core{context_, files, reporter_};
  files.set_name_encoding(encoding_);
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
        if (pass == Pass::validate && finding.code == MSG_DONE) check_fingerprint(core, finding);
        break;
    }
    if (finding.code != MSG_DONE) ++failures;
    reporter_.line_done(finding, pass);
  }
}

bool ScriptRun::open() {
  opened_.emplace(path_);
  std::optional<std::string> script_dir, target_dir;
  if (opened_->is_open()) {
    encoding_ = opened_->encoding();
    script_dir = platform::path_in(encoding_, context_.script_dir);
    target_dir = platform::path_in(encoding_, context_.target_dir);
  }
  if (!script_dir || !target_dir) {
    opened_.reset();
    reporter_.script_trouble(ScriptTrouble::unreadable);
    return false;
  }
  // The script's names are joined to these: they must be in the same
  // encoding.
  context_.script_dir = std::move(*script_dir);
  context_.target_dir = std::move(*target_dir);
  script_dir_ = context_.script_dir;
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
