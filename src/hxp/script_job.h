// What hxp check, apply and undo share: the script read once (the gather
// pass, gather.h), every target opened once and read once in address order
// (verify.h), and every fault told in line order (findings.h). Before any of
// it, whatever stands at the script's journal is looked at: a script whose
// apply was cut short, or is running now, is neither checked nor applied.
#ifndef HEXPOKE_HXP_SCRIPT_JOB_H_
#define HEXPOKE_HXP_SCRIPT_JOB_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "hxp/change_log.h"
#include "hxp/diagnostics.h"
#include "hxp/findings.h"
#include "hxp/applied.h"
#include "hxp/gather.h"
#include "hxp/script_end.h"
#include "hxp/script_source.h"
#include "hxp/script_commands.h"
#include "hxp/targets.h"
#include "hxp/verify.h"
#include "script/script_reader.h"

namespace hexpoke::hxp {

class ScriptJob {
 public:
  // script: as the user named it, in the encoding of its name.
  ScriptJob(const platform::Name& script, const ScriptOptions& options, Diagnostics& diagnostics,
            TargetAccess access);

  // Whatever stands at the journal's name keeps the script from being
  // checked or applied, save nothing: kSuccess when nothing is there.
  // check() looks first; apply looks before it makes its own journal.
  ExitStatus look_at_journal();

  // Reads the script and checks it against its files, telling every fault.
  // visitor: hears about every byte changed (an apply's journal).
  // kSuccess when the script would apply whole. A script whose files are
  // all patched already is told in one line and is settled(): kSuccess when
  // accept_settled() was asked for, else kRefused. Files only some of which
  // are patched are told one a line.
  ExitStatus check(ByteVisitor* visitor);
  // The same, on a script that gather() has read.
  ExitStatus check_gathered(ByteVisitor* visitor);
  // Reads the script alone, and tells only what keeps it from being read.
  // keep_changes: false when only its targets are wanted.
  ExitStatus gather(bool keep_changes = true);

  void accept_settled() { accept_settled_ = true; }
  bool settled() const { return settled_; }
  // Whether the gather pass found faulty lines, or the script is cut short.
  bool gathered_faults() const { return told_.errors() != 0 || end_.problem().has_value(); }
  const EndWatch& end() const { return end_; }

  // The targets' counts, on standard error: "fix.hxp: 3 files, ...".
  void summary(std::string_view what);
  // Every target in the record of --json, with the state it was found in
  // and the action given (the targets of put_back: put back), and every
  // file that a line names but that is not there.
  void record_files(std::string_view action, const std::vector<std::uint32_t>& put_back = {});
  // Every target with its counts, on standard output.
  ExitStatus list();

  void about_script(const std::string& text) { diagnostics_.error(shown_ + ": " + text); }
  const std::string& shown() const { return shown_; }
  const std::string& given() const { return script_.text; }
  // The command that recovers after an apply of the script with the same
  // arguments: "hxp recover -C DIR SCRIPT".
  std::string recover_command() const;
  const platform::Name& journal() const { return journal_; }
  const std::string& script_dir() const { return settings_.script_dir; }
  // What the script is (standard input's file for "-"), once it is open.
  const std::optional<platform::FileId>& script_id() const { return script_id_; }
  // Every byte of the script, once gather() has read it; nothing when it
  // could not be read to its end.
  const std::optional<Fingerprint>& script_fingerprint() const { return script_fingerprint_; }
  TargetTable& targets() { return targets_; }
  const ChangeLog& changes() const { return changes_; }
  Diagnostics& diagnostics() { return diagnostics_; }

 private:
  ExitStatus open_script(std::unique_ptr<ScriptReader>& reader);
  // The folder whose files the script names, joined to its names in one
  // encoding: UTF-8 when the script's names or the folder's are UTF-8.
  // paths: where a relative PATH starts.
  ExitStatus take_folder(const ScriptReader& reader, const platform::Name& folder, RelativePaths paths);
  ExitStatus faulty(std::uint64_t lines);
  void refuse_the_script_as_target();
  // Files that are patched already: the whole tree (already applied), or
  // some of its files, each told in a line, after the gather pass's faults.
  ExitStatus tell_patched(const TreeStates& states);
  // Tells the gather pass's faults and the verdicts in line order; false,
  // after telling why, when they cannot be read back.
  bool tell_faults(const VerdictLog& verdicts, std::uint64_t& faulty_lines);
  ExitStatus no_change();

  platform::Name script_;
  const ScriptOptions& options_;
  Diagnostics& diagnostics_;
  std::string shown_;
  platform::Name journal_;  // once the script is open
  std::optional<Fingerprint> script_fingerprint_;
  std::optional<platform::FileId> script_id_;
  GatherSettings settings_;
  TargetTable targets_;
  ChangeLog changes_{kChangeLogBudget};
  DiagnosticSpool told_;
  VerdictLog verdicts_{kVerdictBudget};
  EndWatch end_;
  bool accept_settled_ = false;
  bool settled_ = false;
};

// What check and apply say of a whole script of hxp's without a change.
std::string nothing_to_change(std::string_view shown, std::string_view what = "");

// What a scratch file that cannot be made or used is, in words that name
// where it was tried: "no scratch file in /x (TMPDIR): No such file or
// directory".
std::string scratch_trouble(const platform::SystemError& error);

}  // namespace hexpoke::hxp

#endif  // HEXPOKE_HXP_SCRIPT_JOB_H_
