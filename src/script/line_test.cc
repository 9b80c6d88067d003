/*
 * Tests process_line, FieldCutter and count_tokens by feeding lines and checking the returned
 * code, the context left behind and the file contents. ProcessLineTest gives every case one Core
 * over a temporary directory holding a.bin, read and written as real files. Because the Core is
 * shared, each PATH, FILE or CHECK line shapes the lines after it, so the order of cases within a
 * list matters. The LineFinding test instead uses in-memory files and a reporter that keeps write
 * failures, to check what each step leaves in the Finding.
 */
#include "script/line.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "patch/context.h"
#include "report/message_reporter.h"
#include "support/allocation_count.h"
#include "support/memory_files.h"
#include "support/messages.h"
#include "support/sjis.h"
#include "support/temp_dir.h"

namespace hexpoke {
namespace {

using testing::counting_bytes;
using testing::TempDir;
using namespace std::string_view_literals;

// One line in a sequence, with the context that it leaves where that matters.
struct LineCase {
  std::string_view line;
  MessageCode code;
  // Left as nullopt, the context is not checked after that line.
  std::optional<std::string_view> target_dir = std::nullopt;
  std::optional<std::string_view> target_name = std::nullopt;
};

class ProcessLineTest : public ::testing::Test {
 protected:
  // The script's directory holds a.bin: 200 hex bytes counting up from 00,
  // so the byte at 100 hex holds 00.
  void SetUp() override {
    // 0x200 bytes make addresses 0 to 1FF lie inside the file, and 200 the first address past its
    // end.
    dir.write("a.bin", counting_bytes(0x200));
    // The context is rebuilt for each test, so target_dir starts as the directory and a FILE line
    // alone names dir\a.bin.
    patch_context = PatchContext{};
    patch_context.script_dir = here;
    patch_context.target_dir = here;
  }

  // Validate is the default, so a list run this way leaves a.bin as it was unless a test asks for
  // the apply pass.
  void run_in_order(const std::vector<LineCase>& cases, Pass mode = Pass::validate) {
    for (const LineCase& c : cases) {
      EXPECT_EQ(process_line(core, c.line, mode), c.code) << c.line;
      if (c.target_dir) {
        EXPECT_EQ(patch_context.target_dir, *c.target_dir) << c.line;
      }
      if (c.target_name) {
        EXPECT_EQ(patch_context.target_name, *c.target_name) << c.line;
      }
    }
  }

  void expect_a_bin_unchanged() { EXPECT_EQ(dir.read("a.bin"), counting_bytes(0x200)); }

