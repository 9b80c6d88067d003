/*
 * Checks the catalogue bytes against the Shift_JIS conversion of the readable texts from the test
 * support, the fallback for codes outside it, and how the head is composed across colours and
 * widths of line number. It also checks the exact bytes of a written line, that reporting
 * allocates nothing, and that every line ends with the reset sequence.
 */
#include "report/message.h"

#include <gtest/gtest.h>

#include <limits>

#include "support/allocation_count.h"
#include "support/messages.h"
#include "support/sjis.h"

namespace hexpoke {
namespace {

using namespace testing;

// Compares each of the 17 codes with sjis() of its readable text, so a wrong byte in the table
// fails with that text named.
TEST(MessageCatalogue, EveryTextIsTheShiftJisOfItsJapaneseText) {
  struct {
    MessageCode code;
    const char* text;
  } const cases[] = {
      {MSG_DONE, kDone},
      {MSG_PRESS_ANY_KEY, kPressAnyKey},
      {ERR_FILE_NOT_FOUND, kFileNotFound},
      {ERR_BAD_ADDRESS, kBadAddress},
      {ERR_ADDRESS_OUT_OF_FILE, kAddressOutOfFile},
      {ERR_BAD_OLD_VALUE, kBadOldValue},
      {ERR_BAD_NEW_VALUE, kBadNewValue},
      {ERR_OLD_VALUE_MISMATCH, kOldValueMismatch},
      {ERR_BAD_ARG_COUNT, kBadArgCount},
      {ERR_BAD_CHECK, kBadCheck},
      {ERR_UNDEFINED_COMMAND, kUndefinedCommand},
      {MSG_NOTHING_REWRITTEN, kNothingRewritten},
      {ERR_SYNTAX, kSyntax},
      {MSG_ABNORMAL_END, kAbnormalEnd},
      {ERR_SCRIPT_NOT_FOUND, kScriptNotFound},
      {ERR_CANNOT_OPEN_TARGET, kCannotOpenTarget},
      {ERR_CANNOT_WRITE_TARGET, kCannotWriteTarget},
  };
  for (const auto& c : cases) EXPECT_EQ(message_text(c.code), sjis(c.text)) << c.text;
}

TEST(MessageCatalogue, CodesOutsideItShowTheFallbackText) {
  const std::string fallback = sjis(kUndefinedError);
  // The gaps between the catalogue's values, the values just past its ends, and the largest 32-bit
  // value.
  for (std::uint32_t code : {2u, 10u, 18u, 19u, 22u, 49u, 56u, std::numeric_limits<std::uint32_t>::max()})
    EXPECT_EQ(message_text(static_cast<MessageCode>(code)), fallback) << code;
}

TEST(MessageHead, ColourAndLinePrefix) {
  const std::string text = sjis(kFileNotFound);
  struct {
    std::uint32_t colour;
    LineNumber line;
    std::string expected;
  } const cases[] = {
      {COLOR_RED, 0, "\x1b[31m" + text},
      {COLOR_WHITE, 7, "\x1b[37m[00007]" + text},
      {COLOR_GREEN, 12345, "\x1b[32m[12345]" + text},
      {COLOR_BLACK, 123456, "\x1b[30m[123456]" + text},
      // Past what a 32-bit counter holds: line 2^31 of a long script.
      {COLOR_RED, 2147483648u, "\x1b[31m[2147483648]" + text},
      {COLOR_RED, 4294967296u, "\x1b[31m[4294967296]" + text},
      {COLOR_RED, std::numeric_limits<LineNumber>::max(), "\x1b[31m[18446744073709551615]" + text},
      {COLOR_CYAN, 1, "\x1b[36m[00001]" + text},
      {33, 0, text},
      {0, 0, text},
      {38, 3, "[00003]" + text},
  };
  for (const auto& c : cases)
    EXPECT_EQ(message_head(ERR_FILE_NOT_FOUND, static_cast<ColorCode>(c.colour), c.line).view(), c.expected)
        << "colour " << c.colour << " line " << c.line;
}

TEST(ShowMessage, WritesTheWorkedExampleByteForByte) {
  ::testing::internal::CaptureStdout();
  show_message(ERR_BAD_ADDRESS, COLOR_RED, 12);
  // The escape for colour 31, "[00012]", the text of ERR_BAD_ADDRESS, and the tail, given as
  // bytes.
  const std::string expected =
      "\x1b\x5b\x33\x31\x6d"
      "\x5b\x30\x30\x30\x31\x32\x5d"
      "\x83\x41\x83\x68\x83\x8c\x83\x58\x8e\x77\x92\xe8\x82\xaa\x95\x73\x90\xb3\x82\xc5\x82\xb7\x2e"
      "\x1b\x5b\x30\x6d"
      "\x0a";
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), expected);
}

TEST(ShowMessage, TheLongestLineIsWrittenWhole) {
  // The longest text with the widest line number and a colour.
  ::testing::internal::CaptureStdout();
  // The widest line prefix, the longest text and a colour together come closest to the capacity,
  // so any truncation would show here.
  show_message(MSG_NOTHING_REWRITTEN, COLOR_GREEN, std::numeric_limits<LineNumber>::max());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            report(32, kNothingRewritten, std::numeric_limits<LineNumber>::max()));
}

TEST(ShowMessage, AllocatesNothing) {
  // A script that fails on every line reports every line.
  ::testing::internal::CaptureStdout();
  // The count is taken before the captured output is read back, so the string that reading returns
  // is not counted.
  std::size_t before = testing::allocations_so_far();
  show_message(ERR_OLD_VALUE_MISMATCH, COLOR_RED, 99999);
  show_message(MSG_DONE, COLOR_WHITE, 0);
  std::size_t after = testing::allocations_so_far();
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(after, before);
}

TEST(ShowMessage, EndsEveryLineWithTheResetSequence) {
  ::testing::internal::CaptureStdout();
  // Colour 33 writes no escape, yet the tail still ends the line; code 2 is outside the catalogue
  // and shows the fallback text with its line number.
  show_message(ERR_SYNTAX, static_cast<ColorCode>(33), 0);
  show_message(MSG_NOTHING_REWRITTEN, COLOR_GREEN, 0);
  show_message(static_cast<MessageCode>(2), COLOR_RED, 4);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            sjis(kSyntax) + "\x1b[0m\n" +
                report(32, kNothingRewritten) +
                report(31, kUndefinedError, 4));
}

}  // namespace
}  // namespace hexpoke
