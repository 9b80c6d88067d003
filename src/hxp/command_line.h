// hxp's command line: a subcommand, its operands and its options.
//
//   hxp diff ORIGINAL MODIFIED [-o SCRIPT] [--exclude PATTERN]... [--quiet] [--json]
//   hxp check SCRIPT [-C DIR] [--list] [--outside] [--verbose] [--quiet] [--json]
//   hxp apply SCRIPT [-C DIR] [--outside] [--verbose] [--quiet] [--json]
//   hxp undo SCRIPT [-C DIR] [-o UNDO] [--verbose] [--quiet]
//   hxp recover SCRIPT [-C DIR] [--force | --discard] [--json]
//   hxp help [SUBCOMMAND] | hxp --help | hxp --version
//
// Options may stand before, between or after the operands; "--" ends them.
// On Windows "/?" asks for help as -h and --help do.
// An option with a value takes it as the next argument or joined to it:
// -o FILE, -oFILE, --output FILE, --output=FILE. SCRIPT may be "-", the
// script on standard input.
#ifndef HEXPOKE_HXP_COMMAND_LINE_H_
#define HEXPOKE_HXP_COMMAND_LINE_H_

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hexpoke::hxp {

enum class Subcommand { none, diff, check, apply, undo, recover, help, version };

struct CommandLine {
  Subcommand subcommand = Subcommand::none;
  std::vector<std::string> operands;
  std::vector<std::size_t> operand_places;  // where each operand stands among the arguments, from 1
  std::optional<std::string> output;  // -o
  std::size_t output_place = 0;       // where -o's value stands among the arguments (joined: the option's), from 1
  std::optional<std::string> directory;  // -C: where the targets and the journal lie
  std::size_t directory_place = 0;       // where -C's value stands among the arguments, from 1
  std::vector<std::string> excludes;  // --exclude, in the order given
  std::vector<std::size_t> exclude_places;  // where each pattern stands among the arguments, as output_place
  bool help = false;                  // -h or --help after a subcommand
  bool list = false;                  // --list: every target, on standard output
  bool outside = false;               // --outside: targets outside the script's folder
  bool verbose = false;               // --verbose: every line, none collapsed
  bool quiet = false;                 // --quiet: no progress
  bool force = false;                 // --force: recover over files changed since
  bool discard = false;               // --discard: remove a journal, change no file
  bool json = false;                  // --json: the outcome as one JSON object on standard output
  // What is wrong with the command line, for a usage error; empty when it
  // is fine.
  std::string error;
};

// The subcommand of a name, or nothing.
std::optional<Subcommand> subcommand_named(std::string_view name);
std::string_view name_of(Subcommand subcommand);

// How a command line asks for help: "-h" and "--help" on every platform, and
// "/?" as well where that is the convention (Windows), anywhere "-h" may
// stand.
enum class HelpConvention { dashes, dashes_and_slash };

// Reads the arguments after the program's name.
CommandLine parse_command_line(std::span<const std::string_view> arguments, HelpConvention convention);

// The help text of a subcommand, or of hxp as a whole for Subcommand::none.
std::string_view help_text(Subcommand subcommand);

}  // namespace hexpoke::hxp

#endif  // HEXPOKE_HXP_COMMAND_LINE_H_
