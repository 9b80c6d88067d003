/*
 * Runs the steps that hxp's script commands share. It opens the script and turns away a run whose
 * journal says an apply is running or was cut short, gathers its lines and targets, then checks
 * every target byte and tells the faults. check is gather followed by check_gathered, and each
 * stops at the first step that fails, with the exit status that step chose; summary, list and
 * record_files read the targets the check filled in. The encoding set in take_folder decides how
 * every later message and listing names files.
 */
#include "hxp/script_job.h"

#include <algorithm>

#include "hxp/apply/journal_reader.h"
#include "hxp/script_source.h"
#include "platform/console.h"
#include "platform/native_paths.h"
#include "platform/tree.h"

namespace hexpoke::hxp {

std::string ScriptJob::recover_command() const {
  // -C and the script are named as they were given, so the suggested command matches the run's own
  // arguments.
  return "hxp recover " + (options_.directory ? "-C " + options_.directory->text + " " : std::string()) + script_.text;
}

std::string scratch_trouble(const platform::SystemError& error) {
  return "no scratch file for what does not fit in memory in " + platform::scratch_directory() + ": " + error.text();
}

ScriptJob::ScriptJob(const platform::Name& script, const ScriptOptions& options, Diagnostics& diagnostics,
                     TargetAccess access)
    : script_(script), options_(options), diagnostics_(diagnostics),
      shown_(script.text == "-" ? "<stdin>" : script.text),
      targets_(access) {
  // What is said of the script before it is read names it as it was given.
  diagnostics_.set_name_encoding(script.encoding);
}

ExitStatus ScriptJob::look_at_journal() {
  Journal found = inspect_journal(journal_, false);
  std::string journal = platform::native_path(journal_.text);
  switch (found.state) {
    case JournalState::absent:
      return kSuccess;
    // A held journal means another process is applying now; kBusy says that a later run may
    // succeed.
    case JournalState::running:
      about_script("an apply of it is running now (it holds its journal " + journal +
                   "); try again once it has ended");
      return kBusy;
    case JournalState::whole:
      about_script("an apply of it was cut short, and its journal " + journal + " is still there; run '" +
                   recover_command() + "' first");
      return kRecoverFirst;
    // A damaged journal, or one of another version, still points to recover with kRecoverFirst; an
    // unreadable one gives kTrouble with the same advice.
    case JournalState::damaged:
    case JournalState::other_version:
      about_script("its journal " + journal + " " + describe(found) +
                   "; the files of an apply that was cut short may be half changed: see '" + recover_command() +
                   "', which tells what it can");
      return kRecoverFirst;
    case JournalState::unreadable:
      about_script("its journal " + journal + " " + describe(found) +
                   "; the files of an apply that was cut short may be half changed: see '" + recover_command() +
                   "', which tells what it can");
      return kTrouble;
    case JournalState::foreign:
    // A foreign file or a dangling link in the journal's place is left untouched, and the user
    // must move it.
    case JournalState::dangling_link:
      about_script(journal + " stands where its journal goes, and " + describe(found) +
                   "; hxp leaves it alone: move it away");
      return kTrouble;
  }
  // Reached only if the state holds none of the listed values.
  return kTrouble;
}

ExitStatus ScriptJob::open_script(std::unique_ptr<ScriptReader>& reader) {
  ScriptSource source(script_, options_.directory);
  if (ExitStatus opened = source.open(); opened != kSuccess) {
    about_script(source.problem());
    return opened;
  }
  // The journal is looked at before the script is read, so a run that would meet a half-done apply
  // stops here.
  journal_ = source.journal();
  diagnostics_.record().set_journal(platform::native_path(journal_.text));
  if (ExitStatus journal = look_at_journal(); journal != kSuccess) return journal;
  settings_.script = shown_;
  settings_.outside_allowed = options_.outside;
  script_id_ = source.id();
  reader = source.take_reader();
  return take_folder(*reader, source.folder(), source.relative_paths());
}

ExitStatus ScriptJob::take_folder(const ScriptReader& reader, const platform::Name& folder, RelativePaths paths) {
  settings_.names_written_in = reader.encoding();
  // The encoding joins those of the script's text, of its name as given, and of its folder; a
  // folder with no form in that encoding stops the run.
  settings_.encoding =
      platform::joined_encoding(platform::joined_encoding(reader.encoding(), script_.encoding), folder.encoding);
  std::optional<std::string> in_encoding = platform::path_in(settings_.encoding, folder);
  if (!in_encoding) {
    about_script("its names are UTF-8 (it begins with the UTF-8 byte-order mark), but its folder " +
                 platform::native_path(folder.text) + " has no UTF-8 form to join them to; nothing was checked");
    return kTrouble;
  }
  settings_.script_dir = std::move(*in_encoding);
  // Targets are joined to the script's folder only when the source says paths are relative to it;
  // otherwise base_dir is left as it was set.
  if (paths == RelativePaths::from_folder) settings_.base_dir = settings_.script_dir;
  // The messages name its files in its encoding, and the script itself too.
  shown_ = platform::path_in(settings_.encoding, platform::Name{shown_, script_.encoding}).value_or(shown_);
  settings_.script = shown_;
  diagnostics_.set_name_encoding(settings_.encoding);
  return kSuccess;
}

ExitStatus ScriptJob::faulty(std::uint64_t lines) {
  // When every fault is a file held by another run or program, kBusy tells the caller to try again
  // rather than saying the script is wrong.
  if (diagnostics_.record().only_busy_faults()) {
    // Nothing is wrong with the script or the files: another run or
    // program holds them now, and a later run may find them free.
    about_script(counted(lines, "faulty line") + " only because its files are in use; nothing was written: try again");
    return kBusy;
  }
  about_script(counted(lines, "faulty line") + "; it would not apply, and nothing was written");
  return kRefused;
}

std::string nothing_to_change(std::string_view shown, std::string_view what) {
  return std::string(shown) + ": " + std::string(what) + "nothing to change: the script is whole and holds no change";
}

// A script that names itself as a target would change its own lines: what
// it does would depend on the order of the writes.
void ScriptJob::refuse_the_script_as_target() {
  if (!script_id_) return;
  // Each target whose file id is the script's own gets a kIsTheScript verdict, on its first change
  // line or, if it has none, on the line that named it.
  for (std::uint32_t index = 0; index < targets_.size(); ++index) {
    const Target& target = targets_[index];
    if (target.id != *script_id_) continue;
    Verdict verdict;
    verdict.line = target.first_line != 0 ? target.first_line : target.named_line;
    verdict.target = index;
    verdict.reason = kIsTheScript;
    verdicts_.add(verdict);
  }
}

ExitStatus ScriptJob::gather(bool keep_changes) {
  std::unique_ptr<ScriptReader> reader;
  if (ExitStatus opened = open_script(reader); opened != kSuccess) return opened;
  settings_.keep_changes = keep_changes;
  Progress& progress = diagnostics_.progress();
  progress.start("reading", ProgressUnit::lines, 0);
  Gatherer gatherer(settings_, targets_, changes_, told_);
  // A failing run blames the scratch file when the change or message spool holds an error, since
  // those overflow into it; otherwise the script could not be read.
  if (platform::SystemError error = gatherer.run(*reader, progress)) {
    if (changes_.error() || told_.error())
      about_script(scratch_trouble(error));
    else
      about_script("cannot be read: " + error.text());
    return kTrouble;
  }
  // The fingerprint is taken before the reader is dropped, and end_ is copied so that
  // check_gathered can ask whether the script is whole.
  script_fingerprint_ = reader->content_fingerprint();
  reader.reset();
  end_ = gatherer.end();
  if (gatherer.looks_like_utf16())
    diagnostics_.warning(shown_ + ": looks like UTF-16 text, which scripts cannot be: save it as ANSI or UTF-8");
  return kSuccess;
}

ExitStatus ScriptJob::check(ByteVisitor* visitor) {
  if (ExitStatus gathered = gather(); gathered != kSuccess) return gathered;
  return check_gathered(visitor);
}

ExitStatus ScriptJob::check_gathered(ByteVisitor* visitor) {
  Progress& progress = diagnostics_.progress();
  // A script cut short is refused before any target is read, so no part of it is checked.
  if (std::optional<std::string> problem = end_.problem()) {
    progress.finish();
    about_script(*problem + "; nothing was checked or written");
    return kIncomplete;
  }
  // The change spool is finished before the verifier reads it back.
  if (platform::SystemError error = changes_.finish()) {
    about_script(scratch_trouble(error));
    return kTrouble;
  }
  // The self-targets join the verdicts before verification, so they are told along with the rest.
  refuse_the_script_as_target();
  progress.start("checking", ProgressUnit::lines, changes_.size());
  Verifier verifier(targets_, verdicts_);
  // writable is false when the job was opened for reading, as undo opens it.
  bool writable = targets_.access() != TargetAccess::read;
  if (platform::SystemError error = verifier.run(changes_, writable, visitor, progress)) {
    // A target that changed during the check is named; otherwise an error in the verdict spool
    // means scratch trouble; otherwise the files themselves failed.
    if (std::optional<std::uint32_t> index = verifier.trouble_target())
      diagnostics_.error(platform::native_path(targets_[*index].path) + ": changed while it was being checked: " +
                         verifier.trouble_text() + "; nothing was written");
    else if (verdicts_.error())
      about_script(scratch_trouble(error));
    else
      about_script("its files cannot be checked: " + error.text());
    return kTrouble;
  }
  progress.finish();
  if (platform::SystemError error = verdicts_.finish()) {
    about_script(scratch_trouble(error));
    return kTrouble;
  }
  // Patched files come first: their byte faults are not told one by one.
  TreeStates states = count_states(targets_);
  if (states.patched != 0) return tell_patched(states);
  std::uint64_t faulty_lines = 0;
  if (!tell_faults(verdicts_, faulty_lines)) return kTrouble;
  if (faulty_lines != 0) return faulty(faulty_lines);
  if (states.files == 0) return no_change();
  return kSuccess;
}

bool ScriptJob::tell_faults(const VerdictLog& verdicts, std::uint64_t& faulty_lines) {
  Teller teller(shown_, diagnostics_, options_.verbose);
  DiagnosticSpool::Reader told = told_.read();
  VerdictLog::Reader found = verdicts.read();
  if (platform::SystemError error = teller.tell(told, found, targets_)) {
    about_script("its faults cannot be read back: " + error.text());
    return false;
  }
  if (teller.collapsed())
    diagnostics_.line("hxp: runs of lines with the same fault are told as one; --verbose tells every line");
  faulty_lines = teller.faulty_lines();
  return true;
}

ExitStatus ScriptJob::tell_patched(const TreeStates& states) {
  // Settled needs every file to be the modified version and no fault told while reading; it
  // succeeds only for a job that accepts settled scripts.
  if (states.patched == states.files && told_.errors() == 0) {
    // Whatever the lines say of the bytes, they say it of the modified
    // version: there is nothing to do.
    settled_ = true;
    tell_already_applied(shown_, targets_, options_.verbose, diagnostics_);
    return accept_settled_ ? kSuccess : kRefused;
  }
  // The faults of the lines by themselves still count; those of the bytes
  // would be one for every change of every patched file.
  VerdictLog none(sizeof(Verdict) * 2);
  std::uint64_t faulty_lines = 0;
  if (!tell_faults(none, faulty_lines)) return kTrouble;
  tell_partly_applied(shown_, targets_, diagnostics_);
  return kRefused;
}

ExitStatus ScriptJob::no_change() {
  // A whole script of hxp's without a change is one whose two sides were
  // the same: nothing to do is its success. Any other script that changes
  // nothing is most likely not the script meant, or lines that hexpoke
  // does not read as they were meant.
  if (end_.whole()) return kSuccess;
  about_script("changes nothing: no line of it changes a byte; nothing was written");
  return kRefused;
}

void ScriptJob::summary(std::string_view what) {
  if (count_states(targets_).files == 0) {
    diagnostics_.record().set_status(status_word::nothing_to_change);
    diagnostics_.line(nothing_to_change(shown_, what));
    return;
  }
  std::uint64_t files = 0, changed = 0, added = 0;
  for (const Target& target : targets_.all()) {
    // Targets without a change line (first_line 0) are named but not changed, so they are left out
    // of the counts.
    if (target.first_line == 0) continue;
    ++files;
    changed += target.changed;
    // added is final_size minus size, so 100 bytes grown to 130 add 30; no script makes a file
    // shorter.
    added += target.final_size - target.size;
  }
  std::string text = shown_ + ": " + std::string(what) + counted(files, "file") + ", " + counted(changed, "byte") +
                     " changed, " + format_count(added) + " added";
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
  // Written in the script's encoding, so the paths read as the script names them.
  if (platform::SystemError error = platform::write_text(platform::Stream::output, text, settings_.encoding)) {
    diagnostics_.error("standard output: cannot write: " + error.text());
    return kTrouble;
  }
  return kSuccess;
}

}  // namespace hexpoke::hxp

