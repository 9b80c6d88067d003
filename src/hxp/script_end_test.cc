/*
 * Tests EndWatch on whole, cut-short and altered scripts. Each case's lines go to a fresh watch in
 * order, with its FILE lines counted, and the start of the reported problem is compared with the
 * case.
 */
#include "hxp/script_end.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hexpoke::hxp {
namespace {

const std::string kFirst = "# Made by hxp diff: the changes that turn the original into the modified version.";
const std::string kNotice = "# " + std::string(kEndNotice);

// What the watch says of the lines; "" when the script is whole or needs
// no end line.
std::string problem_of(const std::vector<std::string>& lines) {
  EndWatch watch;
  LineNumber number = 0;
  for (const std::string& line : lines) {
    watch.take(line, ++number);
    // A FILE line is counted after it has been taken, so it falls in the count at the end line
    // only when the end line comes after it.
    if (line.starts_with("FILE")) watch.count_file();
  }
  return watch.problem().value_or("");
}

TEST(EndWatch, AScriptThatAnnouncesItsEndLineMustEndWithIt) {
  const std::string end = "# " + end_line_text(1, 5);
  EXPECT_EQ(end, "# hxp end: 1 file, 5 lines");
  // format_count puts commas between thousands, and read_count must read them back.
  EXPECT_EQ("# " + end_line_text(1234, 43155), "# hxp end: 1,234 files, 43,155 lines");
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::string problem;  // the start of what is said; "" for none
  };
  const std::vector<Case> cases = {
      {"whole", {kFirst, kNotice, "FILE = a", "1 00", end}, ""},
      {"blank lines after the end", {kFirst, kNotice, "FILE = a", "1 00", end, "", "  "}, ""},
      {"without a notice, none needed", {kFirst, "FILE = a", "1 00"}, ""},
      {"a notice that is not on line 2", {kFirst, "# x", kNotice, "FILE = a"}, ""},
      {"a notice without hxp's first line", {"# mine", kNotice, "FILE = a"}, ""},
      {"no end line", {kFirst, kNotice, "FILE = a", "1 00"}, "cut short: it ends after 1 file and 4 lines"},
      {"fewer lines than said", {kFirst, kNotice, "FILE = a", "# hxp end: 1 file, 6 lines"},
       "cut short: 1 of 1 file, 4 of 6 lines"},
      {"more files than said", {kFirst, kNotice, "FILE = a", "FILE = b", "# hxp end: 1 file, 5 lines"},
       "not as hxp wrote it: 2 files and 5 lines, where its end line says 1 file and 5 lines"},
      {"a line after the end", {kFirst, kNotice, "FILE = a", "1 00", end, "2 00"}, "lines follow its end line"},
      {"an end line that cannot be read", {kFirst, kNotice, "FILE = a", "1 00", "# hxp end: one file"},
       "its end line is not as hxp writes it"},
  };
  for (const Case& c : cases) {
    std::string problem = problem_of(c.lines);
    // Only the start of each message is compared, so the wording after it may change.
    EXPECT_TRUE(c.problem.empty() ? problem.empty() : problem.starts_with(c.problem)) << c.name << ": " << problem;
  }
}

}  // namespace
}  // namespace hexpoke::hxp
