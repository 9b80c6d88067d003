// hexpoke's reporter: what the patching core reports, as the fixed messages.
//   - a faulty line of the validate pass: its code in red, with its number;
//   - a failed write: its code in red, without a number;
//   - faulty lines: MSG_NOTHING_REWRITTEN in green;
//   - the end of the apply pass: MSG_DONE in white, or MSG_ABNORMAL_END in red;
//   - a script that cannot be read: ERR_SCRIPT_NOT_FOUND in red; when
//     reading fails during the apply pass, MSG_ABNORMAL_END follows.
// Lines of the apply pass that fail are counted, not shown.
#ifndef HEXPOKE_REPORT_MESSAGE_REPORTER_H_
#define HEXPOKE_REPORT_MESSAGE_REPORTER_H_

#include "report/reporter.h"

namespace hexpoke {

class MessageReporter : public Reporter {
 public:
  void line_done(const Finding& finding, Pass pass) override;
  void write_failed(const Finding& finding) override;
  void script_trouble(ScriptTrouble trouble) override;
  void rejected(std::uint64_t faulty_lines) override;
  void applied(std::uint64_t failures) override;
  // On standard error, apart from the fixed messages: "hexpoke: " and the
  // words.
  void earlier_run(std::string_view account) override;
};

}  // namespace hexpoke

#endif  // HEXPOKE_REPORT_MESSAGE_REPORTER_H_
