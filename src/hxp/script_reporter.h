// hxp's reporter: every line that fails is one diagnostic,
//   SCRIPT:LINE: TARGET: what is wrong
// with the address, the byte found and the byte expected where a value
// differs, and the file's size where an address lies past its end.
#ifndef HEXPOKE_HXP_SCRIPT_REPORTER_H_
#define HEXPOKE_HXP_SCRIPT_REPORTER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "hxp/change_log.h"
#include "patch/hex.h"
#include "hxp/diagnostics.h"
#include "patch/context.h"
#include "report/reporter.h"
#include "patch/target_files.h"

namespace hexpoke::hxp {

// What is wrong with a line, in words: the diagnostic without its place.
std::string describe(const Finding& finding);

class ScriptReporter : public Reporter {
 public:
  // script: the script as the user named it. In the validate pass the
  // reporter records every change in the change log, with the context the
  // line saw.
  ScriptReporter(std::string script, Diagnostics& diagnostics, const PatchContext& context);

  void line_done(const Finding& finding, Pass pass) override;
  void write_failed(const Finding&) override {}  // line_done reports the line
  void script_trouble(ScriptTrouble trouble) override;
  void rejected(std::uint64_t) override {}
  void applied(std::uint64_t) override {}

  // A message about the script itself: "hxp: SCRIPT: text".
  void about_script(std::string_view text);
  // A message about a line: "SCRIPT:LINE: TARGET: text".
  void line_problem(const Finding& finding, std::string_view text) { report(finding, text); }
  // Reports what the rehearsal of the apply pass found: the lines that would
  // fail, and as warnings the bytes changed again. Returns how many fail.
  std::uint64_t report_conflicts(const std::vector<Conflict>& conflicts);

  const ChangeLog& change_log() const { return log_; }
  std::uint64_t faulty_lines() const { return faulty_; }
  const std::vector<LineNumber>& applied_lines() const { return applied_; }
  const std::vector<LineNumber>& failed_lines() const { return failed_; }

 private:
  void report(const Finding& finding, std::string_view what, bool warning = false);
  std::string why_unreadable() const;

  std::string script_;
  Diagnostics& diagnostics_;
  const PatchContext& context_;
  ChangeLog log_;
  std::uint64_t faulty_ = 0;
  std::vector<LineNumber> applied_;
  std::vector<LineNumber> failed_;
};

// Line numbers as a short list of ranges: "2-4, 7".
std::string line_ranges(const std::vector<LineNumber>& lines);

}  // namespace hexpoke::hxp

#endif  // HEXPOKE_HXP_SCRIPT_REPORTER_H_
