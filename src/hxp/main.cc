// The entry point of hxp, the companion of hexpoke for shells, scripts and CI.
#include <string_view>
#include <vector>

#include "hxp/diagnostics.h"
#include "hxp/hxp.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  hexpoke::platform::prepare_process();
  std::vector<std::string_view> arguments(argv + 1, argv + argc);
  hexpoke::hxp::StandardError diagnostics;
  return hexpoke::hxp::run_hxp(arguments, diagnostics);
}
