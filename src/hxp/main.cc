// The entry point of hxp, the companion of hexpoke for shells, scripts and CI.
#include <vector>

#include "hxp/diagnostics.h"
#include "hxp/hxp.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  hexpoke::platform::prepare_process();
  std::vector<hexpoke::platform::Argument> arguments = hexpoke::platform::program_arguments(argc, argv);
  hexpoke::hxp::StandardError diagnostics;
  return hexpoke::hxp::run_hxp(arguments, diagnostics);
}