namespace hexpoke::hxp {
namespace {

// The state a target was found in: by its fingerprints where the script
// gives them; else by its lines, whose old values all matched or not.
std::string_view found_state(const Target& target, const Record& record) {
  // The fingerprints decide wherever the script gives them; only an unknown state falls through to
  // the faults.
  switch (state_of(target)) {
    case FileState::patched:
      return file_state::modified;
    case FileState::original:
      return file_state::original;
    case FileState::neither:
      return file_state::other;
    case FileState::unknown:
      break;
  }
  std::string shown = platform::native_path(target.path);
  // Any of these faults on the file's lines means its bytes were not all as the script expects, so
  // the file is 'other'.
  for (const FaultRecord& fault : record.faults())
    if (fault.path == shown && (fault.reason == "old-value-differs" || fault.reason == "not-original" ||
                                fault.reason == "past-end" || fault.reason == "fails-when-applied"))
      return file_state::other;
  // With no fingerprints and no such fault, every old value matched, so the file counts as
  // original.
  return file_state::original;
}

}  // namespace

void ScriptJob::record_files(std::string_view action, const std::vector<std::uint32_t>& put_back) {
  // A script that is not whole names files that were never checked.
  if (end_.problem()) return;
  Record& record = diagnostics_.record();
  for (std::uint32_t index = 0; index < targets_.size(); ++index) {
    const Target& target = targets_[index];
    if (target.first_line == 0) continue;
    FileRecord file{platform::native_path(target.path), found_state(target, record), action, std::nullopt,
                    std::nullopt};
    // Files put back, given by index, are recorded with that action in place of the one passed.
    if (std::find(put_back.begin(), put_back.end(), index) != put_back.end()) file.action = file_action::put_back;
    // Byte counts are recorded only when the file would be written or was written.
    if (action == file_action::would_write || action == file_action::written) {
      file.bytes_changed = target.changed;
      file.bytes_added = target.final_size - target.size;
    }
    record.add_file(std::move(file));
  }
  // A file that is not there is no target: its lines tell it.
  std::vector<std::string> missing;
  // A missing file is recorded once however many lines name it, and faults without a path are
  // skipped.
  for (const FaultRecord& fault : record.faults())
    if (fault.reason == "no-such-file" && !fault.path.empty() &&
        std::find(missing.begin(), missing.end(), fault.path) == missing.end())
      missing.push_back(fault.path);
  for (std::string& path : missing)
    record.add_file(FileRecord{std::move(path), file_state::missing, file_action::none, std::nullopt, std::nullopt});
}

}  // namespace hexpoke::hxp
