#include "hxp/hxp.h"

#include <string>

#include "hxp/command_line.h"
#include "hxp/diff.h"
#include "hxp/sink.h"
#include "platform/platform.h"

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
  return platform::write_bytes(platform::Stream::output, out) ? kSuccess : kTrouble;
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

// Writes what make() produces to the destination of -o, or to standard
// output; the file appears only when make() succeeded.
template <typename Make>
int write_to(const std::optional<std::string>& output, Diagnostics& diagnostics, Make make) {
  Destination destination(output);
  if (!destination.ready()) {
    diagnostics.error(std::string(destination.name()) + ": cannot create: " + destination.error());
    return kTrouble;
  }
  int status = make(destination.sink());
  if (status != kSuccess) return status;
  if (!destination.commit()) {
    diagnostics.error(std::string(destination.name()) + ": cannot write: " + destination.error());
    return kTrouble;
  }
  return kSuccess;
}

int diff(const CommandLine& command, Diagnostics& diagnostics) {
  std::string original = platform::program_path(command.operands[0]);
  std::string modified = platform::program_path(command.operands[1]);
  return write_to(command.output, diagnostics,
                  [&](Sink& sink) { return write_diff(original, modified, sink, diagnostics); });
}

}  // namespace

int run_hxp(std::span<const std::string_view> arguments, Diagnostics& diagnostics) {
  CommandLine command = parse_command_line(arguments);
  if (!command.error.empty()) return usage_error(command, diagnostics);
  if (command.help || command.subcommand == Subcommand::help) return show_help(command, diagnostics);
  switch (command.subcommand) {
    case Subcommand::version:
      return print("hxp " HEXPOKE_VERSION " (HEXPOKE)\n");
    case Subcommand::diff:
      return diff(command, diagnostics);
    default:
      diagnostics.error(std::string(name_of(command.subcommand)) + ": not available yet");
      return kTrouble;
  }
}

}  // namespace hexpoke::hxp
