// hxp apply as one transaction. Its steps, in order:
//
//   1. The script is read once and every target opened once, for writing,
//      and locked against other runs (script_job.h, targets.h); a target
//      that another run holds, that cannot be written, that lies outside
//      the script's folder or is the script itself is a faulty line.
//   2. The files are checked through those handles (verify.h), and the
//      journal is written as they are read (journal_writer.h): the old and
//      new value of every byte that changes, each file's size before and
//      after, and its fingerprint. Any fault ends the apply here, and the
//      journal, which has no name yet, goes with it.
//   3. The journal is flushed, named, and its folder flushed: from now on
//      Ctrl+C and the like wait, and a crash leaves a journal to recover
//      from (recover.h).
//   4. The targets are written in order through their handles (write.h),
//      each flushed before the next; a target that another program has
//      changed since step 2 is not written.
//   5. Every target is read back and compared with what the script makes.
//   6. The journal's name is removed and its folder flushed.
//
// When 4 or 5 fails, the targets that were written are put back in reverse
// order from the journal (restore.h), each only as far as the bytes are the
// ones the apply wrote; the journal is removed once every file is as it
// was, and kept otherwise.
#ifndef HEXPOKE_HXP_APPLY_TRANSACTION_H_
#define HEXPOKE_HXP_APPLY_TRANSACTION_H_

#include <string_view>

#include "hxp/diagnostics.h"
#include "hxp/script_commands.h"

namespace hexpoke::hxp {

ExitStatus apply_script(const platform::Name& script, const ScriptOptions& options, Diagnostics& diagnostics);

}  // namespace hexpoke::hxp

#endif  // HEXPOKE_HXP_APPLY_TRANSACTION_H_
