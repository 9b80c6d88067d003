#include "hxp/script_commands.h"

#include <memory>
#include <vector>

#include "hxp/change_log.h"
#include "hxp/findings.h"
#include "hxp/gather.h"
#include "hxp/journal.h"
#include "hxp/script_text.h"
#include "hxp/sink.h"
#include "hxp/targets.h"
#include "hxp/undo.h"
#include "hxp/verify.h"
#include "hxp/write.h"
#include "platform/console.h"
#include "platform/interrupt.h"
#include "platform/native_paths.h"
#include "platform/tree.h"
#include "script/script_reader.h"

namespace hexpoke::hxp {
namespace {

// Why a script path cannot be read as a script.
std::string why_unreadable(const std::string& path, const platform::SystemError& open_error) {
  platform::Result<platform::DirectoryEntry> entry = platform::examine(path);
  if (!entry) return entry.error().text();
  if (entry->kind == platform::EntryKind::directory) return "it is a folder";
  if (entry->kind == platform::EntryKind::other) return "it is not a plain file";
  return open_error ? open_error.text() : "it is not a plain file";
}

// What check, apply and undo share: the script read once, its targets, its
// changes, and what is told about them.
class ScriptJob {
 public:
  ScriptJob(std::string_view script, const ScriptOptions& options, Diagnostics& diagnostics)
      : script_(script), options_(options), diagnostics_(diagnostics),
        shown_(script == "-" ? "<stdin>" : std::string(script)),
        path_(script == "-" ? std::string() : platform::program_path(script)),
        journal_(journal_path(script)) {}

  // Reads the script and checks it against its files, telling every fault.
  // writable: the targets must open for writing. visitor: hears about every
  // byte changed; when it is the journal of this run, the journal beside the
  // script is this run's own. kSuccess when the script would apply whole.
  ExitStatus check(bool writable, ByteVisitor* visitor, bool own_journal = false);

  // The targets' counts, on standard error: "fix.hxp: 3 files, ...".
  void summary(std::string_view what);
  // Every target with its counts, on standard output.
  ExitStatus list();

  void about_script(const std::string& text) { diagnostics_.error(shown_ + ": " + text); }
  const std::string& shown() const { return shown_; }
  const std::string& journal() const { return journal_; }
  const std::string& script_dir() const { return settings_.script_dir; }
  // What the script is (standard input's file for "-"); nothing when that
  // cannot be had.
  std::optional<platform::FileId> script_id() const {
    if (script_ != "-") {
      platform::Result<platform::DirectoryEntry> entry = platform::examine(path_);
      return entry ? entry->id : std::nullopt;
    }
    platform::Result<platform::File> input = platform::File::standard_input();
    return input ? input->id() : std::nullopt;
  }
  TargetTable& targets() { return targets_; }
  const ChangeLog& changes() const { return changes_; }
  Diagnostics& diagnostics() { return diagnostics_; }

 private:
  ExitStatus open_script(std::unique_ptr<ScriptReader>& reader, bool own_journal);
  // The folder whose files the script names, in the encoding of its names:
  // the folder comes from the command line in the program's encoding.
  ExitStatus take_folder(const ScriptReader& reader, const std::string& folder);
  ExitStatus faulty(std::uint64_t lines);