  TempDir dir;
  // Initialized from dir, which is declared above it and so is constructed first.
  std::string here = dir.program_path();
  OpenEachTime files;
  MessageReporter reporter;
  Core core{patch_context, files, reporter};
};

// Before any FILE line the target names no file, so the first CHANGE fails on that. "100::FF" cuts
// into "100" and ":FF", which is not hex. "1000 FF" passes because an address line is never
// compared with the size. In "path=D:\a = b" the value is everything after the first "=".
TEST_F(ProcessLineTest, WorkedExamplesInOrder) {
  run_in_order({
      {"# patch for a.bin", MSG_DONE},
      {"CHANGE 100 00 FF", ERR_FILE_NOT_FOUND},
      {"FILE = a.bin", MSG_DONE, here, "a.bin"},
      {"change 100 00 ff", MSG_DONE},
      {"CHANGE 100 01 FF", ERR_OLD_VALUE_MISMATCH},
      {"CHANGE:100,00=FF", MSG_DONE},
      {"CHANGE 200 FF", ERR_ADDRESS_OUT_OF_FILE},
      {"CHANGE 100", ERR_BAD_ARG_COUNT},
      {"CHANGE 100 00 FF 01", ERR_BAD_ARG_COUNT},
      {"CHANGE XYZ FF", ERR_BAD_ADDRESS},
      {"CHANGE 100 0G FF", ERR_BAD_OLD_VALUE},
      {"CHANGE 100 00 1FF", ERR_BAD_NEW_VALUE},
      {"CHECK off", MSG_DONE},
      {"CHANGE 100 01 FF", MSG_DONE},
      {"CHECK maybe", ERR_BAD_CHECK},
      {"CHECK", ERR_BAD_CHECK},
      {"100 FF", MSG_DONE},
      {"100:FF", MSG_DONE},
      {"100::FF", ERR_BAD_NEW_VALUE},
      {"1000 FF", MSG_DONE},
      {"100 FF 00 11", ERR_BAD_ARG_COUNT},
      {"HELLO FF", ERR_UNDEFINED_COMMAND},
      {",,,", ERR_UNDEFINED_COMMAND},
      {"PATH = C:\\Program Files\\x", MSG_DONE, "C:\\Program Files\\x", ""},
      {"path=D:\\a = b", MSG_DONE, "D:\\a = b", ""},
      {"PATH=", MSG_DONE, "", ""},
      {"FILE=a b.exe", MSG_DONE, "", "a b.exe"},
  });
  // The last CHECK that succeeded was "CHECK off"; the failing CHECK lines after it left check_old
  // alone.
  EXPECT_FALSE(patch_context.check_old);
  expect_a_bin_unchanged();  // validate mode never writes
}

// "CHECK OFF extra words" passes because set_check reads only one argument, while "CHECK O" fails
// because a keyword must match the whole field.
TEST_F(ProcessLineTest, SeparatorsBlanksAndCase) {
  run_in_order({
      {"File=a.bin", MSG_DONE},
      {"CHANGE,100,00,FF", MSG_DONE},
      {"CHANGE=100=00=FF", MSG_DONE},
      {"CHANGE:100 00 FF", MSG_DONE},
      {" \tChange\t100 ,= 00\tFF \t", MSG_DONE},
      {"cHeCk On", MSG_DONE},
      {"CHECK OFF extra words", MSG_DONE},
      {"CHECK:ON", MSG_DONE},
      {"CHECK ONE", ERR_BAD_CHECK},
      {"CHECK O", ERR_BAD_CHECK},
  });
}

// In "  ,#x" the leading comma is skipped as a separator, so the first field is "#x" and the line
// is a comment. "PATHS=x" is no keyword, so it is read as an address, which fails.
TEST_F(ProcessLineTest, BlankCommentAndSeparatorOnlyLines) {
  run_in_order({
      {"", MSG_DONE},
      {" \t \t", MSG_DONE},
      {"#", MSG_DONE},
      {"  ,#x", MSG_DONE},
      {"#CHANGE 100 00 FF", MSG_DONE},
      {",,,", ERR_UNDEFINED_COMMAND},
      {"=", ERR_UNDEFINED_COMMAND},
      {":", ERR_UNDEFINED_COMMAND},
      {"PATHS=x", ERR_UNDEFINED_COMMAND},
      {"CHANGE1 100 FF", ERR_UNDEFINED_COMMAND},
      {"FILE=a.bin", MSG_DONE},
      {"100 FF\0garbage that a zero byte hides"sv, MSG_DONE},
  });
}

// The value is cut at the first "=" only, so fields before it are ignored and quotes, colons and
// later "=" stay in the value.
TEST_F(ProcessLineTest, PathAndFileValues) {
  run_in_order({
      {"FILE = a.bin", MSG_DONE, here, "a.bin"},
      {"PATH =  \t sub dir\\x = y  ", MSG_DONE, "sub dir\\x = y", ""},
      {"FILE ignored words = Name.BIN", MSG_DONE, std::nullopt, "Name.BIN"},
      {"FILE=", MSG_DONE, std::nullopt, ""},
      {"FILE:x=\"q\":r", MSG_DONE, std::nullopt, "\"q\":r"},
  });
}

// A failed PATH or FILE line leaves both directory and name as they were, as the final CHANGE on
// a.bin shows.
TEST_F(ProcessLineTest, PathOrFileWithoutEqualsIsASyntaxErrorThatChangesNothing) {
  run_in_order({
      {"FILE=a.bin", MSG_DONE},
      {"PATH C:\\x", ERR_SYNTAX, here, "a.bin"},
      {"PATH:C:\\x", ERR_SYNTAX, here, "a.bin"},
      {"FILE  a b.exe", ERR_SYNTAX, here, "a.bin"},
      {"FILE", ERR_SYNTAX, here, "a.bin"},
      {"CHANGE 100 00 FF", MSG_DONE},
  });
}

// PATH empties the file name, so changes fail until a FILE line follows.
TEST_F(ProcessLineTest, PathClearsTheFileName) {
  run_in_order({
      {"FILE=a.bin", MSG_DONE},
      {"PATH=" + here, MSG_DONE},
      {"CHANGE 100 00 FF", ERR_FILE_NOT_FOUND},
      {"FILE=a.bin", MSG_DONE},
      {"CHANGE 100 00 FF", MSG_DONE},
  });
}

// A CHANGE line looks up the target before parsing its address, while an address line must parse
// its address first, since that is how it is told from an unknown command. "200 77 01" passes only
// because CHECK OFF skips the comparison with the missing byte.
TEST_F(ProcessLineTest, OrderOfChecks) {
  run_in_order({
      // No file yet: the target fails before anything else is looked at,
      // except an address line's address.
      {"CHANGE XYZ FF", ERR_FILE_NOT_FOUND},
      {"CHANGE 100", ERR_FILE_NOT_FOUND},
      {"XYZ FF", ERR_UNDEFINED_COMMAND},
      {"100 FF 00 11", ERR_FILE_NOT_FOUND},
      {"FILE=a.bin", MSG_DONE},
      // The size is compared before the field count, the count before values.
      {"CHANGE 200", ERR_ADDRESS_OUT_OF_FILE},
      {"CHANGE 100", ERR_BAD_ARG_COUNT},
      {"CHANGE 100 XX YYY", ERR_BAD_OLD_VALUE},
      {"CHANGE 100 01 YYY", ERR_OLD_VALUE_MISMATCH},
      {"CHANGE 100 YYY", ERR_BAD_NEW_VALUE},
      // An address line has no size comparison.
      {"FFFF 00", MSG_DONE},
      {"CHANGE FFFF 00", ERR_ADDRESS_OUT_OF_FILE},
      {"1FF 01", MSG_DONE},
      // Where the file has no byte, no old value matches.
      {"200 00 01", ERR_OLD_VALUE_MISMATCH},
      {"200 FF 01", ERR_OLD_VALUE_MISMATCH},
      // With the comparison off, an old value is still parsed.
      {"CHECK OFF", MSG_DONE},
      {"CHANGE 100 XX 01", ERR_BAD_OLD_VALUE},
      {"100 XX 01", ERR_BAD_OLD_VALUE},
      {"200 77 01", MSG_DONE},
  });
  expect_a_bin_unchanged();
}

// The directory alone is over 480 characters and the name adds 40, so composing the target fails
// and both kinds of change line report the file as not found.
TEST_F(ProcessLineTest, ATargetPathTooLongForABufferNamesNoFile) {
  std::string long_dir = "PATH=" + here + "\\" + std::string(480, 'd');
  run_in_order({
      {long_dir, MSG_DONE},
      {"FILE=" + std::string(40, 'f'), MSG_DONE},
      {"CHANGE 0 00", ERR_FILE_NOT_FOUND},
      {"0 00", ERR_FILE_NOT_FOUND},
  });
}

// Trace: 100 becomes 11, so the next CHANGE expecting 00 finds 11 and writes nothing; 1FF becomes
// 22; 204 lies past the end at 200, so the file grows to 205 bytes.
TEST_F(ProcessLineTest, ApplyModeWrites) {
  run_in_order(
      {
          {"FILE=a.bin", MSG_DONE},
          {"CHANGE 100 00 11", MSG_DONE},
          {"CHANGE 100 00 22", ERR_OLD_VALUE_MISMATCH},  // sees the 11 just written
          {"CHANGE 1FF 22", MSG_DONE},
          {"204 AB", MSG_DONE},  // past the end: the file grows
          {"CHANGE 100 11 33 44", ERR_BAD_ARG_COUNT},
      },
      Pass::apply);
  std::string expected = counting_bytes(0x200);
  expected[0x100] = 0x11;
  expected[0x1FF] = 0x22;
  // Bytes 200 to 203 are zero fill, then AB lands at 204.
  expected += std::string("\0\0\0\0\xAB", 5);
  EXPECT_EQ(dir.read("a.bin"), expected);
}

// The validate pass of "0 FF" succeeds because it has no old value and no size comparison; only
// the apply pass tries the write.
TEST_F(ProcessLineTest, AFailedWriteIsTheLineResultAndReportsItself) {
  patch_context.target_dir = "\\dev";
  EXPECT_EQ(process_line(core, "FILE=full", Pass::validate), MSG_DONE);
  EXPECT_EQ(process_line(core, "0 FF", Pass::validate), MSG_DONE);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(process_line(core, "0 FF", Pass::apply), ERR_CANNOT_WRITE_TARGET);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), testing::report(31, testing::kCannotWriteTarget));
}

