/*
 * Holds the fixed catalogue of report texts and composes each report in a fixed buffer.
 * message_text looks a code up, message_head puts the colour escape and the line prefix before the
 * text, and show_message adds the reset tail and writes the result to standard output.
 * MSG_PRESS_ANY_KEY differs: its head goes to the key wait and the tail is written once a key has
 * come. A static_assert ties the buffer's capacity to the longest text, so no report line is cut
 * short.
 */
#include "report/message.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "platform/console.h"

namespace hexpoke {
namespace {

// The table is searched from the start, so its order does not matter; were a code listed twice,
// its first text would win.
struct CatalogueEntry {
  MessageCode code;
  std::string_view text;
};

// The texts are the Shift_JIS bytes that the program writes; each is shown in
// readable form in the comment above it.
constexpr CatalogueEntry kCatalogue[] = {
    // 書き換えが正常に終了しました.
    {MSG_DONE,
     "\x8F\x91\x82\xAB\x8A\xB7\x82\xA6\x82\xAA\x90\xB3\x8F\xED\x82\xC9\x8FI\x97\xB9\x82\xB5\x82\xDC"
     "\x82\xB5\x82\xBD."},
    // 何かキーを押してください.
    {MSG_PRESS_ANY_KEY,
     "\x89\xBD\x82\xA9\x83L\x81[\x82\xF0\x89\x9F\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2."},
    // ファイルが見つかりません.
    {ERR_FILE_NOT_FOUND,
     "\x83t\x83@\x83" "C\x83\x8B\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1."},
    // アドレス指定が不正です.
    {ERR_BAD_ADDRESS,
     "\x83" "A\x83h\x83\x8C\x83X\x8Ew\x92\xE8\x82\xAA\x95s\x90\xB3\x82\xC5\x82\xB7."},
    // ファイルサイズ以上のアドレスが指定されました.
    {ERR_ADDRESS_OUT_OF_FILE,
     "\x83t\x83@\x83" "C\x83\x8B\x83T\x83" "C\x83Y\x88\xC8\x8F\xE3\x82\xCC\x83" "A\x83h\x83\x8C\x83X"
     "\x82\xAA\x8Ew\x92\xE8\x82\xB3\x82\xEA\x82\xDC\x82\xB5\x82\xBD."},
    // 旧値指定が不正です.
    {ERR_BAD_OLD_VALUE, "\x8B\x8C\x92l\x8Ew\x92\xE8\x82\xAA\x95s\x90\xB3\x82\xC5\x82\xB7."},
    // 新値指定が不正です.
    {ERR_BAD_NEW_VALUE, "\x90V\x92l\x8Ew\x92\xE8\x82\xAA\x95s\x90\xB3\x82\xC5\x82\xB7."},
    // 指定された旧値と実際の値が異なります.
    {ERR_OLD_VALUE_MISMATCH,
     "\x8Ew\x92\xE8\x82\xB3\x82\xEA\x82\xBD\x8B\x8C\x92l\x82\xC6\x8E\xC0\x8D\xDB\x82\xCC\x92l\x82\xAA"
     "\x88\xD9\x82\xC8\x82\xE8\x82\xDC\x82\xB7."},
    // CHANGEコマンドの引数の数が不正です.
    {ERR_BAD_ARG_COUNT,
     "CHANGE\x83R\x83}\x83\x93\x83h\x82\xCC\x88\xF8\x90\x94\x82\xCC\x90\x94\x82\xAA\x95s\x90\xB3\x82"
     "\xC5\x82\xB7."},
    // CHECKコマンドの指定が不正です.
    {ERR_BAD_CHECK,
     "CHECK\x83R\x83}\x83\x93\x83h\x82\xCC\x8Ew\x92\xE8\x82\xAA\x95s\x90\xB3\x82\xC5\x82\xB7."},
    // 定義されていないコマンドが使用されました.
    {ERR_UNDEFINED_COMMAND,
     "\x92\xE8\x8B`\x82\xB3\x82\xEA\x82\xC4\x82\xA2\x82\xC8\x82\xA2\x83R\x83}\x83\x93\x83h\x82\xAA"
     "\x8Eg\x97p\x82\xB3\x82\xEA\x82\xDC\x82\xB5\x82\xBD."},
    // エラーが発生したため書き換え処理は一切行いません.
    {MSG_NOTHING_REWRITTEN,
     "\x83G\x83\x89\x81[\x82\xAA\x94\xAD\x90\xB6\x82\xB5\x82\xBD\x82\xBD\x82\xDF\x8F\x91\x82\xAB\x8A"
     "\xB7\x82\xA6\x8F\x88\x97\x9D\x82\xCD\x88\xEA\x90\xD8\x8Ds\x82\xA2\x82\xDC\x82\xB9\x82\xF1."},
    // 文法エラーです.
    {ERR_SYNTAX, "\x95\xB6\x96@\x83G\x83\x89\x81[\x82\xC5\x82\xB7."},
    // 書き換えが異常終了しました.
    {MSG_ABNORMAL_END,
     "\x8F\x91\x82\xAB\x8A\xB7\x82\xA6\x82\xAA\x88\xD9\x8F\xED\x8FI\x97\xB9\x82\xB5\x82\xDC\x82\xB5"
     "\x82\xBD."},
    // HXPファイルが見つかりません.
    {ERR_SCRIPT_NOT_FOUND,
     "HXP\x83t\x83@\x83" "C\x83\x8B\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1."},
    // 対象ファイルを開けませんでした.
    {ERR_CANNOT_OPEN_TARGET,
     "\x91\xCE\x8F\xDB\x83t\x83@\x83" "C\x83\x8B\x82\xF0\x8AJ\x82\xAF\x82\xDC\x82\xB9\x82\xF1\x82\xC5"
     "\x82\xB5\x82\xBD."},
    // 対象ファイルに書き込めませんでした.
    {ERR_CANNOT_WRITE_TARGET,
     "\x91\xCE\x8F\xDB\x83t\x83@\x83" "C\x83\x8B\x82\xC9\x8F\x91\x82\xAB\x8D\x9E\x82\xDF\x82\xDC\x82"
     "\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD."},
};

// 定義されていないエラーです.
constexpr std::string_view kFallbackText =
    "\x92\xE8\x8B`\x82\xB3\x82\xEA\x82\xC4\x82\xA2\x82\xC8\x82\xA2\x83G\x83\x89\x81[\x82\xC5\x82\xB7.";

// True only for 30 to 37 without 33: colour 31 writes an escape, while 0, 33 and 38 write none.
bool has_escape(ColorCode colour) {
  return colour >= COLOR_BLACK && colour <= COLOR_WHITE && colour != 33;
}

// Computed at compile time so that the static_assert below can check the capacity against the
// fallback and every text of the catalogue.
constexpr std::size_t longest_text() {
  std::size_t longest = kFallbackText.size();
  for (const CatalogueEntry& entry : kCatalogue) longest = std::max(longest, entry.text.size());
  return longest;
}

// ESC "[3Nm", "[" with the 20 digits of the largest line number and "]", the
// text, the tail.
static_assert(5 + 22 + longest_text() + kMessageTail.size() <= MessageLine::kCapacity,
              "a report line must fit its buffer");

}  // namespace

// Copies only what still fits and drops the rest without notice: with size_ at 120 and 20 bytes
// given, 8 are copied. Within the capacity checked above, no report reaches that limit.
void MessageLine::append(std::string_view bytes) {
  std::size_t n = std::min(bytes.size(), bytes_.size() - size_);
  std::copy_n(bytes.data(), n, bytes_.data() + size_);
  size_ += n;
}

// A code that is not in the table, 2 for one, gets the fallback text.
std::string_view message_text(MessageCode code) {
  for (const CatalogueEntry& entry : kCatalogue)
    if (entry.code == code) return entry.text;
  return kFallbackText;
}

MessageLine message_head(MessageCode code, ColorCode colour, LineNumber line) {
  MessageLine head;
  if (has_escape(colour)) {
    // The colour always has two digits here, so 31 becomes '3' and '1', giving ESC "[31m".
    const char escape[] = {'\x1b', '[', static_cast<char>('0' + colour / 10),
                           static_cast<char>('0' + colour % 10), 'm'};
    head.append({escape, sizeof escape});
  }
  if (line != 0) {
    // "[" and at least five digits, then "]".
    char prefix[24];
    int length = std::snprintf(prefix, sizeof prefix, "[%05" PRIu64 "]", line);
    head.append({prefix, static_cast<std::size_t>(length)});
  }
  head.append(message_text(code));
  return head;
}

void show_message(MessageCode code, ColorCode colour, LineNumber line) {
  MessageLine report = message_head(code, colour, line);
  if (code == MSG_PRESS_ANY_KEY) {
    // The wait writes the prompt itself: it is visible before the wait
    // begins, and the terminal is ready for the key before it appears.
    platform::wait_for_key(report.view());
    // Written only after the key, so the colour is reset and the line ends once the wait is over.
    platform::write_output(kMessageTail);
    return;
  }
  // One write for the whole line.
  report.append(kMessageTail);
  platform::write_output(report.view());
}

}  // namespace hexpoke
