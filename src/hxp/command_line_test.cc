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

}  // namespace
}  // namespace hexpoke::hxp
