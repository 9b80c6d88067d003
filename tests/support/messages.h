// The program's message texts as the tests expect them, written in UTF-8 and
// independent of the program's own catalogue; sjis() and report() in
// support/sjis.h turn them into the bytes that the program writes.
#ifndef HEXPOKE_TESTS_SUPPORT_MESSAGES_H_
#define HEXPOKE_TESTS_SUPPORT_MESSAGES_H_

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
// The text of every code outside the catalogue.
inline constexpr const char* kUndefinedError = "定義されていないエラーです.";

}  // namespace hexpoke::testing

#endif  // HEXPOKE_TESTS_SUPPORT_MESSAGES_H_
