#include "hxp/apply/transaction.h"

#include <algorithm>
#include <string>
#include <vector>

#include "hxp/apply/journal_reader.h"
#include "hxp/apply/journal_writer.h"
#include "hxp/apply/restore.h"
#include "hxp/apply/write.h"
#include "hxp/script_job.h"
#include "platform/interrupt.h"
#include "platform/native_paths.h"

namespace hexpoke::hxp {
namespace {

class Transaction {
 public:
  Transaction(ScriptJob& job, JournalWriter& journal) : job_(job), journal_(journal) {}

  ExitStatus run();
  // The targets whose writing had begun, when the apply was rolled back.
  const std::vector<std::uint32_t>& begun() const { return begun_; }

 private:
  ExitStatus commit_journal();
  ExitStatus write(const platform::HeldInterrupts& held);
  // Puts back the targets that were written, last first; the status of a
  // failed apply.
  ExitStatus roll_back(const WriteFailure& failure);
  // Puts one target back; false, after telling why, when it is not as it was.
  bool put_back(std::uint32_t index, const JournalTarget& record, std::uint64_t size_left);
  std::string journal_name() const { return platform::native_path(journal_.path()); }

  ScriptJob& job_;
  JournalWriter& journal_;
  std::vector<std::uint32_t> begun_;  // the targets whose writing has begun, in order
};

ExitStatus Transaction::run() {
  ExitStatus checked = job_.check_gathered(&journal_);
  if (checked != kSuccess) return checked;
  platform::HeldInterrupts held;
  ExitStatus status = commit_journal();
  if (status == kSuccess) status = write(held);
  held.end_if_arrived();
  return status;
}

ExitStatus Transaction::commit_journal() {
  if (job_.script_fingerprint()) journal_.set_script(*job_.script_fingerprint());
  platform::SystemError error = journal_.commit();
  if (!error) return kSuccess;
  if (journal_.committed()) journal_.remove();
  if (error.kind() == platform::ErrorKind::exists) {
    job_.about_script("a journal " + journal_name() +
                      " appeared while the script was being checked (another apply of it?); nothing was written");
    return kBusy;
  }
  job_.about_script("cannot write its journal " + journal_name() + ": " + error.text() + "; nothing was written");
  return kTrouble;
}

// An interrupt that comes while the targets are written stops the writes
// between pages, and the files are put back.
ExitStatus Transaction::write(const platform::HeldInterrupts& held) {
  Progress& progress = job_.diagnostics().progress();
  progress.start("writing", ProgressUnit::lines, job_.changes().size());
  std::optional<WriteFailure> failure = write_changes(
      job_.changes(), job_.targets(), [&held] { return held.arrived(); }, progress, begun_);
  progress.finish();
  if (!failure) failure = check_written(job_.targets(), begun_);
  if (failure) return roll_back(*failure);
  if (platform::SystemError error = journal_.remove())
    job_.about_script("applied, but its journal " + journal_name() + " cannot be removed: " + error.text() +
                      "; remove it by hand, not with hxp recover");
  job_.diagnostics().record().set_changed(true);
  job_.summary("applied: ");
  return kSuccess;
}

bool Transaction::put_back(std::uint32_t index, const JournalTarget& record, std::uint64_t size_left) {
  platform::File& file = job_.targets().file(index);
  std::string shown = platform::native_path(job_.targets()[index].path);
  if (platform::SystemError error = restore(file, journal_.file(), record, size_left, false)) {
    job_.diagnostics().error(shown + ": cannot be put back: " + error.text());
    return false;
  }
  platform::Result<FileMeasure> now = measure(file, journal_.file(), record);
  if (!now) {
    job_.diagnostics().error(shown + ": cannot be read after it was put back: " + now.error().text());
    return false;
  }
  if (!now->untouched(record)) {
    // Bytes that another program wrote meanwhile are left as they are.
    job_.diagnostics().error(shown + ": another program changed it while it was being written, and its changes are "
                             "left: " + describe_change(*now, record));
    return false;
  }
  platform::Result<bool> original = restores_to_original(file, journal_.file(), record);
  if (!original || !*original) {
    job_.diagnostics().error(shown + ": is not the original its fingerprint names after it was put back");
    return false;
  }
  return true;
}

ExitStatus Transaction::roll_back(const WriteFailure& failure) {
  std::string what = failure.interrupted ? std::string("interrupted")
                                         : platform::native_path(job_.targets()[failure.target].path) + ": " +
                                               failure.what;
  std::vector<JournalTarget> records;
  bool whole = true;
  if (std::optional<std::string> why = read_journal_targets(journal_.file(), records)) {
    job_.diagnostics().error(journal_name() + ": cannot be read back: " + *why);
    whole = false;
  } else {
    const std::vector<std::uint32_t>& order = journal_.targets();
    for (auto it = begun_.rbegin(); it != begun_.rend(); ++it) {
      auto at = std::find(order.begin(), order.end(), *it);
      if (at == order.end() || static_cast<std::size_t>(at - order.begin()) >= records.size()) {
        whole = false;
        continue;
      }
      const JournalTarget& record = records[static_cast<std::size_t>(at - order.begin())];
      // The target that failed may have been left at another size than
      // the one a whole write gives.
      std::uint64_t size_left =
          *it == failure.target && failure.size_left ? *failure.size_left : record.size_after;
      if (!put_back(*it, record, size_left)) whole = false;
    }
  }
  if (whole) {
    platform::SystemError error = journal_.remove();
    job_.about_script("not applied: " + what + "; every file is as it was" +
                      (error ? ", but the journal " + journal_name() + " cannot be removed (" + error.text() +
                                   "): remove it by hand"
                             : std::string()));
  } else {
    job_.diagnostics().record().set_changed(true);
    job_.about_script("not applied: " + what + "; not every file could be put back (see above), and the journal " +
                      journal_name() + " stays: run '" + job_.recover_command() + "' once the cause is mended");
  }
  return kPartlyApplied;
}

}  // namespace

ExitStatus apply_script(const platform::Name& script, const ScriptOptions& options, Diagnostics& diagnostics) {
  // The script is read once. A tree that is patched already has nothing to
  // write: it is told before any file is written or a journal is made.
  ScriptJob job(script, options, diagnostics, TargetAccess::write_locked);
  if (ExitStatus gathered = job.gather(); gathered != kSuccess) return gathered;
  if (std::optional<ExitStatus> settled = nothing_to_apply(job, options.verbose, diagnostics)) {
    job.record_files(file_action::none);
    return *settled;
  }
  JournalWriter journal(job.journal());
  if (!journal.is_open()) {
    job.about_script("cannot write its journal " + platform::native_path(job.journal().text) + ": " +
                     journal.open_error().text() + "; nothing was written");
    return kTrouble;
  }
  Transaction transaction(job, journal);
  ExitStatus applied = transaction.run();
  // The check may find every file patched where the first look did not;
  // then nothing was written.
  if (job.settled()) {
    diagnostics.record().set_status(status_word::already_applied);
    applied = kSuccess;
  }
  job.record_files(applied == kSuccess && !job.settled() ? file_action::written : file_action::none,
                   applied == kPartlyApplied ? transaction.begun() : std::vector<std::uint32_t>());
  return applied;
}

}  // namespace hexpoke::hxp
