#include "hxp/script_job.h"

#include "hxp/apply/journal_reader.h"
#include "platform/console.h"
#include "platform/native_paths.h"
#include "platform/tree.h"

namespace hexpoke::hxp {
namespace {

// Why a script path cannot be read as a script.
std::string why_unreadable(const std::string& path, platform::NameEncoding encoding,
                           const platform::SystemError& open_error) {
  platform::Result<platform::DirectoryEntry> entry = platform::examine(path, encoding);
  if (!entry) return entry.error().text();
  if (entry->kind == platform::EntryKind::directory) return "it is a folder";
  if (entry->kind == platform::EntryKind::other) return "it is not a plain file";
  return open_error ? open_error.text() : "it is not a plain file";
}

}  // namespace

std::string scratch_trouble(const platform::SystemError& error) {
  return "no scratch file for what does not fit in memory in " + platform::scratch_directory() + ": " + error.text();
}

ScriptJob::ScriptJob(const platform::Name& script, const ScriptOptions& options, Diagnostics& diagnostics,
                     TargetAccess access)
    : script_(script), options_(options), diagnostics_(diagnostics),
      shown_(script.text == "-" ? "<stdin>" : script.text),
      path_(script.text == "-" ? std::string() : platform::program_path(script.text)),
      journal_(journal_path(script)),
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
    case JournalState::running:
      about_script("an apply of it is running now (it holds its journal " + journal +
                   "); try again once it has ended");
      return kTrouble;
    case JournalState::whole:
      about_script("an apply of it was cut short, and its journal " + journal + " is still there; run 'hxp recover " +
                   script_.text + "' first");
      return kTrouble;
    case JournalState::damaged:
    case JournalState::other_version:
    case JournalState::unreadable:
      about_script("its journal " + journal + " " + describe(found) +
                   "; the files of an apply that was cut short may be half changed: see 'hxp recover " + script_.text +
                   "', which tells what it can");
      return kTrouble;
    case JournalState::foreign:
    case JournalState::dangling_link:
      about_script(journal + " stands where its journal goes, and " + describe(found) +
                   "; hxp leaves it alone: move it away");
      return kTrouble;
  }
  return kTrouble;
}

ExitStatus ScriptJob::open_script(std::unique_ptr<ScriptReader>& reader) {
  if (ExitStatus journal = look_at_journal(); journal != kSuccess) return journal;
  settings_.script = shown_;
  settings_.outside_allowed = options_.outside;
  if (script_.text == "-") {
    platform::Result<platform::File> input = platform::File::standard_input();
    if (!input) {
      about_script("cannot be read: " + input.error().text());
      return kTrouble;
    }
    script_id_ = input->id();
    reader = std::make_unique<ScriptReader>(std::move(*input));
    return take_folder(*reader, ".");
  }
  reader = std::make_unique<ScriptReader>(path_, script_.encoding);
  if (!reader->is_open()) {
    about_script("cannot be read: " + why_unreadable(path_, script_.encoding, reader->open_error()));
    return kTrouble;
  }
  script_id_ = reader->identity().id;
  return take_folder(*reader, platform::path_rules(script_.encoding).script_directory(path_));
}

ExitStatus ScriptJob::take_folder(const ScriptReader& reader, const std::string& folder) {
  settings_.names_written_in = reader.encoding();
  settings_.encoding = platform::joined_encoding(reader.encoding(), script_.encoding);
  std::optional<std::string> in_encoding =
      platform::path_in(settings_.encoding, platform::Name{folder, script_.encoding});
  if (!in_encoding) {
    about_script("its names are UTF-8 (it begins with the UTF-8 byte-order mark), but its folder " +
                 platform::native_path(folder) + " has no UTF-8 form to join them to; nothing was checked");
    return kTrouble;
  }
  settings_.script_dir = std::move(*in_encoding);
  // The messages name its files in its encoding, and the script itself too.
  shown_ = platform::path_in(settings_.encoding, platform::Name{shown_, script_.encoding}).value_or(shown_);
  settings_.script = shown_;
  diagnostics_.set_name_encoding(settings_.encoding);
  return kSuccess;
}

ExitStatus ScriptJob::faulty(std::uint64_t lines) {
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
  if (platform::SystemError error = gatherer.run(*reader, progress)) {
    if (changes_.error() || told_.error())
      about_script(scratch_trouble(error));
    else
      about_script("cannot be read: " + error.text());
    return kTrouble;
  }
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
  if (std::optional<std::string> problem = end_.problem()) {
    progress.finish();
    about_script(*problem + "; nothing was checked or written");
    return kRefused;
  }
  if (platform::SystemError error = changes_.finish()) {
    about_script(scratch_trouble(error));
    return kTrouble;
  }
  refuse_the_script_as_target();
  progress.start("checking", ProgressUnit::lines, changes_.size());
  Verifier verifier(targets_, verdicts_);
  bool writable = targets_.access() != TargetAccess::read;
  if (platform::SystemError error = verifier.run(changes_, writable, visitor, progress)) {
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
    diagnostics_.line(nothing_to_change(shown_, what));
    return;
  }
  std::uint64_t files = 0, changed = 0, added = 0;
  for (const Target& target : targets_.all()) {
    if (target.first_line == 0) continue;
    ++files;
    changed += target.changed;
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
  if (platform::SystemError error = platform::write_text(platform::Stream::output, text, settings_.encoding)) {
    diagnostics_.error("standard output: cannot write: " + error.text());
    return kTrouble;
  }
  return kSuccess;
}

}  // namespace hexpoke::hxp
