// The two-pass run of a patch script (mode 1).
#ifndef HEXPOKE_SCRIPT_RUN_H_
#define HEXPOKE_SCRIPT_RUN_H_

#include <string_view>

namespace hexpoke {

// Validates the whole script, reporting every faulty line, and applies it only
// when no line failed. Returns -1 when the script cannot be opened or read,
// else 0.
int run_script(std::string_view path);

}  // namespace hexpoke

#endif  // HEXPOKE_SCRIPT_RUN_H_
