// The entry point: the number of arguments chooses the mode.
//   none        the usage screen, then a key wait
//   one         mode 1, a patch script, then a key wait
//   three       mode 3, file address new
//   four        mode 2, file address old new
//   any other   an abnormal end
// The exit status is always 0; every outcome is reported on standard output.
#include <array>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "direct/direct.h"
#include "patch/context.h"
#include "platform/console.h"
#include "platform/native_paths.h"
#include "platform/process.h"
#include "patch/target_files.h"
#include "report/message.h"
#include "report/message_reporter.h"
#include "hxp/apply/hexpoke_run.h"

namespace hexpoke {
namespace {

constexpr double kVersion = 1.04;

// The seven pieces of the usage screen, in Shift_JIS, written without colour.
constexpr std::string_view kUsageBody =
    "(1)HEXPOKE xxxxxxxx.HXP\n"
    // "   (例) Hexpoke test.hxp"
    "   (\x97\xE1) Hexpoke test.hxp\n\n"
    // "(2)HEXPOKE [書換ファイル] [ｱﾄﾞﾚｽ] [旧値] [新値]"
    "(2)HEXPOKE [\x8F\x91\x8A\xB7\x83t\x83@\x83" "C\x83\x8B] [\xB1\xC4\xDE\xDA\xBD] [\x8B\x8C\x92l] "
    "[\x90V\x92l]\n"
    // "   (例) Hexpoke readme.exe 00FED33 FD BD"
    "   (\x97\xE1) Hexpoke readme.exe 00FED33 FD BD\n\n"
    // "(3)HEXPOKE [書換ファイル] [ｱﾄﾞﾚｽ] [新値]"
    "(3)HEXPOKE [\x8F\x91\x8A\xB7\x83t\x83@\x83" "C\x83\x8B] [\xB1\xC4\xDE\xDA\xBD] [\x90V\x92l]\n"
    // "   (例) Hexpoke readme.exe 00FED33 BD"
    "   (\x97\xE1) Hexpoke readme.exe 00FED33 BD\n\n";

void show_usage() {
  // %g is the default formatting of a number on an output stream: 1.04.
  char version[32];
  std::snprintf(version, sizeof version, "%g", kVersion);
  std::string screen = "HEXPOKE Version.";
  screen += version;
  screen += '\n';
  screen += kUsageBody;
  platform::write_output(screen);
  show_message(MSG_PRESS_ANY_KEY, COLOR_WHITE, 0);
}

// Modes 2 and 3: every probe and write opens and closes its file. Every
// report is one of the fixed messages.
OpenEachTime target_files;
MessageReporter reporter;

// Mode 1. The script is taken by its own name: in the program's encoding
// when that holds it exactly, else in UTF-8 (a script in a folder that the
// code page cannot name, dropped on the program), and so is its folder. One
// without even that names nothing: it is reported as a script that cannot be
// opened, and nothing else is tried.
void run_script_mode(const platform::Argument& argument) {
  if (std::optional<platform::Name> script = argument.name()) {
    std::string script_path = platform::program_path(script->text);
    std::string script_dir = platform::path_rules(script->encoding).script_directory(script_path);
    hxp::run_script_whole(*script, script_dir, reporter);
  } else {
    reporter.script_trouble(ScriptTrouble::unreadable);
  }
  show_message(MSG_PRESS_ANY_KEY, COLOR_WHITE, 0);
}

// Modes 2 and 3. The working directory and each argument reach the direct
// patch as fields of their own, so blanks and separators inside them stay.
// A file argument that the program's encoding cannot hold exactly is opened
// by its own name, through UTF-8, never by a look-alike; one without even
// that names nothing, and the file, probed first, is not found. A working
// directory that the program's encoding cannot hold is taken in UTF-8 too,
// and the file with it, so that the path they compose is in one encoding.
void run_direct_mode(const std::vector<platform::Argument>& given) {
  std::optional<platform::Name> file_name = given[0].name();
  if (!file_name) {
    show_message(ERR_FILE_NOT_FOUND, COLOR_RED, 0);
    return;
  }
  platform::Name current = platform::current_directory().value_or(platform::Name{"", platform::NameEncoding::ansi});
  platform::NameEncoding encoding = platform::joined_encoding(file_name->encoding, current.encoding);
  target_files.set_name_encoding(encoding);
  std::string working_dir = platform::path_in(encoding, current).value_or("");
  patch_context.target_dir = working_dir;
  patch_context.check_old = given.size() == 4;
  std::string file = platform::program_path(platform::path_in(encoding, *file_name).value_or(""));
  std::array<std::string_view, 5> fields{working_dir, file};
  for (std::size_t i = 1; i < given.size(); ++i) fields[i + 1] = given[i].text;
  Core core{patch_context, target_files, reporter};
  direct_patch(core, fields);
}

}  // namespace
}  // namespace hexpoke

int main(int argc, char** argv) {
  using namespace hexpoke;
  platform::prepare_process();
  std::vector<platform::Argument> given = platform::program_arguments(argc, argv);
  switch (given.size()) {
    case 0:
      show_usage();
      break;
    case 1:
      run_script_mode(given[0]);
      break;
    case 3:
    case 4:
      run_direct_mode(given);
      break;
    default:
      show_message(MSG_ABNORMAL_END, COLOR_RED, 0);
      break;
  }
  return 0;
}
