#include "patch/context.h"

namespace hexpoke {

PatchContext patch_context;

}  // namespace hexpoke
