#include "hxp/apply/recover.h"

#include <optional>
#include <string>
#include <vector>

#include "hxp/apply/journal_reader.h"
#include "hxp/apply/restore.h"
#include "hxp/progress.h"
#include "hxp/script_source.h"
#include "patch/fingerprint.h"
#include "platform/file.h"
#include "platform/native_paths.h"
#include "platform/paths.h"

namespace hexpoke::hxp {
namespace {

// What recover makes of one file the journal names.
struct FilePlan {
  enum class Step {
    leave,      // it holds its old bytes: nothing to write
    put_back,   // as the apply left it: its old bytes go back
    refused,    // changed since, or not to be had: left as it is (forced: put back)
    missing,    // not there at all
    outside,    // outside the script's folder, without --outside: left as it is, forced or not
  };
  Step step = Step::leave;
  // The file as it is measured, for reading only, and locked; the file is
  // opened for writing only where something must be put back.
  platform::File file;
  std::string path;  // below the script's folder, as it is now
  std::string opened_as;  // the path the file was opened by
  platform::File writer;
  std::string shown;
  std::string why;
};

class Recovery {
 public:
  // folder: the script's folder as it is now, or that of -C, where the
  // files of the journal lie.
  Recovery(std::string shown, const platform::Name& script, platform::Name folder, Journal& journal,
           const ScriptOptions& options, Diagnostics& diagnostics)
      : shown_(std::move(shown)), given_(script.text), folder_(std::move(folder)), journal_(journal),
        options_(options), diagnostics_(diagnostics) {}

  ExitStatus run(const platform::Name& journal);

 private:
  FilePlan plan(const JournalTarget& target);
  // Opens the file that the journal places below the script's folder, from
  // the script's folder as it is now (a folder copied with its journal
  // recovers itself, never its original), and refuses a name that leads
  // elsewhere now (a link put in its place).
  void open_placed(FilePlan& plan, const JournalTarget& target);
  void open_outside(FilePlan& plan, const JournalTarget& target);
  // Opens the measured file for writing, by the path that opened it; false
  // (told) when it cannot be, or is another file now.
  bool open_for_writing(FilePlan& plan, const JournalTarget& target);
  bool put_back(FilePlan& plan, const JournalTarget& target, bool forced);
  // Every file in the record of --json: the state recover found it in (what
  // the apply left: modified) and whether it was put back.
  void record(const std::vector<FilePlan>& plans, const std::vector<bool>& done);

