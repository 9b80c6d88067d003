// The program's reports as the end-to-end tests expect them, written in UTF-8.
#ifndef HEXPOKE_TESTS_E2E_MESSAGES_H_
#define HEXPOKE_TESTS_E2E_MESSAGES_H_

#include <string>

#include "support/program.h"
#include "support/sjis.h"

namespace hexpoke::testing {

inline constexpr const char* kDone = "書き換えが正常に終了しました.";
inline constexpr const char* kPressAnyKey = "何かキーを押してください.";
inline constexpr const char* kFileNotFound = "ファイルが見つかりません.";
inline constexpr const char* kBadAddress = "アドレス指定が不正です.";
inline constexpr const char* kAddressOutOfFile = "ファイルサイズ以上のアドレスが指定されました.";
inline constexpr const char* kBadOldValue = "旧値指定が不正です.";
inline constexpr const char* kBadNewValue = "新値指定が不正です.";
inline constexpr const char* kOldValueMismatch = "指定された旧値と実際の値が異なります.";
inline constexpr const char* kBadArgCount = "CHANGEコマンドの引数の数が不正です.";
inline constexpr const char* kBadCheck = "CHECKコマンドの指定が不正です.";
inline constexpr const char* kUndefinedCommand = "定義されていないコマンドが使用されました.";
inline constexpr const char* kNothingRewritten = "エラーが発生したため書き換え処理は一切行いません.";
inline constexpr const char* kSyntax = "文法エラーです.";
inline constexpr const char* kAbnormalEnd = "書き換えが異常終了しました.";
inline constexpr const char* kScriptNotFound = "HXPファイルが見つかりません.";
inline constexpr const char* kCannotOpenTarget = "対象ファイルを開けませんでした.";
inline constexpr const char* kCannotWriteTarget = "対象ファイルに書き込めませんでした.";

// The usage screen in Shift_JIS, with "\n" line breaks, up to the prompt.
inline std::string usage_screen() {
  return "HEXPOKE Version.1.04\n"
         "(1)HEXPOKE xxxxxxxx.HXP\n" +
         sjis("   (例) Hexpoke test.hxp") + "\n\n" + sjis("(2)HEXPOKE [書換ファイル] [ｱﾄﾞﾚｽ] [旧値] [新値]") + "\n" +
         sjis("   (例) Hexpoke readme.exe 00FED33 FD BD") + "\n\n" + sjis("(3)HEXPOKE [書換ファイル] [ｱﾄﾞﾚｽ] [新値]") +
         "\n" + sjis("   (例) Hexpoke readme.exe 00FED33 BD") + "\n\n";
}

inline std::string red(const char* text, int line = 0) { return lines(report(31, text, line)); }
inline std::string green(const char* text) { return lines(report(32, text)); }
inline std::string white(const char* text) { return lines(report(37, text)); }
// The prompt that ends the usage screen and every script run.
inline std::string prompt() { return white(kPressAnyKey); }

}  // namespace hexpoke::testing

#endif  // HEXPOKE_TESTS_E2E_MESSAGES_H_
