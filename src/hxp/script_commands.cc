#include "hxp/script_commands.h"

#include <vector>

#include "hxp/script_reporter.h"
#include "hxp/script_text.h"
#include "hxp/sink.h"
#include "hxp/undo.h"
#include "patch/context.h"
#include "patch/target_files.h"
#include "platform/paths.h"
#include "platform/native_paths.h"
#include "script/run.h"

namespace hexpoke::hxp {
namespace {

// What check, apply and undo share: the script's context, the files as they
// are, the reporter, and the run through the script's passes.
class ScriptJob {
 public:
  ScriptJob(std::string_view script, Diagnostics& diagnostics)
      : path_(platform::program_path(script)),
        reporter_(std::string(script), diagnostics, context_),
        run_(context_, reporter_, path_) {
    context_.script_dir = platform::path_rules().script_directory(path_);
    context_.target_dir = context_.script_dir;
  }

  // Validates the script and rehearses its apply pass; kSuccess when it
  // would apply whole.
  ExitStatus check();
  // The apply pass on the files themselves.
  ExitStatus apply();

  const PatchContext& context() const { return context_; }
  ScriptReporter& reporter() { return reporter_; }
  // The files as they are before the script is applied.
  TargetFiles& originals() { return originals_; }

 private:
  ExitStatus faulty(std::uint64_t lines);

  std::string path_;
  PatchContext context_;
  KeptOpenFiles originals_{platform::OpenMode::read};
  ScriptReporter reporter_;
  ScriptRun run_;
};

ExitStatus ScriptJob::faulty(std::uint64_t lines) {
  reporter_.about_script(std::to_string(lines) + (lines == 1 ? " faulty line" : " faulty lines") +
                         "; it would not apply, and nothing was written");
  return kRefused;
}

ExitStatus ScriptJob::check() {
  if (!run_.open()) return kTrouble;
  std::optional<std::uint64_t> errors = run_.validate(originals_);
  if (!errors) return kTrouble;
  if (*errors != 0) return faulty(*errors);
  std::uint64_t failures = reporter_.report_conflicts(reporter_.change_log().rehearse());
  if (failures != 0) return faulty(failures);
  return kSuccess;
}

ExitStatus ScriptJob::apply() {
  originals_.finish();
  KeptOpenFiles files(platform::OpenMode::update);
  std::optional<std::uint64_t> failures = run_.apply(files);
  bool closed = files.finish();
  if (!closed)
    reporter_.about_script(platform::native_path(files.failed_path()) +
                           ": closing it failed; the changes to it may be lost");
  if (failures && *failures == 0 && closed) return kSuccess;
  // The script could not be opened again as the one that was checked:
  // nothing was written.
  if (!failures && reporter_.applied_lines().empty() && reporter_.failed_lines().empty()) return kTrouble;
  reporter_.about_script("not applied whole; lines applied: " + line_ranges(reporter_.applied_lines()) +
                         "; lines not applied: " + line_ranges(reporter_.failed_lines()));
  return kPartlyApplied;
}

// The bytes to put back, with what each held before the script. Every byte
// that the script writes where the file had none makes the file longer, and
// no script can make it shorter again: such lines are reported, and nothing
// is returned.
std::optional<std::vector<UndoneByte>> bytes_to_put_back(ScriptJob& job) {
  const ChangeLog& log = job.reporter().change_log();
  std::vector<UndoneByte> bytes;
  bool grows = false;
  for (const ChangedByte& byte : log.bytes()) {
    const std::string& path = log.files()[byte.file].path;
    std::optional<std::uint8_t> original = job.originals().byte_at(path, byte.address);
    if (!original) {
      Finding finding;
      finding.line = byte.first_line;
      finding.target.assign(path);
      job.reporter().line_problem(finding, "makes the file longer (it has " +
                                               std::to_string(job.originals().size(path).value_or(0)) +
                                               " bytes); no script can make it shorter again, so it cannot be undone");
      grows = true;
      continue;
    }
    bytes.push_back({byte, *original});
  }
  if (grows) return std::nullopt;
  return bytes;
}

}  // namespace

ExitStatus check_script(std::string_view script, Diagnostics& diagnostics) {
  return ScriptJob(script, diagnostics).check();
}

ExitStatus apply_script(std::string_view script, Diagnostics& diagnostics) {
  ScriptJob job(script, diagnostics);
  ExitStatus checked = job.check();
  return checked == kSuccess ? job.apply() : checked;
}

ExitStatus undo_script(std::string_view script, const std::optional<std::string>& output,
                       Diagnostics& diagnostics) {
  ScriptJob job(script, diagnostics);
  ExitStatus checked = job.check();
  if (checked != kSuccess) return checked;
  std::optional<std::vector<UndoneByte>> bytes = bytes_to_put_back(job);
  if (!bytes) {
    job.reporter().about_script("it makes files longer; no undo script was written");
    return kRefused;
  }
  return write_to(output, diagnostics, [&](Sink& sink) {
    ScriptText undo(sink);
    undo.comment("Made by hxp undo: reverts " + std::string(script) + " once it has been applied.");
    undo.comment("Keep it beside that script, and apply it as that script was applied.");
    write_undo(job.reporter().change_log().files(), *bytes, job.context().script_dir, undo);
    platform::SystemError error = undo.finish();
    if (!error) return kSuccess;
    diagnostics.error(std::string(sink.name()) + ": cannot write: " + error.text());
    return kTrouble;
  });
}

}  // namespace hexpoke::hxp
