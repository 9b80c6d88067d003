/*
 * Turns each event of the patching core into a fixed message, choosing its colour, and gives a
 * line number only to the faulty lines of the validate pass.
 */
#include "report/message_reporter.h"

#include <string>

#include "platform/console.h"
#include "report/message.h"

namespace hexpoke {

// Lines that passed are never shown, and failures in the apply pass are only counted.
void MessageReporter::line_done(const Finding& finding, Pass pass) {
  if (finding.code != MSG_DONE && pass == Pass::validate) show_message(finding.code, COLOR_RED, finding.line);
}

void MessageReporter::write_failed(const Finding& finding) { show_message(finding.code, COLOR_RED, 0); }

// Every kind of trouble, the changed script included, shows ERR_SCRIPT_NOT_FOUND first.
void MessageReporter::script_trouble(ScriptTrouble trouble) {
  show_message(ERR_SCRIPT_NOT_FOUND, COLOR_RED, 0);
  // Some lines may have been applied: the run did not end normally.
  if (trouble == ScriptTrouble::unreadable_in_apply) show_message(MSG_ABNORMAL_END, COLOR_RED, 0);
}

// The count of faulty lines is not shown.
void MessageReporter::rejected(std::uint64_t) { show_message(MSG_NOTHING_REWRITTEN, COLOR_GREEN, 0); }

void MessageReporter::applied(std::uint64_t failures) {
  if (failures != 0)
    show_message(MSG_ABNORMAL_END, COLOR_RED, 0);
  else
    show_message(MSG_DONE, COLOR_WHITE, 0);
}

void MessageReporter::earlier_run(std::string_view account) {
  std::string line = "hexpoke: " + std::string(account) + std::string(platform::line_break());
  platform::write_text(platform::Stream::error, line, platform::NameEncoding::ansi);
}

}  // namespace hexpoke
