#include "hxp/script_commands.h"

#include <memory>
#include <vector>

#include "hxp/applied.h"
#include "hxp/change_log.h"
#include "hxp/findings.h"
#include "hxp/gather.h"
#include "hxp/script_text.h"
#include "hxp/sink.h"
#include "hxp/targets.h"
#include "hxp/undo.h"
#include "hxp/script_end.h"
#include "hxp/script_job.h"
#include "hxp/verify.h"
#include "platform/console.h"
#include "platform/interrupt.h"
#include "platform/native_paths.h"
#include "platform/tree.h"
#include "script/script_reader.h"

namespace hexpoke::hxp {
namespace {

// The undo script never replaces the script it reverts, nor one of that
// script's files: either would be lost for good. True when it would, and
// it is refused.
bool refuse_output_over_input(ScriptJob& job, const Destination& destination) {
  std::string why;
  if (const std::optional<platform::FileId>& script = job.script_id(); script && destination.names(*script))
    why = "it is the script itself";
  for (const Target& target : job.targets().all())
    if (why.empty() && target.first_line != 0 && destination.names(target.id))
      why = "it is " + platform::native_path(target.path) + ", a file that the script changes";
  if (why.empty()) return false;
  job.diagnostics().error(std::string(destination.name()) + ": the undo script would be written over an input (" +
                          why + "); nothing was written: choose another output");
  return true;
}

}  // namespace

std::optional<ExitStatus> nothing_to_apply(ScriptJob& job, bool verbose, Diagnostics& diagnostics) {
  // Whatever keeps the script from being whole, the check that follows tells.
  if (job.gathered_faults()) return std::nullopt;
  if (count_states(job.targets()).files == 0) {
    if (!job.end().whole()) return std::nullopt;
    diagnostics.record().set_status(status_word::nothing_to_change);
    diagnostics.line(nothing_to_change(job.shown()));
    return kSuccess;
  }
  platform::Result<bool> patched = every_file_patched(job.targets());
  if (!patched || !*patched) return std::nullopt;
  diagnostics.record().set_status(status_word::already_applied);
  tell_already_applied(job.shown(), job.targets(), verbose, diagnostics);
  return kSuccess;
}

ExitStatus check_script(const platform::Name& script, const ScriptOptions& options, Diagnostics& diagnostics) {
  ScriptJob job(script, options, diagnostics, TargetAccess::write);
  job.accept_settled();
  ExitStatus checked = job.check(nullptr);
  // Would apply and applied already are told apart by the status: a
  // deployment applies in the one case, and has nothing to do in the other.
  if (job.settled()) checked = kAlreadyApplied;
  job.record_files(checked == kSuccess ? file_action::would_write : file_action::none);
  if (checked != kSuccess) return checked;
  job.summary("");
  return options.list ? job.list() : kSuccess;
}

ExitStatus undo_script(const platform::Name& script, const ScriptOptions& options, Diagnostics& diagnostics) {
  // Where the undo goes is looked at before anything is read, so that the
  // file it would replace is known as it is now.
  Destination destination(options.output);
  // It only reads the targets and writes its own output: where they lie
  // changes nothing of what it may do.
  ScriptOptions reading = options;
  reading.outside = true;
  ScriptJob job(script, reading, diagnostics, TargetAccess::read);
  ExitStatus checked = job.check(nullptr);
  if (job.settled()) job.about_script("an undo script is made from the files before the script is applied");
  if (checked != kSuccess) return checked;
  bool grows = false;
  for (const Target& target : job.targets().all()) {
    if (target.final_size <= target.size || target.first_line == 0) continue;
    grows = true;
    std::string lines = std::to_string(target.first_growing_line);
    if (target.last_growing_line != target.first_growing_line) lines += "-" + std::to_string(target.last_growing_line);
    diagnostics.line(job.shown() + ":" + lines + ": " + platform::native_path(target.path) + ": makes the file longer (" +
                     counted(target.size, "byte") + ", then " + format_count(target.final_size) +
                     "); no script can make it shorter again, so it cannot be undone");
  }
  if (grows) {
    job.about_script("it makes files longer; no undo script was written");
    return kRefused;
  }
  if (refuse_output_over_input(job, destination)) return kTrouble;
  return write_to(destination, diagnostics, [&](Sink& sink) {
    ScriptText undo(sink);
    // Its names are those of the script, in the same encoding: UTF-8 names
    // need the mark, and so does the script's name in the comment.
    platform::NameEncoding encoding = job.targets().encoding();
    if (encoding == platform::NameEncoding::utf8) undo.byte_order_mark();
    undo.comment("Made by hxp undo: reverts " + job.shown() + " once it has been applied.");
    undo.end_notice();
    undo.comment("Keep it beside that script, and apply it as that script was applied.");
    if (std::optional<UndoFault> fault = write_undo(job.changes(), job.targets(), job.script_dir(), undo)) {
      if (fault->target)
        diagnostics.error(platform::native_path(job.targets()[*fault->target].path) + ": " + fault->what);
      else
        job.about_script(fault->what);
      job.about_script("no undo script was written");
      return kTrouble;
    }
    undo.end();
    platform::SystemError error = undo.finish();
    if (!error) return kSuccess;
    diagnostics.error(std::string(sink.name()) + ": cannot write: " + error.text());
    return kTrouble;
  });
}

}  // namespace hexpoke::hxp