  std::string shown_;
  std::string given_;
  platform::Name folder_;  // the script's folder, where the files of the journal lie
  Journal& journal_;
  const ScriptOptions& options_;
  Diagnostics& diagnostics_;
  bool in_use_ = false;  // a file another run holds
};

// Opens the file the journal names, by its full path first (recover may run
// in another folder than apply did), for reading, and takes its lock: a
// file that holds its old bytes already, or one that must be left alone, is
// never opened for writing (a read-only file among them).
void Recovery::open_placed(FilePlan& plan, const JournalTarget& target) {
  std::optional<std::string> folder = platform::path_in(target.encoding, folder_);
  if (!folder) {
    plan.step = FilePlan::Step::refused;
    plan.why = "the script's folder cannot be named in the encoding of its names";
    return;
  }
  plan.path = platform::path_rules(target.encoding).join_path(*folder, target.place);
  plan.shown = platform::native_path(plan.path);
  plan.opened_as = plan.path;
  plan.file = platform::File(plan.path, platform::OpenMode::read, target.encoding);
  if (!plan.file.is_open()) return;
  platform::Result<std::string> root = platform::resolved_path(*folder, target.encoding);
  platform::Result<std::string> full = plan.file.full_path(plan.path, target.encoding);
  std::optional<std::string_view> part =
      root && full ? platform::path_rules(target.encoding).part_within(*root, *full) : std::nullopt;
  if (part && platform::program_path(*part) == target.place) return;
  plan.file = platform::File();
  plan.step = FilePlan::Step::outside;
  plan.why = full ? "its name leads to " + *full + " now, not to the file the apply wrote there; it is left as it is"
                  : "where its name leads cannot be told (" + full.error().text() + "); it is left as it is";
}

void Recovery::open_outside(FilePlan& plan, const JournalTarget& target) {
  plan.shown = platform::native_path(target.full_path.empty() ? target.path : target.full_path);
  if (!options_.outside) {
    plan.step = FilePlan::Step::outside;
    plan.why = "lies outside the script's folder; hxp recover puts such a file back only with --outside";
    return;
  }
  for (const std::string* path : {&target.full_path, &target.path}) {
    if (path->empty()) continue;
    plan.file = platform::File(*path, platform::OpenMode::read, target.encoding);
    plan.opened_as = *path;
    if (plan.file.is_open()) break;
  }
}

FilePlan Recovery::plan(const JournalTarget& target) {
  FilePlan plan;
  if (!target.place.empty())
    open_placed(plan, target);
  else
    open_outside(plan, target);
  if (plan.step != FilePlan::Step::leave) return plan;
  if (!plan.file.is_open()) {
    plan.step = plan.file.open_error().kind() == platform::ErrorKind::not_found ? FilePlan::Step::missing
                                                                                : FilePlan::Step::refused;
    plan.why = plan.step == FilePlan::Step::missing ? "it is no longer there"
                                                    : "cannot be opened: " + plan.file.open_error().text();
    return plan;
  }
  platform::Result<bool> locked = plan.file.try_lock();
  if (!locked || !*locked) {
    in_use_ = true;
    plan.step = FilePlan::Step::refused;
    plan.why = locked ? "another run of hxp or hexpoke is changing it now" : "cannot be locked: " + locked.error().text();
    return plan;
  }
  platform::Result<FileMeasure> measured = measure(plan.file, journal_.file, target);
  if (!measured) {
    plan.step = FilePlan::Step::refused;
    plan.why = "cannot be read: " + measured.error().text();
    return plan;
  }
  // A file that holds its old bytes says nothing of the files after it:
  // it may have been put back by hand, or be a new file at the same
  // identity, so every file is looked at.
  if (measured->untouched(target)) return plan;
  if (!measured->as_left(target)) {
    plan.step = FilePlan::Step::refused;
    plan.why = "changed since the apply was cut short: " + describe_change(*measured, target);
    return plan;
  }
  platform::Result<bool> original = restores_to_original(plan.file, journal_.file, target);
  if (!original) {
    plan.step = FilePlan::Step::refused;
    plan.why = "cannot be read: " + original.error().text();
  } else if (!*original) {
    plan.step = FilePlan::Step::refused;
    plan.why = "changed since the apply was cut short: with the journal's bytes put back it would not be the "
               "original that the script's fingerprint names";
  } else {
    plan.step = FilePlan::Step::put_back;
  }
  return plan;
}

bool Recovery::open_for_writing(FilePlan& plan, const JournalTarget& target) {
  if (!plan.file.is_open()) {
    diagnostics_.error(plan.shown + ": cannot be put back: " + plan.why);
    return false;
  }
  plan.writer = platform::File(plan.opened_as, platform::OpenMode::update, target.encoding);
  if (!plan.writer.is_open()) {
    diagnostics_.error(plan.shown + ": cannot be put back: it cannot be opened for writing: " +
                       plan.writer.open_error().text());
    return false;
  }
  std::optional<platform::FileId> measured = plan.file.id();
  std::optional<platform::FileId> opened = plan.writer.id();
  if (!measured || !opened || *measured != *opened) {
    diagnostics_.error(plan.shown + ": cannot be put back: another file has taken its name since it was looked at");
    return false;
  }
  return true;
}

bool Recovery::put_back(FilePlan& plan, const JournalTarget& target, bool forced) {
  if (!open_for_writing(plan, target)) return false;
  if (platform::SystemError error = restore(plan.writer, journal_.file, target, target.size_after, forced)) {
    diagnostics_.error(plan.shown + ": cannot be put back: " + error.text());
    return false;
  }
  platform::Result<FileMeasure> now = measure(plan.file, journal_.file, target);
  if (!now || !now->untouched(target)) {
    diagnostics_.error(plan.shown + ": does not hold its old bytes after it was put back");
    return false;
  }
  platform::Result<bool> original = restores_to_original(plan.file, journal_.file, target);
  if (original && *original) return true;
  if (!forced) {
    diagnostics_.error(plan.shown + ": is not the original its fingerprint names after it was put back");
    return false;
  }
  // Forced over a file whose other bytes changed too: what the journal
  // holds is back, and no more can be.
  diagnostics_.warning(plan.shown + ": holds the journal's bytes and its old size again, but other bytes of it "
                                    "changed since, so it is not the original the script's fingerprint names");
  return true;
}

ExitStatus Recovery::run(const platform::Name& journal) {
  const std::string& journal_path = journal.text;
  std::vector<FilePlan> plans;
  std::uint64_t refused = 0, missing = 0;
  for (const JournalTarget& target : journal_.targets) {
    plans.push_back(plan(target));
    if (plans.back().step == FilePlan::Step::refused) ++refused;
    if (plans.back().step == FilePlan::Step::missing || plans.back().step == FilePlan::Step::outside) ++missing;
  }
  if (in_use_) {
    record(plans, {});
    for (const FilePlan& plan : plans)
      if (plan.step == FilePlan::Step::refused) diagnostics_.error(plan.shown + ": " + plan.why);
    diagnostics_.error(shown_ + ": not recovered: a file it names is in use by another run; nothing was written, "
                                "and the journal stays: try again once that run has ended");
    return kBusy;
  }
  if (missing != 0 || (refused != 0 && !options_.force)) {
    record(plans, {});
    for (const FilePlan& plan : plans)
      if (plan.step == FilePlan::Step::refused || plan.step == FilePlan::Step::missing)
        diagnostics_.error(plan.shown + ": " + plan.why + "; it is left as it is");
      else if (plan.step == FilePlan::Step::outside)
        diagnostics_.error(plan.shown + ": " + plan.why);
    std::uint64_t count = refused + missing;
    diagnostics_.error(shown_ + ": not recovered: " + format_count(count) + (count == 1 ? " file" : " files") +
                       " cannot be put back as they were; nothing was written, and the journal " +
                       platform::native_path(journal_path) + " stays. Look at " + (count == 1 ? "it" : "them") +
                       (missing != 0 ? "" : "; 'hxp recover --force " + given_ + "' puts the journal's bytes back "
                                            "over them") +
                       ", and 'hxp recover --discard " + given_ + "' removes the journal");
    return kRefused;
  }
  // Last first: a recover that is cut short leaves what an apply cut short
  // leaves, which recover puts back again.
  bool whole = true;
  std::uint64_t put = 0;
  std::vector<bool> done(plans.size());
  for (std::size_t i = plans.size(); i-- > 0;) {
    FilePlan& plan = plans[i];
    if (plan.step == FilePlan::Step::leave) continue;
    bool forced = plan.step == FilePlan::Step::refused;
    if (forced) diagnostics_.warning(plan.shown + ": " + plan.why + "; forced: its journalled bytes and size are put "
                                                                    "back over what it holds now");
    if (put_back(plan, journal_.targets[i], forced)) {
      ++put;
      done[i] = true;
    } else {
      whole = false;
    }
  }
  record(plans, done);
  if (put != 0) diagnostics_.record().set_changed(true);
  if (!whole) {
    diagnostics_.error(shown_ + ": not every file could be put back; the journal " +
                       platform::native_path(journal_path) + " stays");
    return kTrouble;
  }
  platform::SystemError error = journal_.file.remove_name(journal_path, journal.encoding);
  if (!error) error = platform::sync_directory_of(journal_path);
  std::string counts = " (" + format_count(put) + (put == 1 ? " file" : " files") + " put back, " +
                       format_count(plans.size() - put) + " left as " + (plans.size() - put == 1 ? "it was" : "they were") + ")";
  if (error) {
    diagnostics_.error(shown_ + ": every file is back as it was" + counts + ", but the journal " +
                       platform::native_path(journal_path) + " cannot be removed: " + error.text());
    return kTrouble;
  }
  diagnostics_.record().set_changed(true);
  diagnostics_.error(shown_ + ": every file is back as it was before the apply that was cut short" + counts);
  return kSuccess;
}

void Recovery::record(const std::vector<FilePlan>& plans, const std::vector<bool>& done) {
  for (std::size_t i = 0; i < plans.size(); ++i) {
    const FilePlan& plan = plans[i];
    FileRecord file{plan.shown, file_state::original, file_action::none, std::nullopt, std::nullopt};
    if (plan.step == FilePlan::Step::put_back) file.state = file_state::modified;
    if (plan.step == FilePlan::Step::refused) file.state = file_state::other;
    if (plan.step == FilePlan::Step::missing) file.state = file_state::missing;
    if (i < done.size() && done[i]) file.action = file_action::put_back;
    diagnostics_.record().add_file(std::move(file));
  }
}

// Removes a journal without touching a file it names, once someone has
// looked at them: a journal that recover refuses would otherwise keep its
// script from ever being checked or applied again.
// held: the journal, open and locked already, or a closed file.
ExitStatus discard(const std::string& shown, const platform::Name& journal, platform::File& held,
                   Diagnostics& diagnostics) {
  const std::string& path = journal.text;
  platform::File opened;
  if (!held.is_open()) {
    opened = platform::File(path, platform::OpenMode::journal, journal.encoding);
    if (!opened.is_open()) opened = platform::File(path, platform::OpenMode::read, journal.encoding);
  }
  platform::File& file = held.is_open() ? held : opened;
  platform::Result<bool> locked = held.is_open()  ? platform::Result<bool>(true)
                                  : file.is_open() ? file.try_lock()
                                                   : platform::Result<bool>(file.open_error());
  platform::SystemError error = !locked    ? locked.error()
                                : !*locked ? platform::SystemError()
                                           : file.remove_name(path, journal.encoding);
  if (locked && !*locked) {
    diagnostics.error(shown + ": an apply of it is running now; its journal is not discarded");
    return kBusy;
  }
  if (!error) error = platform::sync_directory_of(path);
  if (error) {
    diagnostics.error(platform::native_path(path) + ": cannot be removed: " + error.text());
    return kTrouble;
  }
  diagnostics.record().set_status(status_word::discarded);
  diagnostics.record().set_changed(true);
  diagnostics.error(shown + ": its journal " + platform::native_path(path) +
                    " is discarded; no file was changed");
  return kSuccess;
}

// A journal is put back only for the script it belongs to: one shipped or
// copied beside another script, or left by this one before it was changed,
// is none of its. A script read once, or compressed, is known by what it
// holds, as the apply read it.
std::optional<std::string> not_the_scripts(ScriptSource& source, const Journal& journal) {
  platform::Result<Fingerprint> now = source.content_fingerprint();
  if (!now) return "belongs to a script that cannot be read to tell whether it is this one (" + now.error().text() + ")";
  if (*now != journal.script) return "is the journal of another script, or of this one before it was changed";
  return std::nullopt;
}

}  // namespace

ExitStatus recover_script(const platform::Name& script, const ScriptOptions& options, Diagnostics& diagnostics) {
  std::string shown = script.text == "-" ? "<stdin>" : script.text;
  diagnostics.set_name_encoding(script.encoding);
  // The journal is where an apply with the same arguments put it.
  ScriptSource source(script, options.directory);
  if (ExitStatus found = source.find_journal(); found != kSuccess) {
    diagnostics.error(shown + ": " + source.problem());
    return found;
  }
  const platform::Name& path = source.journal();
  std::string journal_shown = platform::native_path(path.text);
  diagnostics.record().set_journal(journal_shown);
  Journal journal = inspect_journal(path, true);
  switch (journal.state) {
    case JournalState::absent:
      diagnostics.record().set_status(status_word::nothing_to_recover);
      diagnostics.error(shown + ": nothing to recover: it has no journal " + journal_shown);
      return kSuccess;
    case JournalState::running:
      diagnostics.error(shown + ": an apply of it is running now (it holds its journal " + journal_shown +
                        "); there is nothing to recover while it runs");
      return kBusy;
    case JournalState::foreign:
    case JournalState::dangling_link:
      diagnostics.error(journal_shown + " " + describe(journal) +
                        "; hxp neither uses nor removes it: move it away if it is in the way");
      return kTrouble;
    case JournalState::damaged:
    case JournalState::other_version:
    case JournalState::unreadable:
      if (options.discard) return discard(shown, path, journal.file, diagnostics);
      diagnostics.error(journal_shown + " " + describe(journal) +
                        "; nothing was changed, and it stays. Look at the files of the apply that was cut short; "
                        "then 'hxp recover --discard " + script.text + "' removes it");
      return kTrouble;
    case JournalState::whole:
      break;
  }
  if (options.discard) return discard(shown, path, journal.file, diagnostics);
  if (std::optional<std::string> why = not_the_scripts(source, journal)) {
    diagnostics.error(journal_shown + " " + *why + "; hxp neither uses nor removes it: 'hxp recover --discard " +
                      script.text + "' removes it, and changes no file");
    return kTrouble;
  }
  Recovery recovery(shown, script, source.folder(), journal, options, diagnostics);
  return recovery.run(path);
}

}  // namespace hexpoke::hxp
