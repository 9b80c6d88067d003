// hxp recover: puts back the files of an apply that was cut short, from its
// journal, and never makes things worse. The journal must be a whole
// journal of this version of hxp that no running apply holds; every file it
// names must hold, at every journalled byte, the old or the new value, and
// have its old or its new size (and with the old bytes put back be the
// original its fingerprint names): a file changed since is named, and
// nothing at all is written unless --force says so. Files that hold their
// old bytes already are left as they are, unwritten; the others are put
// back last first (the order that makes a recover that is itself cut short
// recoverable again), flushed, and read back before the journal goes.
#ifndef HEXPOKE_HXP_APPLY_RECOVER_H_
#define HEXPOKE_HXP_APPLY_RECOVER_H_

#include <string_view>

#include "hxp/diagnostics.h"
#include "hxp/script_commands.h"
#include "platform/names.h"

namespace hexpoke::hxp {

ExitStatus recover_script(const platform::Name& script, const ScriptOptions& options, Diagnostics& diagnostics);

}  // namespace hexpoke::hxp

#endif  // HEXPOKE_HXP_APPLY_RECOVER_H_
