#include "direct/direct.h"

#include <gtest/gtest.h>

#include <vector>

#include "patch/context.h"
#include "report/message_reporter.h"
#include "support/messages.h"
#include "support/sjis.h"
#include "support/temp_dir.h"

namespace hexpoke {
namespace {

using namespace testing;

const std::string kDoneReport = report(37, kDone);
const std::string kNotFoundReport = report(31, kFileNotFound);

// The order of the checks and their messages are tried through the program
// (tests/e2e/e2e_test.cc); these are the parts that only show from inside.
class DirectPatchTest : public ::testing::Test {
 protected:
  void SetUp() override { dir.write("a.bin", counting_bytes(16)); }

  // Runs one direct patch from the fixture directory; returns its output.
  std::string run(bool check_old, std::vector<std::string_view> fields, MessageCode& code) {
    patch_context = PatchContext{};
    patch_context.check_old = check_old;
    ::testing::internal::CaptureStdout();
    Core core{patch_context, files, reporter};
    code = direct_patch(core, fields);
    return ::testing::internal::GetCapturedStdout();
  }

  TempDir dir;
  OpenEachTime files;
  MessageReporter reporter;
  // The working directory comes without a trailing separator.
  std::string working_dir = dir.program_path();
};

TEST_F(DirectPatchTest, TheComposedPathStaysInTargetDir) {
  MessageCode code;
  run(false, {working_dir, "a.bin", "1", "2"}, code);
  EXPECT_EQ(patch_context.target_dir, working_dir + "\\a.bin");
}

TEST_F(DirectPatchTest, AnAbsoluteFileNeedsNoWorkingDirectory) {
  MessageCode code;
  std::string absolute = dir.program_file("a.bin");
  EXPECT_EQ(run(false, {"", absolute, "1", "2"}, code), kDoneReport);
  EXPECT_EQ(run(false, {"\\elsewhere", absolute, "1", "3"}, code), kDoneReport);
  EXPECT_EQ(dir.read("a.bin")[1], '\x03');
}

TEST_F(DirectPatchTest, ARelativeFileWithoutUsableWorkingDirectoryIsNotFound) {
  MessageCode code;
  std::string too_long = "\\" + std::string(511, 'd');
  std::string long_name(511 - working_dir.size(), 'n');  // one character too many
  for (std::vector<std::string_view> fields : {
           std::vector<std::string_view>{"", "a.bin", "1", "2"},
           std::vector<std::string_view>{too_long, "a.bin", "1", "2"},
           std::vector<std::string_view>{working_dir, long_name, "1", "2"},
       }) {
    EXPECT_EQ(run(false, fields, code), kNotFoundReport);
    EXPECT_EQ(code, ERR_FILE_NOT_FOUND);
  }
  EXPECT_EQ(dir.read("a.bin"), counting_bytes(16));
}

}  // namespace
}  // namespace hexpoke