TEST_F(ProcessLineTest, LinesAllocateNothing) {
  // Scripts of any length cost no memory per line, whether they pass or fail.
  ASSERT_EQ(process_line(core, "FILE = a.bin", Pass::validate), MSG_DONE);
  struct {
    std::string_view line;
    Pass mode;
    MessageCode code;
  } const cases[] = {
      {"CHANGE 100 00 11", Pass::validate, MSG_DONE},
      {"CHANGE 100 00 11", Pass::apply, MSG_DONE},
      {"100 11 22", Pass::apply, MSG_DONE},
      {"CHANGE 100 00 33", Pass::validate, ERR_OLD_VALUE_MISMATCH},
      {"CHANGE 100 22", Pass::validate, MSG_DONE},
      {"CHANGE XYZ 22", Pass::validate, ERR_BAD_ADDRESS},
      {"CHECK OFF", Pass::validate, MSG_DONE},
  };
  for (const auto& c : cases) {
    // The allocation counter is read around each single line, so any allocation during that line
    // makes the counts differ.
    std::size_t before = testing::allocations_so_far();
    EXPECT_EQ(process_line(core, c.line, c.mode), c.code) << c.line;
    EXPECT_EQ(testing::allocations_so_far(), before) << c.line;
  }
}

// A reporter that keeps what it is told.
class KeptReports : public Reporter {
 public:
  void line_done(const Finding&, Pass) override {}
  // Keeps the code and line number of each failed write, so the test can check that the finding's
  // line travels with the report.
  void write_failed(const Finding& finding) override { writes.push_back(finding.code); lines.push_back(finding.line); }
  void script_trouble(ScriptTrouble) override {}
  void rejected(std::uint64_t) override {}
  void applied(std::uint64_t) override {}
  std::vector<MessageCode> writes;
  std::vector<LineNumber> lines;
};

