// Script lines in validate mode over a small directory of target files. The
// input is one or more lines, split at line feeds, interpreted in turn in one
// patch context that starts as a script's does. After every line:
//   - the code is one of the codes that a line can give in validate mode;
//   - a line that failed left the patch context as it was;
//   - nothing was printed.
// After every input no file of the directory has changed in any way, and the
// fence (fixture.h) has seen no open for writing.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fixture.h"
#include "patch/context.h"
#include "patch/target.h"
#include "patch/target_files.h"
#include "report/message_reporter.h"
#include "script/line.h"

namespace {

using namespace hexpoke;
using fuzz::fail;

fuzz::Fixture* fixture;

bool validate_code(MessageCode code) {
  switch (code) {
    case MSG_DONE:
    case ERR_FILE_NOT_FOUND:
    case ERR_BAD_ADDRESS:
    case ERR_ADDRESS_OUT_OF_FILE:
    case ERR_BAD_OLD_VALUE:
    case ERR_BAD_NEW_VALUE:
    case ERR_OLD_VALUE_MISMATCH:
    case ERR_BAD_ARG_COUNT:
    case ERR_BAD_CHECK:
    case ERR_UNDEFINED_COMMAND:
    case ERR_SYNTAX:  // PATH or FILE without "="
      return true;
    default:
      return false;
  }
}

bool same_context(const PatchContext& a, const PatchContext& b) {
  return a.script_dir == b.script_dir && a.target_dir == b.target_dir && a.target_name == b.target_name &&
         a.check_old == b.check_old;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fixture = new fuzz::Fixture;
  // The fence must see the program's opens, or it proves nothing.
  fixture->watch(fixture->native_file("a.bin"));
  fixture->fence(false);
  OpenEachTime files;
  target_exists(files, fixture->program_dir() + "\\a.bin");
  fixture->unfence();
  if (fixture->watched_opens() != 1) fail("the fence does not see the program's opens");
  fixture->watch("");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  OpenEachTime files;
  MessageReporter reporter;
  Core core{patch_context, files, reporter};
  patch_context.script_dir = fixture->program_dir();
  patch_context.target_dir = patch_context.script_dir;
  patch_context.target_name.clear();
  patch_context.check_old = true;
  fixture->fence(false);
  while (!input.empty()) {
    std::size_t end = std::min(input.find('\n'), input.size());
    // A script line holds at most 511 characters.
    std::string_view line = input.substr(0, std::min<std::size_t>(end, kMaxTextLength));
    input.remove_prefix(std::min(end + 1, input.size()));
    const PatchContext before = patch_context;
    MessageCode code = process_line(core, line, Pass::validate);
    if (!validate_code(code)) fail("a code outside the table", std::to_string(code));
    if (code != MSG_DONE && !same_context(before, patch_context)) fail("a failed line changed the patch context", line);
  }
  fixture->unfence();
  if (std::string output = fixture->take_output(); !output.empty()) fail("validate mode printed", output);
  if (std::string changes = fixture->changes(); !changes.empty()) fail("validate mode changed a file", changes);
  return 0;
}
