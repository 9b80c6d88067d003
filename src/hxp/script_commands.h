// hxp check, apply, undo and recover: the script is read once (the gather
// pass, gather.h), every target is read once in address order (verify.h),
// and every fault is told in line order (findings.h). apply writes only a
// script that passes whole, as one transaction behind a journal
// (apply/transaction.h); recover puts its files back after a crash
// (apply/recover.h); undo writes the script that reverts it.
#ifndef HEXPOKE_HXP_SCRIPT_COMMANDS_H_
#define HEXPOKE_HXP_SCRIPT_COMMANDS_H_

#include <optional>
#include <string>
#include <string_view>

#include "hxp/diagnostics.h"
#include "platform/names.h"

namespace hexpoke::hxp {

class ScriptJob;

struct ScriptOptions {
  bool list = false;     // check: every target on standard output
  bool outside = false;  // targets may lie outside the script's folder
  bool verbose = false;  // every faulty line, none collapsed
  bool quiet = false;    // no progress
  std::optional<platform::Name> output;  // undo: the file of -o, in the encoding of its name
  bool force = false;    // recover: put back over files that changed since
  bool discard = false;  // recover: remove the journal, change no file
  // -C: the folder of the targets and the journal, wherever the script lies.
  std::optional<platform::Name> directory;  // in the encoding of its name
};

// Whether an apply of the script has nothing to write, found before
// anything is written or a journal is made: every file that it changes is
// the modified version already (by the fingerprints of hxp diff), or it is
// a whole script of hxp's that holds no change. Then it says so ("fix.hxp:
// already applied: ...", every file with verbose) and returns kSuccess;
// otherwise it says nothing, and the apply goes on and tells what it finds.
// job: a script that gather() has read; of its files it reads as little as
// it takes (applied.h): in an apply of the original files, most often one
// byte of one file.
std::optional<ExitStatus> nothing_to_apply(ScriptJob& job, bool verbose, Diagnostics& diagnostics);

// The script as the user named it ("-": standard input), in the encoding of
// its name (platform/names.h); the exit status.
ExitStatus check_script(const platform::Name& script, const ScriptOptions& options, Diagnostics& diagnostics);
ExitStatus apply_script(const platform::Name& script, const ScriptOptions& options, Diagnostics& diagnostics);
ExitStatus undo_script(const platform::Name& script, const ScriptOptions& options, Diagnostics& diagnostics);
ExitStatus recover_script(const platform::Name& script, const ScriptOptions& options, Diagnostics& diagnostics);

}  // namespace hexpoke::hxp

#endif  // HEXPOKE_HXP_SCRIPT_COMMANDS_H_
