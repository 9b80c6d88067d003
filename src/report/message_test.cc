#include "report/message.h"

#include <gtest/gtest.h>

#include <limits>

#include "support/allocation_count.h"
#include "support/sjis.h"

namespace hexpoke {
namespace {

using testing::report;
using testing::sjis;

TEST(MessageCatalogue, EveryTextIsTheShiftJisOfItsJapaneseText) {
  struct {
    MessageCode code;
    const char* text;
  } const cases[] = {
      {MSG_DONE, "書き換えが正常に終了しました."},
      {MSG_PRESS_ANY_KEY, "何かキーを押してください."},
      {ERR_FILE_NOT_FOUND, "ファイルが見つかりません."},
      {ERR_BAD_ADDRESS, "アドレス指定が不正です."},
      {ERR_ADDRESS_OUT_OF_FILE, "ファイルサイズ以上のアドレスが指定されました."},
      {ERR_BAD_OLD_VALUE, "旧値指定が不正です."},
      {ERR_BAD_NEW_VALUE, "新値指定が不正です."},
      {ERR_OLD_VALUE_MISMATCH, "指定された旧値と実際の値が異なります."},
      {ERR_BAD_ARG_COUNT, "CHANGEコマンドの引数の数が不正です."},
      {ERR_BAD_CHECK, "CHECKコマンドの指定が不正です."},
      {ERR_UNDEFINED_COMMAND, "定義されていないコマンドが使用されました."},
      {MSG_NOTHING_REWRITTEN, "エラーが発生したため書き換え処理は一切行いません."},
      {ERR_SYNTAX, "文法エラーです."},
      {MSG_ABNORMAL_END, "書き換えが異常終了しました."},
      {ERR_SCRIPT_NOT_FOUND, "HXPファイルが見つかりません."},
      {ERR_CANNOT_OPEN_TARGET, "対象ファイルを開けませんでした."},
      {ERR_CANNOT_WRITE_TARGET, "対象ファイルに書き込めませんでした."},
  };
  for (const auto& c : cases) EXPECT_EQ(message_text(c.code), sjis(c.text)) << c.text;
}

TEST(MessageCatalogue, CodesOutsideItShowTheFallbackText) {
  const std::string fallback = sjis("定義されていないエラーです.");
  for (std::uint32_t code : {2u, 10u, 18u, 19u, 22u, 49u, 56u, std::numeric_limits<std::uint32_t>::max()})
    EXPECT_EQ(message_text(static_cast<MessageCode>(code)), fallback) << code;
}

TEST(MessageHead, ColourAndLinePrefix) {
  const std::string text = sjis("ファイルが見つかりません.");
  struct {
    std::uint32_t colour;
    int line;
    std::string expected;
  } const cases[] = {
      {COLOR_RED, 0, "\x1b[31m" + text},
      {COLOR_WHITE, 7, "\x1b[37m[00007]" + text},
      {COLOR_GREEN, 12345, "\x1b[32m[12345]" + text},
      {COLOR_BLACK, 123456, "\x1b[30m[123456]" + text},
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
  show_message(MSG_NOTHING_REWRITTEN, COLOR_GREEN, std::numeric_limits<int>::max());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            report(32, "エラーが発生したため書き換え処理は一切行いません.", std::numeric_limits<int>::max()));
}

TEST(ShowMessage, AllocatesNothing) {
  // A script that fails on every line reports every line.
  ::testing::internal::CaptureStdout();
  std::size_t before = testing::allocations_so_far();
  show_message(ERR_OLD_VALUE_MISMATCH, COLOR_RED, 99999);
  show_message(MSG_DONE, COLOR_WHITE, 0);
  std::size_t after = testing::allocations_so_far();
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(after, before);
}

TEST(ShowMessage, EndsEveryLineWithTheResetSequence) {
  ::testing::internal::CaptureStdout();
  show_message(ERR_SYNTAX, static_cast<ColorCode>(33), 0);
  show_message(MSG_NOTHING_REWRITTEN, COLOR_GREEN, 0);
  show_message(static_cast<MessageCode>(2), COLOR_RED, 4);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            sjis("文法エラーです.") + "\x1b[0m\n" +
                report(32, "エラーが発生したため書き換え処理は一切行いません.") +
                report(31, "定義されていないエラーです.", 4));
}

}  // namespace
}  // namespace hexpoke
