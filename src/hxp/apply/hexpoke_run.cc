#include "hxp/apply/hexpoke_run.h"

#include <optional>
#include <string>
#include <vector>

#include "hxp/apply/journal_reader.h"
#include "hxp/apply/journal_writer.h"
#include "hxp/apply/pages.h"
#include "hxp/apply/recover.h"
#include "hxp/apply/write.h"
#include "hxp/change_log.h"
#include "hxp/diagnostics.h"
#include "hxp/findings.h"
#include "hxp/gather.h"
#include "hxp/script_commands.h"
#include "hxp/targets.h"
#include "hxp/verify.h"
#include "platform/interrupt.h"
#include "platform/native_paths.h"
#include "script/script_reader.h"

namespace hexpoke::hxp {
namespace {

// What recover says in words goes to the reporter, apart from the fixed
// messages, without hxp's name.
class ToReporter : public Diagnostics {
 public:
  explicit ToReporter(Reporter& reporter) : reporter_(reporter) {}
  void line(std::string_view text) override {
    if (text.starts_with("hxp: ")) text.remove_prefix(5);
    reporter_.earlier_run(text);
  }

 private:
  Reporter& reporter_;
};

// A line that fails in the apply pass, kept as a verdict: its line, its
// code as reason, and whether its message is shown (found = 1).
Verdict failed_line(LineNumber line, MessageCode code, bool shown) {
  Verdict verdict;
  verdict.line = line;
  verdict.reason = static_cast<std::uint16_t>(code);
  verdict.found = shown ? 1 : 0;
  return verdict;
}

// Hands on to the journal the bytes of the targets that will be written:
// one that cannot be opened for writing is no part of what a roll-back puts
// back, and must not keep a roll-back from opening the others.
class WrittenTargetsOnly : public ByteVisitor {
 public:
  WrittenTargetsOnly(ByteVisitor& journal, const TargetTable& targets) : journal_(journal), targets_(targets) {}

  void begin_target(std::uint32_t index, const Target& target) override {
    if (written(index)) journal_.begin_target(index, target);
  }
  void byte(std::uint32_t target, std::uint32_t address, std::optional<std::uint8_t> original,
            std::uint8_t final_value) override {
    if (written(target)) journal_.byte(target, address, original, final_value);
  }
  void bytes(std::uint32_t target, std::uint32_t address, const std::uint8_t* originals, const std::uint8_t* pairs,
             std::size_t count) override {
    if (written(target)) journal_.bytes(target, address, originals, pairs, count);
  }
  void end_target(std::uint32_t index, const Target& target) override {
    if (written(index)) journal_.end_target(index, target);
  }

 private:
  bool written(std::uint32_t index) const { return !targets_[index].not_writable && !targets_[index].locked_elsewhere; }

  ByteVisitor& journal_;
  const TargetTable& targets_;
};

class WholeRun {
 public:
  WholeRun(const platform::Name& script, std::string_view script_dir, Reporter& reporter)
      : script_(script), script_dir_(script_dir), reporter_(reporter) {}

  RunEnd run();

 private:
  void recover_cut_short_run();
  bool gather();
  bool check();
  // The faulty lines of the validate pass, told in line order; nothing when
  // they cannot be read back.
  std::optional<std::uint64_t> tell_faults();
  bool writable(std::uint32_t index) const {
    return !targets_[index].not_writable && !targets_[index].locked_elsewhere;
  }
  void fail_unwritable_targets();
  void commit_journal();
  bool write();
  void write_target(std::uint32_t index, PagesOfChanges& pages);
  void write_device(std::uint32_t index, PagesOfChanges& pages);
  bool is_device(std::uint32_t index) const { return targets_[index].kind == platform::FileKind::device; }
  // Whether a byte could not be written.
  bool write_bytes_alone(platform::File& file, const PagesOfChanges& pages);
  std::optional<std::uint64_t> tell_failures();
  void add_failure(const Verdict& verdict) {
    if (!error_) error_ = failures_.add(verdict);
  }
  // A line that failed because its target could not be opened or written,
  // or was changed by another program: the run has not done what it could
  // do once the cause is gone, and its journal stays for the next run to
  // put the files back from, or for hxp recover.
  void add_unfinished(const Verdict& verdict) {
    unfinished_ = true;
    add_failure(verdict);
  }

