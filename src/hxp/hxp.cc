#include "hxp/hxp.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "hxp/command_line.h"
#include "hxp/diff.h"
#include "hxp/progress.h"
#include "hxp/script_commands.h"
#include "hxp/sink.h"
#include "platform/console.h"
#include "platform/native_paths.h"
#include "platform/process.h"

#ifndef HEXPOKE_VERSION
#define HEXPOKE_VERSION "unknown"
#endif

namespace hexpoke::hxp {
namespace {

// A help text with its manual named as this platform holds it.
std::string help_for_platform(std::string_view text) {
  const std::string_view manual = "hxp(1)";
  std::string out;
  for (std::size_t at = text.find(manual); at != std::string_view::npos; at = text.find(manual)) {
    out += text.substr(0, at);
    out += platform::manual_page("hxp");
    text.remove_prefix(at + manual.size());
  }
  return out += text;
}

// Text for a person on standard output, with the platform's line breaks.
int print(std::string_view help) {
  std::string out;
  for (char c : help_for_platform(help)) {
    if (c == '\n')
      out += platform::line_break();
    else
      out += c;
  }
  return platform::write_bytes(platform::Stream::output, out) ? kTrouble : kSuccess;
}

int usage_error(const CommandLine& command, Diagnostics& diagnostics) {
  diagnostics.record().set_status(status_word::usage);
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

// The arguments that name files and folders, each in the encoding of its
// name: in UTF-8 where the program's encoding cannot hold it.
struct NamedArguments {
  std::vector<platform::Name> operands;
  std::optional<platform::Name> output;  // -o
  std::optional<platform::Name> directory;  // -C
  std::vector<platform::Name> excludes;  // --exclude
};

int diff(const NamedArguments& named, Diagnostics& diagnostics) {
  const std::vector<platform::Name>& sides = named.operands;
  platform::Name original{platform::program_path(sides[0].text), sides[0].encoding};
  platform::Name modified{platform::program_path(sides[1].text), sides[1].encoding};
  Destination destination(named.output);
  DiffOptions options{named.excludes, destination.id()};
  return write_diff(original, modified, options, destination, diagnostics);
}

ScriptOptions script_options(const CommandLine& command, const NamedArguments& named) {
  ScriptOptions options;
  options.list = command.list;
  options.outside = command.outside;
  options.verbose = command.verbose;
  options.quiet = command.quiet;
  options.output = named.output;
  options.force = command.force;
  options.discard = command.discard;
  options.directory = named.directory;
  return options;
}

// hxp alone: what it takes, on standard error, as a usage error.
int overview_as_usage_error(Diagnostics& diagnostics) {
  const std::string overview = help_for_platform(help_text(Subcommand::none));
  std::string_view text = overview;
  while (!text.empty()) {
    std::size_t end = std::min(text.find('\n'), text.size());
    diagnostics.line(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return kTrouble;
}

// An argument that the system's code page cannot hold exactly would name a
// look-alike of the file the user typed, or none: it is refused before any
// command runs, by its place and by what can be shown of it.
int refuse_inexact(std::size_t place, const platform::Argument& argument, Diagnostics& diagnostics) {
  diagnostics.error("argument " + std::to_string(place) + " ('" + argument.text +
                    "') has a character that this system's code page cannot hold (shown as '?'); it "
                    "names no file here, and hxp takes no look-alike in its place");
  return kTrouble;
}

HelpConvention help_convention() {
  return platform::slash_question_asks_for_help() ? HelpConvention::dashes_and_slash : HelpConvention::dashes;
}


// Whether the command writes its data, a script or a list, to standard output.
bool writes_to_standard_output(const CommandLine& command) {
  switch (command.subcommand) {
    case Subcommand::diff:
    case Subcommand::undo:
      return !command.output || *command.output == "-";
    case Subcommand::check:
      return command.list;
    default:
      return false;
  }
}

// Progress is for a person who watches standard error: not for a file or a
// pipe, not with --quiet, and not while the data goes to the terminal as
// well, where the line would be drawn over half a line of it.
bool shows_progress(const CommandLine& command) {
  using platform::Stream;
  return !command.quiet && platform::is_terminal(Stream::error) &&
         !(writes_to_standard_output(command) && platform::is_terminal(Stream::output));
}

// HXP_PROGRESS_DELAY, whole seconds, replaces the wait before progress shows:
// 0 shows it at once (the tests see it so without work that lasts seconds).
std::chrono::nanoseconds progress_delay() {
  const char* value = std::getenv("HXP_PROGRESS_DELAY");
  std::string_view text = value ? value : "";
  unsigned seconds = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return Progress::kDefaultDelay;
  return std::chrono::seconds(seconds);
}

// Whether the operands of the subcommand name files or folders that it
// reads: the script of check, apply, undo and recover, the two sides of
// diff. These, the file of -o and the patterns of --exclude are taken by
// their own names whatever the code page.
bool operands_are_names(Subcommand subcommand) {
  return subcommand == Subcommand::check || subcommand == Subcommand::apply || subcommand == Subcommand::undo ||
         subcommand == Subcommand::recover || subcommand == Subcommand::diff;
}

// An argument as the command line is read: its text in the program's
// encoding, or where that cannot hold it its UTF-8 form, which only an
// argument that is a name may be (run_hxp refuses it anywhere else).
std::string_view as_read(const platform::Argument& argument) {
  return argument.exact || !argument.utf8 ? std::string_view(argument.text) : std::string_view(*argument.utf8);
}

// The places of the arguments that may be taken in UTF-8, on a command line
// without fault: operands that are names, the file of -o, the patterns.
std::vector<std::size_t> name_places(const CommandLine& command) {
  if (!command.error.empty() || command.help || !operands_are_names(command.subcommand)) return {};
  std::vector<std::size_t> places = command.operand_places;
  if (command.output) places.push_back(command.output_place);
  if (command.directory) places.push_back(command.directory_place);
  places.insert(places.end(), command.exclude_places.begin(), command.exclude_places.end());
  return places;
}

// The names of a command line without fault, each in the encoding of the
// argument that holds it (name_places says which may be UTF-8).
NamedArguments named_arguments(const CommandLine& command, std::span<const platform::Argument> given) {
  auto name_at = [&](std::size_t place) { return *given[place - 1].name(); };
  NamedArguments named;
  for (std::size_t place : command.operand_places) named.operands.push_back(name_at(place));
  if (command.output) named.output = platform::Name{*command.output, name_at(command.output_place).encoding};
  if (command.directory)
    named.directory = platform::Name{*command.directory, name_at(command.directory_place).encoding};
  for (std::size_t i = 0; i < command.excludes.size(); ++i)
    named.excludes.push_back({command.excludes[i], name_at(command.exclude_places[i]).encoding});
  return named;
}

// The status word of an outcome that no command set on its way: the one
// that its exit status stands for.
std::string_view status_word_of(Subcommand subcommand, int status) {
  switch (status) {
    case kSuccess:
      return subcommand == Subcommand::check     ? status_word::would_apply
             : subcommand == Subcommand::apply   ? status_word::applied
             : subcommand == Subcommand::recover ? status_word::recovered
                                                 : status_word::written;
    case kRefused:
      return status_word::refused;
    case kPartlyApplied:
      return status_word::rolled_back;
    case kRecoverFirst:
      return status_word::recover_first;
    case kAlreadyApplied:
      return status_word::already_applied;
    case kIncomplete:
      return status_word::incomplete;
    case kBusy:
      return status_word::busy;
    default:
      return status_word::error;
  }
}

// With --json, the record of the command as one JSON object on standard
// output, whatever the outcome: a program reads what happened from it, and
// a person the same from standard error.
int write_record(const CommandLine& command, int status, Diagnostics& diagnostics) {
  if (!command.json) return status;
  Record& record = diagnostics.record();
  record.set_status(status_word_of(command.subcommand, status));
  if (command.directory) record.set_directory(*command.directory);
  std::string text = record.json(name_of(command.subcommand), status, diagnostics.name_encoding());
  text += platform::line_break();
  if (platform::SystemError error = platform::write_bytes(platform::Stream::output, text)) {
    diagnostics.error("standard output: cannot write: " + error.text());
    return status == kSuccess ? kTrouble : status;
  }
  return status;
}

int run_command(const CommandLine& command, const NamedArguments& named, Diagnostics& diagnostics) {
  const platform::Name& script = named.operands.empty() ? platform::Name{} : named.operands.front();
  switch (command.subcommand) {
    case Subcommand::version:
      return print("hxp " HEXPOKE_VERSION " (HEXPOKE)\n");
    case Subcommand::diff:
      return diff(named, diagnostics);
    case Subcommand::check:
      return check_script(script, script_options(command, named), diagnostics);
    case Subcommand::apply:
      return apply_script(script, script_options(command, named), diagnostics);
    case Subcommand::undo:
      return undo_script(script, script_options(command, named), diagnostics);
    case Subcommand::recover:
      if (command.force && command.discard) {
        diagnostics.record().set_status(status_word::usage);
        diagnostics.error("recover: --force and --discard exclude each other");
        return kTrouble;
      }
      return recover_script(script, script_options(command, named), diagnostics);
    case Subcommand::none:
    case Subcommand::help:
      break;
  }
  return kTrouble;
}

}  // namespace

int run_hxp(std::span<const platform::Argument> given, Diagnostics& diagnostics) {
  std::vector<std::string_view> arguments;
  for (const platform::Argument& argument : given) arguments.push_back(as_read(argument));
  if (arguments.empty()) return overview_as_usage_error(diagnostics);
  CommandLine command = parse_command_line(arguments, help_convention());
  // A script, the sides of a diff, the file of -o and the patterns of
  // --exclude are taken by their own names whatever the code page (a script
  // in a folder that the code page cannot name); every other argument must
  // be one that the code page holds.
  const std::vector<std::size_t> places = name_places(command);
  for (std::size_t i = 0; i < given.size(); ++i) {
    bool a_name = std::find(places.begin(), places.end(), i + 1) != places.end();
    if (!given[i].exact && (!a_name || !given[i].name())) return refuse_inexact(i + 1, given[i], diagnostics);
  }
  if (!command.error.empty()) return write_record(command, usage_error(command, diagnostics), diagnostics);
  if (command.help || command.subcommand == Subcommand::help) return show_help(command, diagnostics);
  if (shows_progress(command)) diagnostics.progress().show_on(&standard_error_terminal(), progress_delay());
  if (command.json && command.operands.size() == 1) diagnostics.record().set_script(command.operands[0]);
  int status = run_command(command, named_arguments(command, given), diagnostics);
  // Whatever way the command ended, the shell's prompt starts on a clean line.
  diagnostics.progress().finish();
  return write_record(command, status, diagnostics);
}

}  // namespace hexpoke::hxp
