// hexpoke's run of a patch script (mode 1) on the transaction of hxp apply:
// the script is read once (gather.h), every target opened once and checked
// in address order (verify.h), the changes journalled beside the script and
// written a page at a time through the handles that were checked. What the
// user sees is hexpoke's: the faulty lines of its validate pass with their
// messages, in line order, and nothing written when there is one; else the
// apply pass, whose failures hexpoke has always passed over:
//   - a line whose old value an earlier line has changed fails, silently;
//   - the lines of a target that cannot be opened for writing (read-only,
//     or held by another run) fail, each with the message of a target that
//     cannot be opened;
//   - the lines of a byte that cannot be written fail, each with the message
//     of a failed write, and the lines after them are still applied;
//   - the lines of a target that another program changed or replaced since
//     it was checked fail, silently, and it is not written;
// and the run ends with the message of a normal or an abnormal end.
//
// The journal makes the writes recoverable: a run killed or cut off by a
// power cut leaves it, and the next run of the script puts the files back
// from it before it starts (the customer who runs the patch again gets it
// whole), as 'hxp recover' does. While the files are written, Ctrl+C, the
// closing of the terminal or the console window and the like wait for the
// writes to end: the run finishes, as it would have a moment later, rather
// than leave a mix of old and new files. A script whose folder cannot be
// written (a CD, a write-protected share) runs without a journal.
#ifndef HEXPOKE_HXP_APPLY_HEXPOKE_RUN_H_
#define HEXPOKE_HXP_APPLY_HEXPOKE_RUN_H_

#include <string_view>

#include "platform/names.h"
#include "report/reporter.h"
#include "script/run.h"

namespace hexpoke::hxp {

// script: as the user named it, in the encoding of its name; script_dir: its
// folder (program form, in the same encoding), where its targets lie until a
// PATH line says otherwise.
RunEnd run_script_whole(const platform::Name& script, std::string_view script_dir, Reporter& reporter);

}  // namespace hexpoke::hxp

#endif  // HEXPOKE_HXP_APPLY_HEXPOKE_RUN_H_
