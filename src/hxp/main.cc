// The entry point of hxp, the companion of hexpoke for shells, scripts and CI.
#include <string_view>
#include <vector>

#include "hxp/diagnostics.h"
#include "hxp/hxp.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  hexpoke::platform::prepare_process();
  std::vector<hexpoke::platform::Argument> given = hexpoke::platform::program_arguments(argc, argv);
  std::vector<std::string_view> arguments;
  for (const hexpoke::platform::Argument& argument : given) arguments.push_back(argument.text);
  hexpoke::hxp::StandardError diagnostics;
  return hexpoke::hxp::run_hxp(arguments, diagnostics);
}