  platform::Name script_;
  std::string script_dir_;
  Reporter& reporter_;
  Progress progress_;  // shown nowhere
  GatherSettings settings_;
  TargetTable targets_{TargetAccess::write_locked};
  ChangeLog changes_{kChangeLogBudget};
  DiagnosticSpool told_;
  VerdictLog verdicts_{kVerdictBudget};
  VerdictLog failures_{kVerdictBudget};  // the apply pass's
  std::vector<FingerprintLine> fingerprint_lines_;
  std::optional<Fingerprint> script_fingerprint_;  // the journal names its script by it
  // The line that tells that a script of hxp's is not whole (cut short in
  // a download, or edited), if it is not.
  std::optional<LineNumber> not_whole_;
  std::optional<JournalWriter> journal_;
  bool unfinished_ = false;
  platform::SystemError error_;
};

// A run of this script that was cut short (killed, a power cut) left its
// journal: the files are put back first, so that the run that follows
// finds them as they were and applies the script whole. A journal that is
// not whole, not hxp's, or whose files have changed since, is left alone;
// the checks of the run then find whatever is out of place.
void WholeRun::recover_cut_short_run() {
  platform::Name path = journal_path(script_);
  Journal journal = inspect_journal(path, false);
  ToReporter told(reporter_);
  switch (journal.state) {
    case JournalState::absent:
    case JournalState::running:  // its targets are held: the checks tell them
      return;
    case JournalState::whole:
      recover_script(script_, ScriptOptions{}, told);
      return;
    default:
      told.line(platform::native_path(path.text) + " " + describe(journal) +
                "; it is left as it is, and no file was put back");
      return;
  }
}

bool WholeRun::gather() {
  ScriptReader reader(platform::program_path(script_.text), script_.encoding);
  // The script's names are joined to its folder: both in one encoding, UTF-8
  // when either is.
  platform::NameEncoding encoding = platform::joined_encoding(reader.encoding(), script_.encoding);
  std::optional<std::string> folder;
  if (reader.is_open()) folder = platform::path_in(encoding, platform::Name{script_dir_, script_.encoding});
  if (!folder) {
    reporter_.script_trouble(ScriptTrouble::unreadable);
    return false;
  }
  settings_.script = script_.text;
  settings_.script_dir = std::move(*folder);
  settings_.outside_allowed = true;
  settings_.encoding = encoding;
  settings_.names_written_in = reader.encoding();
  settings_.joined_lines = GatherSettings::JoinedLines::tell_each;
  Gatherer gatherer(settings_, targets_, changes_, told_);
  platform::SystemError error = gatherer.run(reader, progress_);
  if (!error) error = changes_.finish();
  std::optional<Fingerprint> script = reader.content_fingerprint();
  if (script) script_fingerprint_ = *script;
  if (error) {
    reporter_.script_trouble(ScriptTrouble::unreadable);
    return false;
  }
  fingerprint_lines_ = gatherer.fingerprint_lines();
  if (gatherer.end().problem()) not_whole_ = gatherer.end().problem_line();
  return true;
}

// The old bytes are read for the check and for the journal at once; the
// journal has no name until the writes begin.
bool WholeRun::check() {
  // Whatever stands at the journal's name now (a journal that could not be
  // recovered, a file of another program) stays, and the run goes without.
  if (changes_.size() != 0 && inspect_journal(journal_path(script_), false).state == JournalState::absent) {
    journal_.emplace(journal_path(script_));
    if (!journal_->is_open()) journal_.reset();  // a folder that cannot be written
  }
  Verifier verifier(targets_, verdicts_);
  std::optional<WrittenTargetsOnly> journalled;
  if (journal_) journalled.emplace(*journal_, targets_);
  platform::SystemError error = verifier.run(changes_, false, journalled ? &*journalled : nullptr, progress_);
  if (!error) error = verdicts_.finish();
  if (error) {
    reporter_.script_trouble(ScriptTrouble::unreadable);
    return false;
  }
  return true;
}

std::optional<std::uint64_t> WholeRun::tell_faults() {
  VerdictLog faults(kVerdictBudget);
  platform::SystemError error;
  auto add = [&](LineNumber line, std::uint16_t code) {
    Verdict verdict;
    verdict.line = line;
    verdict.reason = code;
    if (!error) error = faults.add(verdict);
  };
  // What a line tells by itself, once for each line; of hxp's own findings
  // a file that did not open is hexpoke's as ever, and a carriage return
  // that runs lines together is hexpoke's too, as a syntax error: the lines
  // around it would not be read as they were meant.
  // Where a file lies and a fingerprint hxp cannot read are none of
  // hexpoke's.
  DiagnosticSpool::Reader told = told_.read();
  Diagnostic diagnostic;
  LineNumber last_told = 0;
  while (told.next(diagnostic)) {
    if (diagnostic.severity != Severity::error || diagnostic.line == last_told) continue;
    if (diagnostic.reason < kFailsLater) {
      add(diagnostic.line, diagnostic.reason);
    } else if (diagnostic.reason == kInUse || diagnostic.reason == kUnreadable) {
      // hxp's finer words for a file that did not open: the line's own
      // message is that the file is not found.
      add(diagnostic.line, ERR_FILE_NOT_FOUND);
    } else if (diagnostic.reason == kJoinedLines) {
      add(diagnostic.line, ERR_SYNTAX);
    } else {
      continue;
    }
    last_told = diagnostic.line;
  }
  if (!error) error = told.error();
  // A script of hxp's that is not whole: a part of a patch is no patch. Its
  // last line, where it was cut short, or the end line that disagrees with
  // it, is faulty; unless that line is faulty already.
  if (not_whole_ && *not_whole_ != last_told) add(*not_whole_, ERR_SYNTAX);
  // The old values, compared with the files as they are; a line that would
  // fail only once earlier ones are applied is the apply pass's.
  VerdictLog::Reader found = verdicts_.read();
  Verdict verdict;
  while (found.next(verdict)) {
    if (verdict.reason == ERR_OLD_VALUE_MISMATCH)
      add(verdict.line, ERR_OLD_VALUE_MISMATCH);
    // A device's lines are judged as they are written (write_device).
    else if (verdict.reason == kFailsLater && writable(verdict.target) && !is_device(verdict.target))
      add_failure(failed_line(verdict.line, ERR_OLD_VALUE_MISMATCH, false));
  }
  if (!error) error = found.error();
  // Every fingerprint line: the file must be the original it names, and
  // the script's lines must make the modified version it names of it.
  std::vector<std::optional<Fingerprint>> now(targets_.size());
  for (const FingerprintLine& line : fingerprint_lines_) {
    // A file that another run is writing is not read: its lines fail as
    // those of a file that cannot be opened for writing.
    if (targets_[line.target].locked_elsewhere) continue;
    std::optional<Fingerprint>& current = now[line.target];
    if (!current) current = targets_[line.target].current;
    if (!current) {
      // A file that cannot be read whole (a device among them) is not the
      // original either.
      platform::Result<Fingerprint> read = fingerprint_of(targets_.file(line.target));
      if (read) current = *read;
    }
    // A file the check did not read whole has no change lines: the
    // script leaves it as it is.
    const std::optional<Fingerprint>& result = targets_[line.target].current ? targets_[line.target].result : current;
    if (!current || *current != line.pair.original || !result || *result != line.pair.modified)
      add(line.line, ERR_OLD_VALUE_MISMATCH);
  }
  if (!error) error = faults.finish();
  if (error) return std::nullopt;

  std::uint64_t count = 0;
  VerdictLog::Reader in_order = faults.read();
  while (in_order.next(verdict)) {
    Finding finding;
    finding.line = verdict.line;
    finding.code = static_cast<MessageCode>(verdict.reason);
    reporter_.line_done(finding, Pass::validate);
    ++count;
  }
  if (in_order.error()) return std::nullopt;
  return count;
}

// Every change line of a target that could not be opened for writing fails
// when it writes, whatever the lines before it did (they wrote nothing).
void WholeRun::fail_unwritable_targets() {
  bool any = false;
  for (std::uint32_t index = 0; index < targets_.size(); ++index) any = any || !writable(index);
  if (!any) return;
  ChangeLog::Reader reader = changes_.read();
  Change change;
  while (reader.next(change))
    if (!writable(change.target())) add_unfinished(failed_line(change.line(), ERR_CANNOT_OPEN_TARGET, true));
  if (!error_) error_ = reader.error();
}

// From here on a crash leaves a journal to put the files back from. A
// journal that cannot be put on the disk, or whose name another has taken
// meanwhile, is given up, and the run goes on without one, as on a folder
// that cannot be written.
void WholeRun::commit_journal() {
  if (!journal_) return;
  if (script_fingerprint_) journal_->set_script(*script_fingerprint_);
  if (journal_->commit()) {
    if (journal_->committed()) journal_->remove();
    journal_.reset();
  }
}

bool WholeRun::write() {
  PagesOfChanges pages(changes_, true);
  while (std::optional<std::uint32_t> index = pages.target()) write_target(*index, pages);
  return !pages.error();
}

void WholeRun::write_target(std::uint32_t index, PagesOfChanges& pages) {
  // A target that another program changed or replaced since it was checked
  // is not written: its lines fail, as those of a file that has gone.
  bool skip = !writable(index) || changed_since_checked(index, targets_).has_value();
  if (skip) {
    bool changed = writable(index);
    while (pages.take(index))
      if (changed)
        for (const auto& [address, line] : pages.lines()) add_unfinished(failed_line(line, ERR_FILE_NOT_FOUND, false));
    return;
  }
  if (is_device(index)) return write_device(index, pages);
  platform::File& file = targets_.file(index);
  std::vector<char> buffer;
  bool failed = false;
  while (pages.take(index)) {
    std::optional<std::uint64_t> size = file.size();
    if (!write_page(file, pages, buffer)) continue;
    // A write cut short past the end (a full disk, a size limit) may have
    // grown the file with bytes no line asked for: it is cut back first.
    std::optional<std::uint64_t> grown = file.size();
    if (size && grown && *grown > *size) file.truncate(*size);
    failed = write_bytes_alone(file, pages) || failed;
  }
  // Put in its place by another program while it was written: the lines
  // went to a file the script no longer names.
  if (!targets_.still_named(index)) add_unfinished(failed_line(targets_[index].first_line, ERR_FILE_NOT_FOUND, false));
  // A device takes its bytes as they are written; a file that could not be
  // written has told so already.
  if (!failed && targets_[index].kind == platform::FileKind::regular && file.sync())
    add_unfinished(failed_line(targets_[index].first_line, ERR_CANNOT_WRITE_TARGET, true));
}

// A device need not keep what is written to it (/dev/zero keeps nothing), so
// what a line finds there is known only once the lines before it are
// written: its lines are written one at a time, each old value compared
// with what the device gives right before, as hexpoke has always done. A
// line whose old value differs fails silently; one whose write fails, with
// its message.
void WholeRun::write_device(std::uint32_t index, PagesOfChanges& pages) {
  while (pages.take(index)) {
  }
  platform::File& file = targets_.file(index);
  ChangeLog::Reader reader = changes_.read();
  Change change;
  while (reader.next(change)) {
    if (change.target() != index) continue;
    if (change.compares_old()) {
      std::optional<std::uint8_t> found = file.read_byte_at(change.address());
      if (!found || *found != change.old_value()) {
        add_failure(failed_line(change.line(), ERR_OLD_VALUE_MISMATCH, false));
        continue;
      }
    }
    if (!file.write_byte_at(change.address(), change.new_value()))
      add_unfinished(failed_line(change.line(), ERR_CANNOT_WRITE_TARGET, true));
  }
  if (!error_) error_ = reader.error();
}

// A page that could not be written whole is written a byte at a time, as
// hexpoke writes a line: the lines of the bytes that still cannot be
// written fail, and the others are applied.
bool WholeRun::write_bytes_alone(platform::File& file, const PagesOfChanges& pages) {
  bool any = false;
  auto lines = pages.lines().begin();
  for (const auto& [address, value] : pages.finals()) {
    const char byte = static_cast<char>(value);
    bool failed = static_cast<bool>(file.write_at(address, std::span<const char>(&byte, 1)));
    any = any || failed;
    for (; lines != pages.lines().end() && lines->first == address; ++lines)
      if (failed) add_unfinished(failed_line(lines->second, ERR_CANNOT_WRITE_TARGET, true));
  }
  return any;
}

std::optional<std::uint64_t> WholeRun::tell_failures() {
  if (!error_) error_ = failures_.finish();
  if (error_) return std::nullopt;
  std::uint64_t count = 0;
  VerdictLog::Reader failed = failures_.read();
  Verdict verdict;
  while (failed.next(verdict)) {
    Finding finding;
    finding.line = verdict.line;
    finding.code = static_cast<MessageCode>(verdict.reason);
    if (verdict.found != 0) reporter_.write_failed(finding);
    reporter_.line_done(finding, Pass::apply);
    ++count;
  }
  if (failed.error()) return std::nullopt;
  return count;
}

RunEnd WholeRun::run() {
  recover_cut_short_run();
  if (!gather() || !check()) return RunEnd::not_read;
  std::optional<std::uint64_t> faults = tell_faults();
  if (!faults) {
    reporter_.script_trouble(ScriptTrouble::unreadable);
    return RunEnd::not_read;
  }
  if (*faults != 0) {
    reporter_.rejected(*faults);
    return RunEnd::ran;
  }
  fail_unwritable_targets();
  bool written = true;
  {
    // The writes are short, and a run that ends half-way is the one thing
    // it must not do: a request to end it waits until they are whole and
    // the journal has gone, and the run tells how it ended before it goes.
    platform::HeldInterrupts held;
    commit_journal();
    written = write();
    // The changes that could not be read back left the later files
    // unwritten, and a target that could not be written leaves the run
    // unfinished: the journal stays, and the next run puts the files back
    // and applies the script whole once the cause is gone (or hxp recover
    // puts them back). A journal of no target has nothing to put back.
    bool keep = !written || (unfinished_ && journal_ && !journal_->targets().empty());
    if (journal_ && journal_->committed() && !keep) journal_->remove();
    std::optional<std::uint64_t> failures = written ? tell_failures() : std::nullopt;
    if (failures)
      reporter_.applied(*failures);
    else
      reporter_.script_trouble(ScriptTrouble::unreadable_in_apply);
    held.end_if_arrived();
  }
  return RunEnd::ran;
}

}  // namespace

RunEnd run_script_whole(const platform::Name& script, std::string_view script_dir, Reporter& reporter) {
  WholeRun run(script, script_dir, reporter);
  return run.run();
}

}  // namespace hexpoke::hxp
