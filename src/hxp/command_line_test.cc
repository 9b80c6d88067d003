#include "hxp/command_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace hexpoke::hxp {
namespace {

CommandLine parse(std::vector<std::string_view> arguments, HelpConvention convention) {
  return parse_command_line(arguments, convention);
}

TEST(CommandLine, HelpByEachPlatformsConvention) {
  // "/?" asks for help on Windows, where no file can be named so; elsewhere
  // it is a path like any other.
  using enum HelpConvention;
  const struct {
    std::vector<std::string_view> arguments;
    HelpConvention convention;
    Subcommand subcommand;
    bool help;
    std::string_view error;
  } cases[] = {
      {{"--help"}, dashes, Subcommand::help, false, ""},
      {{"-h"}, dashes_and_slash, Subcommand::help, false, ""},
      {{"/?"}, dashes_and_slash, Subcommand::help, false, ""},
      {{"/?"}, dashes, Subcommand::none, false, "unknown command '/?'"},
      {{"/?", "diff"}, dashes_and_slash, Subcommand::help, false, "/? takes no arguments"},
      {{"-h", "diff"}, dashes, Subcommand::help, false, "--help takes no arguments"},
      {{"diff", "/?"}, dashes_and_slash, Subcommand::diff, true, ""},
      {{"diff", "-h"}, dashes, Subcommand::diff, true, ""},
      {{"diff", "/?"}, dashes, Subcommand::diff, false, "diff: missing MODIFIED"},
      {{"check", "a.hxp", "/?"}, dashes_and_slash, Subcommand::check, true, ""},
      {{"check", "--", "/?"}, dashes_and_slash, Subcommand::check, false, ""},  // a script named so
      {{"help", "/?"}, dashes_and_slash, Subcommand::help, true, ""},
  };
  for (const auto& c : cases) {
    CommandLine command = parse(c.arguments, c.convention);
    std::string shown;
    for (std::string_view argument : c.arguments) shown += std::string(argument) + " ";
    EXPECT_EQ(command.subcommand, c.subcommand) << shown;
    EXPECT_EQ(command.help, c.help) << shown;
    EXPECT_EQ(command.error, c.error) << shown;
  }
}

TEST(CommandLine, EachNameKnowsItsPlace) {
  // hxp takes the operands, the file of -o and the patterns of --exclude by
  // their own names whatever the code page, and refuses any other argument
  // that the code page cannot hold, both by the place of the argument: an
  // option's value, joined or apart, is no operand.
  const struct {
    std::vector<std::string_view> arguments;
    std::vector<std::size_t> operands;
    std::size_t output;
    std::vector<std::size_t> excludes;
  } cases[] = {
      {{"check", "fix.hxp"}, {2}, 0, {}},
      {{"check", "--list", "--outside", "fix.hxp"}, {4}, 0, {}},
      {{"undo", "-o", "undo.hxp", "fix.hxp"}, {4}, 3, {}},
      {{"undo", "-oundo.hxp", "fix.hxp"}, {3}, 2, {}},
      {{"undo", "fix.hxp", "--output", "undo.hxp"}, {2}, 4, {}},
      {{"undo", "fix.hxp", "--output=undo.hxp"}, {2}, 3, {}},
      {{"apply", "--", "-fix.hxp"}, {3}, 0, {}},
      {{"diff", "--exclude", "saves", "a", "-o", "fix.hxp", "b", "--exclude=*.tmp"}, {4, 7}, 6, {3, 8}},
  };
  for (const auto& c : cases) {
    CommandLine command = parse(c.arguments, HelpConvention::dashes);
    EXPECT_EQ(command.error, "") << c.arguments.back();
    EXPECT_EQ(command.operand_places, c.operands) << c.arguments.back();
    EXPECT_EQ(command.output_place, c.output) << c.arguments.back();
    EXPECT_EQ(command.exclude_places, c.excludes) << c.arguments.back();
  }
}

// Whether the help names the option as a word of its own ("-v," or
// "[--verbose]"), not as a part of another ("-v" in "--verbose").
bool names(std::string_view help, std::string_view option) {
  for (std::size_t at = help.find(option); at != std::string_view::npos; at = help.find(option, at + 1)) {
    char before = at == 0 ? ' ' : help[at - 1];
    char after = at + option.size() < help.size() ? help[at + option.size()] : ' ';
    bool letter_after = (after >= 'a' && after <= 'z') || after == '-';
    if ((before == ' ' || before == '[') && !letter_after) return true;
  }
  return false;
}

TEST(CommandLine, EveryHelpNamesEveryOptionOfItsCommand) {
  // Each option that a command takes, in both of its spellings, is named in
  // that command's help and in the overview.
  const std::vector<std::vector<std::string_view>> options = {
      {"-o", "--output"}, {"--exclude"}, {"--list"},    {"--outside"}, {"-v", "--verbose"}, {"-q", "--quiet"},
      {"-C", "--directory"}, {"--json"},  {"--force"}, {"--discard"},
  };
  for (std::string_view name : {"diff", "check", "apply", "undo", "recover"}) {
    Subcommand subcommand = *subcommand_named(name);
    for (const std::vector<std::string_view>& spellings : options) {
      std::vector<std::string_view> arguments = {name, spellings.front(), "x", "y", "z"};
      CommandLine command = parse(arguments, HelpConvention::dashes);
      if (command.error.find("is not one of its options") != std::string::npos) continue;
      for (std::string_view spelling : spellings) {
        EXPECT_TRUE(names(help_text(subcommand), spelling)) << name << " " << spelling;
        EXPECT_TRUE(names(help_text(Subcommand::none), spelling)) << spelling;
      }
    }
  }
}

}  // namespace
}  // namespace hexpoke::hxp