  std::string script_;
  const ScriptOptions& options_;
  Diagnostics& diagnostics_;
  std::string shown_;
  std::string path_;
  std::string journal_;
  GatherSettings settings_;
  TargetTable targets_;
  ChangeLog changes_{kChangeLogBudget};
  DiagnosticSpool told_;
  VerdictLog verdicts_{kVerdictBudget};
};

ExitStatus ScriptJob::open_script(std::unique_ptr<ScriptReader>& reader, bool own_journal) {
  // A journal beside the script means an apply of it was cut short: its
  // files may be half changed until they are put back.
  platform::File journal(journal_, platform::OpenMode::read);
  if (journal.is_open() && !own_journal) {
    about_script("an apply of it was cut short, and its journal " + platform::native_path(journal_) +
                 " is still there; run 'hxp recover " + script_ + "' first");
    return kTrouble;
  }
  settings_.script = shown_;
  settings_.outside_allowed = options_.outside;
  if (script_ == "-") {
    platform::Result<platform::File> input = platform::File::standard_input();
    if (!input) {
      about_script("cannot be read: " + input.error().text());
      return kTrouble;
    }
    reader = std::make_unique<ScriptReader>(std::move(*input));
    return take_folder(*reader, ".");
  }
  reader = std::make_unique<ScriptReader>(path_);
  if (!reader->is_open()) {
    about_script("cannot be read: " + why_unreadable(path_, reader->open_error()));
    return kTrouble;
  }
  return take_folder(*reader, platform::path_rules().script_directory(path_));
}

ExitStatus ScriptJob::take_folder(const ScriptReader& reader, const std::string& folder) {
  settings_.encoding = reader.encoding();
  std::optional<std::string> in_encoding = platform::path_in(settings_.encoding, folder);
  if (!in_encoding) {
    about_script("its names are UTF-8 (it begins with the UTF-8 byte-order mark), but its folder " +
                 platform::native_path(folder) + " has no UTF-8 form to join them to; nothing was checked");
    return kTrouble;
  }
  settings_.script_dir = std::move(*in_encoding);
  // The messages name its files in its encoding, and the script itself too.
  shown_ = platform::path_in(settings_.encoding, shown_).value_or(shown_);
  settings_.script = shown_;
  diagnostics_.set_name_encoding(settings_.encoding);
  return kSuccess;
}

ExitStatus ScriptJob::faulty(std::uint64_t lines) {
  about_script(format_count(lines) + (lines == 1 ? " faulty line" : " faulty lines") +
               "; it would not apply, and nothing was written");
  return kRefused;
}

ExitStatus ScriptJob::check(bool writable, ByteVisitor* visitor, bool own_journal) {
  std::unique_ptr<ScriptReader> reader;
  if (ExitStatus opened = open_script(reader, own_journal); opened != kSuccess) return opened;
  Progress& progress = diagnostics_.progress();
  progress.start("reading", ProgressUnit::lines, 0);
  Gatherer gatherer(settings_, targets_, changes_, told_);
  if (platform::SystemError error = gatherer.run(*reader, progress)) {
    about_script("cannot be read: " + error.text());
    return kTrouble;
  }
  reader.reset();
  if (gatherer.looks_like_utf16())
    diagnostics_.warning(shown_ + ": looks like UTF-16 text, which scripts cannot be: save it as ANSI or UTF-8");
  if (platform::SystemError error = changes_.finish()) {
    about_script("its changes cannot be sorted: " + error.text());
    return kTrouble;
  }
  progress.start("checking", ProgressUnit::lines, changes_.size());
  Verifier verifier(targets_, verdicts_);
  if (platform::SystemError error = verifier.run(changes_, writable, visitor, progress)) {
    if (std::optional<std::uint32_t> index = verifier.trouble_target())
      diagnostics_.error(platform::native_path(targets_[*index].path) + ": " + error.text() +
                         "; it changed while it was being checked");
    else
      about_script("its files cannot be checked: " + error.text());
    return kTrouble;
  }
  progress.finish();
  if (platform::SystemError error = verdicts_.finish()) {
    about_script("its faults cannot be sorted: " + error.text());
    return kTrouble;
  }
  Teller teller(shown_, diagnostics_, options_.verbose);
  DiagnosticSpool::Reader told = told_.read();
  VerdictLog::Reader verdicts = verdicts_.read();
  if (platform::SystemError error = teller.tell(told, verdicts, targets_)) {
    about_script("its faults cannot be read back: " + error.text());
    return kTrouble;
  }
  if (teller.collapsed())
    diagnostics_.line("hxp: runs of lines with the same fault are told as one; --verbose tells every line");
  if (teller.faulty_lines() != 0) return faulty(teller.faulty_lines());
  return kSuccess;
}

void ScriptJob::summary(std::string_view what) {
  std::uint64_t files = 0, changed = 0, added = 0;
  for (const Target& target : targets_.all()) {
    if (target.first_line == 0) continue;
    ++files;
    changed += target.changed;
    added += target.final_size - target.size;
  }
  std::string text = shown_ + ": " + std::string(what) + format_count(files) + (files == 1 ? " file, " : " files, ") +
                     format_count(changed) + (changed == 1 ? " byte" : " bytes") + " changed, " + format_count(added) +
                     " added";
  diagnostics_.line(text);
}

ExitStatus ScriptJob::list() {
  std::string text;
  for (const Target& target : targets_.all()) {
    if (target.first_line == 0) continue;
    text += std::to_string(target.changed) + '\t' + std::to_string(target.final_size - target.size) + '\t' +
            platform::native_path(target.path);
    text += platform::line_break();
  }
  if (platform::SystemError error = platform::write_text(platform::Stream::output, text, settings_.encoding)) {
    diagnostics_.error("standard output: cannot write: " + error.text());
    return kTrouble;
  }
  return kSuccess;
}

// Puts the files back from the journal after a failed apply, and says how
// it went. The status is that of a failed write.
ExitStatus roll_back(ScriptJob& job, JournalWriter& journal, const WriteFailure& failure) {
  std::string what = failure.interrupted
                         ? std::string("interrupted")
                         : platform::native_path(job.targets()[failure.target].path) + ": " + failure.what;
  journal.close();
  RecoveryEnd end = recover_from_journal(journal.path(), job.diagnostics());
  if (end == RecoveryEnd::recovered) {
    job.about_script("not applied: " + what + "; every file is as it was");
  } else {
    job.about_script("not applied: " + what + "; putting the files back failed too, and the journal " +
                     platform::native_path(journal.path()) + " stays: run 'hxp recover' when the cause is mended");
  }
  return kPartlyApplied;
}

// The undo script never replaces the script it reverts, nor one of that
// script's files: either would be lost for good. True when it would, and
// it is refused.
bool refuse_output_over_input(ScriptJob& job, const Destination& destination) {
  std::string why;
  if (std::optional<platform::FileId> script = job.script_id(); script && destination.names(*script))
    why = "it is the script itself";
  for (const Target& target : job.targets().all())
    if (why.empty() && target.first_line != 0 && destination.names(target.id))
      why = "it is " + platform::native_path(target.path) + ", a file that the script changes";
  if (why.empty()) return false;
  job.diagnostics().error(std::string(destination.name()) + ": the undo script would be written over an input (" +
                          why + "); nothing was written: choose another output");
  return true;
}

// Checks the script into the journal, puts the journal on the disk, then
// writes. From the moment the journal is whole until every file is written,
// or put back, Ctrl+C and the like are held: one that comes stops the writes
// between pages, the files are put back, and then it ends the process.
ExitStatus apply_with_journal(ScriptJob& job, JournalWriter& journal) {
  ExitStatus checked = job.check(true, &journal, true);
  if (checked != kSuccess) {
    journal.remove();
    return checked;
  }
  platform::HeldInterrupts held;
  if (platform::SystemError error = journal.commit()) {
    journal.remove();
    job.about_script("cannot write its journal " + platform::native_path(job.journal()) + ": " + error.text() +
                     "; nothing was written");
    held.end_if_arrived();
    return kTrouble;
  }
  platform::forget_on_interrupt();  // from now on the journal is what puts the files back
  Progress& progress = job.diagnostics().progress();
  progress.start("writing", ProgressUnit::lines, job.changes().size());
  std::optional<WriteFailure> failure =
      write_changes(job.changes(), job.targets(), [&held] { return held.arrived(); }, progress);
  progress.finish();
  if (!failure) failure = check_written(job.changes(), job.targets());
  if (failure) {
    ExitStatus status = roll_back(job, journal, *failure);
    held.end_if_arrived();
    return status;
  }
  if (platform::SystemError error = journal.remove())
    job.about_script("applied, but its journal " + platform::native_path(job.journal()) +
                     " cannot be removed: " + error.text() + "; remove it by hand, not with hxp recover");
  job.summary("applied: ");
  held.end_if_arrived();
  return kSuccess;
}

}  // namespace

ExitStatus check_script(std::string_view script, const ScriptOptions& options, Diagnostics& diagnostics) {
  ScriptJob job(script, options, diagnostics);
  ExitStatus checked = job.check(true, nullptr);
  if (checked != kSuccess) return checked;
  job.summary("");
  return options.list ? job.list() : kSuccess;
}

ExitStatus apply_script(std::string_view script, const ScriptOptions& options, Diagnostics& diagnostics) {
  ScriptJob job(script, options, diagnostics);
  JournalWriter journal(job.journal());
  if (!journal.is_open()) {
    if (journal.open_error().kind() == platform::ErrorKind::exists)
      return job.check(true, nullptr);  // tells that the journal is there
    job.about_script("cannot write its journal " + platform::native_path(job.journal()) + ": " +
                     journal.open_error().text() + "; nothing was written");
    return kTrouble;
  }
  // Until the files are written, a journal that Ctrl+C leaves behind would
  // only block the next run: it goes with the process.
  platform::remove_on_interrupt(job.journal());
  ExitStatus applied = apply_with_journal(job, journal);
  platform::forget_on_interrupt();
  return applied;
}

ExitStatus undo_script(std::string_view script, const ScriptOptions& options, Diagnostics& diagnostics) {
  // Where the undo goes is looked at before anything is read, so that the
  // file it would replace is known as it is now.
  Destination destination(options.output);
  ScriptJob job(script, options, diagnostics);
  ExitStatus checked = job.check(false, nullptr);
  if (checked != kSuccess) return checked;
  bool grows = false;
  for (const Target& target : job.targets().all()) {
    if (target.final_size <= target.size || target.first_line == 0) continue;
    grows = true;
    std::string lines = std::to_string(target.first_growing_line);
    if (target.last_growing_line != target.first_growing_line) lines += "-" + std::to_string(target.last_growing_line);
    diagnostics.line(job.shown() + ":" + lines + ": " + platform::native_path(target.path) + ": makes the file longer (" +
                     format_count(target.size) + " bytes, then " + format_count(target.final_size) +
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
    undo.comment("Keep it beside that script, and apply it as that script was applied.");
    if (std::optional<UndoFault> fault = write_undo(job.changes(), job.targets(), job.script_dir(), undo)) {
      if (fault->target)
        diagnostics.error(platform::native_path(job.targets()[*fault->target].path) + ": " + fault->what);
      else
        job.about_script(fault->what);
      job.about_script("no undo script was written");
      return kTrouble;
    }
    platform::SystemError error = undo.finish();
    if (!error) return kSuccess;
    diagnostics.error(std::string(sink.name()) + ": cannot write: " + error.text());
    return kTrouble;
  });
}

ExitStatus recover_script(std::string_view script, Diagnostics& diagnostics) {
  std::string shown = script == "-" ? "<stdin>" : std::string(script);
  std::string journal = journal_path(script);
  switch (recover_from_journal(journal, diagnostics)) {
    case RecoveryEnd::nothing:
      diagnostics.error(shown + ": nothing to recover: it has no journal " + platform::native_path(journal));
      return kSuccess;
    case RecoveryEnd::unfinished:
      diagnostics.error(shown + ": the apply was cut short before it changed any file; its journal is removed");
      return kSuccess;
    case RecoveryEnd::recovered:
      diagnostics.error(shown + ": every file is back as it was before the apply that was cut short");
      return kSuccess;
    case RecoveryEnd::failed:
      break;
  }
  diagnostics.error(shown + ": not every file could be put back; the journal " + platform::native_path(journal) +
                    " stays");
  return kTrouble;
}

}  // namespace hexpoke::hxp
