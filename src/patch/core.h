// What the patching core works with: the patch context, the target files and
// the reporter. hexpoke hands it the process's context, files that are opened
// for every probe and its messages; hxp and the tests hand it their own.
#ifndef HEXPOKE_PATCH_CORE_H_
#define HEXPOKE_PATCH_CORE_H_

#include "patch/context.h"
#include "report/reporter.h"
#include "patch/target_files.h"

namespace hexpoke {

struct Core {
  PatchContext& context;
  TargetFiles& files;
  Reporter& reporter;
};

}  // namespace hexpoke

#endif  // HEXPOKE_PATCH_CORE_H_
