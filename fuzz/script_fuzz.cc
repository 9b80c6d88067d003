// A whole script run. The input is written as a script beside a small
// directory of target files, and run_script runs it with the targets taken
// from that directory, both passes included. Because a clean script is
// applied and may write, what is checked is what must hold either way:
//   - nothing is opened for writing before the apply pass opens the script
//     (the fence of fixture.h ends the process at once otherwise);
//   - a script that the validate pass rejected changed nothing at all
//     (names, kinds, sizes, bytes, permissions, modification times), and was
//     not read a second time;
//   - no file is ever created or removed, whatever the script;
//   - the output is a sequence of whole reports of known codes, in the order
//     the run gives them: for a rejected script, the faulty lines with rising
//     line numbers, then the green "nothing rewritten"; for an applied one,
//     only failed writes, then "done" or, after any failure, "abnormal end".
// After an applied run the directory is created anew for the next input.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fixture.h"
#include "patch/context.h"
#include "report/message.h"
#include "patch/target_files.h"
#include "report/message_reporter.h"
#include "script/run.h"

namespace {

using namespace hexpoke;
using fuzz::fail;

fuzz::Fixture* fixture;
std::string script_path;  // native

struct Report {
  MessageCode code;
  ColorCode colour;
  LineNumber line;  // 0 without a line number
};

constexpr MessageCode kKnownCodes[] = {
    MSG_DONE,          ERR_FILE_NOT_FOUND,     ERR_BAD_ADDRESS,        ERR_ADDRESS_OUT_OF_FILE, ERR_BAD_OLD_VALUE,
    ERR_BAD_NEW_VALUE, ERR_OLD_VALUE_MISMATCH, ERR_BAD_ARG_COUNT,      ERR_BAD_CHECK,           ERR_UNDEFINED_COMMAND,
    ERR_SYNTAX,        MSG_NOTHING_REWRITTEN,  MSG_ABNORMAL_END,       ERR_SCRIPT_NOT_FOUND,    ERR_CANNOT_OPEN_TARGET,
    ERR_CANNOT_WRITE_TARGET,
};

// The reports of the output, each one read back to the code, colour and line
// number that compose it exactly.
std::vector<Report> reports_of(std::string_view output) {
  std::vector<Report> reports;
  while (!output.empty()) {
    std::size_t end = output.find(kMessageTail);
    if (end == std::string_view::npos) fail("output that is no whole report", output);
    std::string_view one = output.substr(0, end);
    output.remove_prefix(end + kMessageTail.size());
    // "\x1b[3Nm", then "[NNNNN]" or nothing, then the text.
    if (one.size() < 5 || !one.starts_with("\x1b[3") || one[4] != 'm') fail("a report without its colour", one);
    const ColorCode colour = static_cast<ColorCode>(30 + (one[3] - '0'));
    LineNumber line = 0;
    if (one.size() > 5 && one[5] == '[') line = std::strtoull(std::string(one.substr(6, 21)).c_str(), nullptr, 10);
    const MessageCode* code = std::find_if(std::begin(kKnownCodes), std::end(kKnownCodes), [&](MessageCode c) {
      return one.ends_with(message_text(c));
    });
    if (code == std::end(kKnownCodes) || message_head(*code, colour, line).view() != one) fail("a report of no known code", one);
    reports.push_back({*code, colour, line});
  }
  return reports;
}

bool is_line_code(MessageCode code) {
  return (code >= ERR_FILE_NOT_FOUND && code <= ERR_UNDEFINED_COMMAND) || code == ERR_SYNTAX;
}

void check_output(const std::string& output, bool applied) {
  std::vector<Report> reports = reports_of(output);
  if (reports.empty()) fail("a run without its closing report");
  const Report last = reports.back();
  reports.pop_back();
  if (!applied) {
    if (last.code != MSG_NOTHING_REWRITTEN || last.colour != COLOR_GREEN || last.line != 0 || reports.empty())
      fail("a rejected script without its faulty lines and the closing report", output);
    LineNumber previous = 0;
    for (const Report& r : reports) {
      if (!is_line_code(r.code) || r.colour != COLOR_RED || r.line <= previous)
        fail("a faulty line reported out of order or with a wrong code", output);
      previous = r.line;
    }
    return;
  }
  for (const Report& r : reports) {
    if ((r.code != ERR_CANNOT_OPEN_TARGET && r.code != ERR_CANNOT_WRITE_TARGET) || r.colour != COLOR_RED || r.line != 0)
      fail("the apply pass reported something other than a failed write", output);
  }
  const bool closes_well = last.line == 0 && ((last.code == MSG_DONE && last.colour == COLOR_WHITE && reports.empty()) ||
                                              (last.code == MSG_ABNORMAL_END && last.colour == COLOR_RED));
  if (!closes_well) fail("an applied script without the right closing report", output);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fixture = new fuzz::Fixture;
  script_path = fixture->outside_file("fix.hxp");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fixture->write_outside(script_path, std::string_view(reinterpret_cast<const char*>(data), size));
  // As mode selection seeds it, but with the targets in the fixture.
  patch_context.script_dir = fixture->program_dir();
  patch_context.target_dir = patch_context.script_dir;
  patch_context.target_name.clear();
  patch_context.check_old = true;

  fixture->watch(script_path, 2);  // the apply pass opens the script a second time
  fixture->fence(false);
  std::string program_path = script_path;
  std::replace(program_path.begin(), program_path.end(), '/', '\\');
  OpenEachTime files;
  MessageReporter reporter;
  RunEnd result = run_script(patch_context, files, reporter, program_path);
  fixture->unfence();

  if (result != RunEnd::ran) fail("the script could not be read", std::to_string(static_cast<int>(result)));
  const int reads = fixture->watched_opens();
  if (reads != 1 && reads != 2) fail("the script was not read once or twice", std::to_string(reads));
  const bool applied = reads == 2;
  check_output(fixture->take_output(), applied);
  if (!fixture->same_entries()) fail("a file was created or removed");
  if (std::string changes = fixture->changes(); !changes.empty()) {
    if (!applied) fail("a rejected script changed a file", changes);
    fixture->restore();
  }
  return 0;
}
