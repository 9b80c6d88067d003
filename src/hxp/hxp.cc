#include "hxp/hxp.h"

#include <algorithm>
#include <string>

#include "hxp/command_line.h"
#include "hxp/diff.h"
#include "hxp/script_commands.h"
#include "hxp/sink.h"
#include "platform/console.h"
#include "platform/native_paths.h"

#ifndef HEXPOKE_VERSION
#define HEXPOKE_VERSION "unknown"
#endif

namespace hexpoke::hxp {
namespace {

// Text for a person on standard output, with the platform's line breaks.
int print(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n')
      out += platform::line_break();
    else
      out += c;
  }
  return platform::write_bytes(platform::Stream::output, out) ? kTrouble : kSuccess;
}

int usage_error(const CommandLine& command, Diagnostics& diagnostics) {
  diagnostics.error(command.error);
  std::string hint = "Try 'hxp help";
  if (command.subcommand != Subcommand::none && command.subcommand != Subcommand::help &&
      command.subcommand != Subcommand::version) {
    hint += ' ';
    hint += name_of(command.subcommand);
  }
  diagnostics.line(hint + "'.");
  return kTrouble;
}

int show_help(const CommandLine& command, Diagnostics& diagnostics) {
  if (command.subcommand != Subcommand::help) return print(help_text(command.subcommand));
  if (command.operands.empty()) return print(help_text(Subcommand::none));
  std::optional<Subcommand> about = subcommand_named(command.operands.front());
  if (!about) {
    diagnostics.error("help: unknown command '" + command.operands.front() + "'");
    return kTrouble;
  }
  return print(help_text(*about));
}

int diff(const CommandLine& command, Diagnostics& diagnostics) {
  std::string original = platform::program_path(command.operands[0]);
  std::string modified = platform::program_path(command.operands[1]);
  Destination destination(command.output);
  DiffOptions options{command.excludes, destination.id()};
  return write_diff(original, modified, options, destination, diagnostics);
}

ScriptOptions script_options(const CommandLine& command) {
  ScriptOptions options;
  options.list = command.list;
  options.outside = command.outside;
  options.verbose = command.verbose;
  options.quiet = command.quiet;
  options.output = command.output;
  return options;
}

// hxp alone: what it takes, on standard error, as a usage error.
int overview_as_usage_error(Diagnostics& diagnostics) {
  std::string_view text = help_text(Subcommand::none);
  while (!text.empty()) {
    std::size_t end = std::min(text.find('\n'), text.size());
    diagnostics.line(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return kTrouble;
}

}  // namespace

int run_hxp(std::span<const std::string_view> arguments, Diagnostics& diagnostics) {
  if (arguments.empty()) return overview_as_usage_error(diagnostics);
  CommandLine command = parse_command_line(arguments);
  if (!command.error.empty()) return usage_error(command, diagnostics);
  if (command.help || command.subcommand == Subcommand::help) return show_help(command, diagnostics);
  switch (command.subcommand) {
    case Subcommand::version:
      return print("hxp " HEXPOKE_VERSION " (HEXPOKE)\n");
    case Subcommand::diff:
      return diff(command, diagnostics);
    case Subcommand::check:
      return check_script(command.operands[0], script_options(command), diagnostics);
    case Subcommand::apply:
      return apply_script(command.operands[0], script_options(command), diagnostics);
    case Subcommand::undo:
      return undo_script(command.operands[0], script_options(command), diagnostics);
    case Subcommand::recover:
      return recover_script(command.operands[0], diagnostics);
    case Subcommand::none:
    case Subcommand::help:
      break;
  }
  return kTrouble;
}

}  // namespace hexpoke::hxp
