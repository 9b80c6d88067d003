#include "script/run.h"

#include "report/message.h"

namespace hexpoke {

// Scripts are not interpreted yet: every script is reported as not found.
int run_script(std::string_view) {
  show_message(ERR_SCRIPT_NOT_FOUND, COLOR_RED, 0);
  return -1;
}

}  // namespace hexpoke
