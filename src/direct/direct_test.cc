#include "direct/direct.h"

#include <gtest/gtest.h>

#include <vector>

#include "main/context.h"
#include "support/sjis.h"
#include "support/temp_dir.h"

namespace hexpoke {
namespace {

using testing::counting_bytes;
using testing::report;
using testing::TempDir;

std::string expected_report(MessageCode code) {
  switch (code) {
    case MSG_DONE: return report(37, "書き換えが正常に終了しました.");
    case ERR_FILE_NOT_FOUND: return report(31, "ファイルが見つかりません.");
    case ERR_BAD_ADDRESS: return report(31, "アドレス指定が不正です.");
    case ERR_ADDRESS_OUT_OF_FILE: return report(31, "ファイルサイズ以上のアドレスが指定されました.");
    case ERR_BAD_OLD_VALUE: return report(31, "旧値指定が不正です.");
    case ERR_BAD_NEW_VALUE: return report(31, "新値指定が不正です.");
    case ERR_OLD_VALUE_MISMATCH: return report(31, "指定された旧値と実際の値が異なります.");
    default: ADD_FAILURE() << "no expectation for " << code; return "";
  }
}

struct DirectCase {
  const char* name;
  std::vector<std::string_view> arguments;  // file address [old] new
  MessageCode code;
  int changed_at = -1;  // the byte that the run changes, if any
  char new_value = 0;
};

// The fixture a.bin holds 16 bytes counting up from 00, so the byte at 5 is 05.
const DirectCase kCases[] = {
    {"mode 3 writes the last byte", {"a.bin", "0F", "41"}, MSG_DONE, 0x0F, 0x41},
    {"mode 3 refuses the size as address", {"a.bin", "10", "41"}, ERR_ADDRESS_OUT_OF_FILE},
    {"mode 2 with the right old value", {"a.bin", "5", "05", "aa"}, MSG_DONE, 5, '\xAA'},
    {"mode 2 with a wrong old value", {"a.bin", "5", "06", "AA"}, ERR_OLD_VALUE_MISMATCH},
    {"invalid old and new value", {"a.bin", "5", "XX", "YYY"}, ERR_BAD_OLD_VALUE},
    {"wrong old value before invalid new value", {"a.bin", "5", "06", "YYY"}, ERR_OLD_VALUE_MISMATCH},
    {"missing file before invalid address", {"none.bin", "XYZ", "41"}, ERR_FILE_NOT_FOUND},
    {"invalid address on an existing file", {"a.bin", "XYZ", "41"}, ERR_BAD_ADDRESS},
    {"address of nine digits", {"a.bin", "100000000", "41"}, ERR_BAD_ADDRESS},
    {"empty new value is absent", {"a.bin", "3", ""}, ERR_BAD_NEW_VALUE},
    {"empty old value is absent", {"a.bin", "3", "", "41"}, ERR_BAD_OLD_VALUE},
    {"empty address is absent", {"a.bin", "", "41"}, ERR_BAD_ADDRESS},
    {"empty file names the directory", {"", "3", "41"}, ERR_FILE_NOT_FOUND},
    {"new value of three digits", {"a.bin", "3", "1FF"}, ERR_BAD_NEW_VALUE},
    {"blanks and separators stay inside the file name", {"a b,=c.bin", "2", "7E"}, MSG_DONE, 2, 0x7E},
};

class DirectPatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.write("a.bin", counting_bytes(16));
    dir.write("a b,=c.bin", counting_bytes(16));
  }

  // Runs one direct patch from the fixture directory; returns its output.
  std::string run(bool check_old, std::vector<std::string_view> fields, MessageCode& code) {
    patch_context = PatchContext{};
    patch_context.check_old = check_old;
    ::testing::internal::CaptureStdout();
    code = direct_patch(fields);
    return ::testing::internal::GetCapturedStdout();
  }

  TempDir dir;
  // The working directory comes without a trailing separator.
  std::string working_dir = dir.program_path();
};

TEST_F(DirectPatchTest, ChecksRunInTheirFixedOrderAndShowOneMessage) {
  for (const DirectCase& c : kCases) {
    SetUp();
    std::vector<std::string_view> fields{working_dir};
    fields.insert(fields.end(), c.arguments.begin(), c.arguments.end());
    MessageCode code;
    std::string output = run(c.arguments.size() == 4, fields, code);
    EXPECT_EQ(code, c.code) << c.name;
    EXPECT_EQ(output, expected_report(c.code)) << c.name;
    std::string expected = counting_bytes(16);
    if (c.changed_at >= 0) expected[c.changed_at] = c.new_value;
    std::string target(c.arguments[0] == std::string_view("a b,=c.bin") ? "a b,=c.bin" : "a.bin");
    EXPECT_EQ(dir.read(target), expected) << c.name;
  }
}

TEST_F(DirectPatchTest, TheComposedPathStaysInTargetDir) {
  MessageCode code;
  run(false, {working_dir, "a.bin", "1", "2"}, code);
  EXPECT_EQ(patch_context.target_dir, working_dir + "\\a.bin");
}

TEST_F(DirectPatchTest, AnAbsoluteFileNeedsNoWorkingDirectory) {
  MessageCode code;
  std::string absolute = dir.program_file("a.bin");
  EXPECT_EQ(run(false, {"", absolute, "1", "2"}, code), expected_report(MSG_DONE));
  EXPECT_EQ(run(false, {"\\elsewhere", absolute, "1", "3"}, code), expected_report(MSG_DONE));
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
    EXPECT_EQ(run(false, fields, code), expected_report(ERR_FILE_NOT_FOUND));
    EXPECT_EQ(code, ERR_FILE_NOT_FOUND);
  }
  EXPECT_EQ(dir.read("a.bin"), counting_bytes(16));
}

}  // namespace
}  // namespace hexpoke