// What a line finds is what hxp's diagnostics are made of: the target, the
// address, the byte found against the byte expected, the size, the faulty
// field. The target files are in memory.
TEST(LineFinding, TellsWhatTheStepsFound) {
  testing::MemoryFiles files;
  files.files["d\\a.bin"] = std::string("\x00\x01\x02\x03", 4);
  // Marked read-only, so the apply case below fails at opening and writes nothing.
  files.read_only.insert("d\\a.bin");
  KeptReports reports;
  PatchContext context;
  context.target_dir = "d";
  context.target_name = "a.bin";
  Core core{context, files, reports};

  struct Case {
    std::string_view line;
    MessageCode code;
    std::optional<std::uint32_t> address;
    std::optional<std::uint8_t> expected, found;
    std::optional<std::uint64_t> size;
    std::optional<std::string_view> field;
  };
  // "CHANGE 2 07 FF" finds 02 where 07 was stated, with size 4 known from the address check. "9 09
  // FF" has no byte at 9, so found stays empty, and an address line never reads the size. The
  // faulty field is cleared once a field parses, so only the parse failures keep one.
  const Case cases[] = {
      {"CHANGE 2 07 FF", ERR_OLD_VALUE_MISMATCH, 2, 7, 2, 4, std::nullopt},
      {"CHANGE 9 FF", ERR_ADDRESS_OUT_OF_FILE, 9, {}, {}, 4, std::nullopt},
      {"CHANGE 1G FF", ERR_BAD_ADDRESS, {}, {}, {}, {}, "1G"},
      {"CHANGE 1 01 1FF", ERR_BAD_NEW_VALUE, 1, 1, 1, 4, "1FF"},
      {"HELLO 1", ERR_UNDEFINED_COMMAND, {}, {}, {}, {}, "HELLO"},
      {"9 09 FF", ERR_OLD_VALUE_MISMATCH, 9, 9, std::nullopt, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    Finding finding;
    EXPECT_EQ(process_line(core, c.line, Pass::validate, finding), c.code) << c.line;
    EXPECT_EQ(finding.code, c.code) << c.line;
    EXPECT_EQ(finding.address, c.address) << c.line;
    EXPECT_EQ(finding.expected, c.expected) << c.line;
    EXPECT_EQ(finding.found, c.found) << c.line;
    EXPECT_EQ(finding.size, c.size) << c.line;
    EXPECT_EQ(finding.field, c.field) << c.line;
    if (c.code != ERR_UNDEFINED_COMMAND && c.code != ERR_BAD_ADDRESS) {
      EXPECT_EQ(finding.target.view(), "d\\a.bin") << c.line;
    }
  }

  // In apply mode the write reports its own failure, with the line's number.
  Finding finding;
  // The caller sets the line number; process_line only carries it to the reporter.
  finding.line = 7;
  EXPECT_EQ(process_line(core, "CHANGE 1 01 AA", Pass::apply, finding), ERR_CANNOT_OPEN_TARGET);
  // The new value is recorded before the write is tried, so it is present even though the write
  // failed.
  EXPECT_EQ(finding.new_value, 0xAA);
  EXPECT_EQ(reports.writes, std::vector<MessageCode>{ERR_CANNOT_OPEN_TARGET});
  EXPECT_EQ(reports.lines, std::vector<LineNumber>{7});
  EXPECT_EQ(files.writes, 0);
}

// ":a" counts one field because a leading colon is skipped before the first field. "a:b:c" counts
// two because a colon ends only the first field.
TEST(CountTokens, CutsAsTheLineIsCut) {
  struct {
    std::string_view text;
    int count;
  } const cases[] = {
      {"", 0},        {",,,", 0},         {" a ", 1},          {"100 FF", 2},
      {"100:FF", 2},  {"100::FF", 2},     {"a:b:c", 2},        {"CHANGE:100,00=FF", 4},
      {":a", 1},      {"a,,=\t b", 2},    {"a\nb", 2},
      // Shift_JIS and other bytes of 80 hex and above are never separators.
      {"\x83\x74,\x83\x40", 2}, {"\xFF=\xA0\t\x80", 3}, {"\x81:\x8A", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(count_tokens(c.text), c.count) << c.text;
}

TEST(FieldCutter, AColonEndsOnlyTheFirstField) {
  // The first colon is consumed with "100"; after that colons are ordinary bytes, so the rest is
  // one field.
  FieldCutter fields("100::FF:");
  EXPECT_EQ(fields.next(), "100");
  EXPECT_EQ(fields.next(), ":FF:");
  // Once the fields run out, every later call keeps returning nothing.
  EXPECT_EQ(fields.next(), std::nullopt);
  EXPECT_EQ(fields.next(), std::nullopt);
}

}  // namespace
}  // namespace hexpoke
