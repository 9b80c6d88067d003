// The gather pass of hxp check, apply and undo: every line of the script is
// interpreted once, in order, as hexpoke's validate pass interprets it. What
// a line can tell by itself (its syntax, whether its file exists, whether its
// address lies inside it) is told at once, in line order; every change is
// recorded in the change log with the target file it names, and its old
// value is compared later, for all lines at once in address order
// (verify.h).
#ifndef HEXPOKE_HXP_GATHER_H_
#define HEXPOKE_HXP_GATHER_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "hxp/change_log.h"
#include "hxp/findings.h"
#include "hxp/progress.h"
#include "hxp/script_end.h"
#include "hxp/targets.h"
#include "patch/core.h"
#include "platform/error.h"
#include "platform/names.h"
#include "script/script_reader.h"

namespace hexpoke::hxp {

struct GatherSettings {
  std::string script;      // the script as the user named it, for messages
  std::string script_dir;  // where its targets lie until a PATH line (program form)
  // Targets may lie outside the script's folder tree. Without it, such a
  // target is a faulty line: a script that comes from elsewhere must not
  // reach files its user does not expect.
  bool outside_allowed = false;
  // The encoding of the target paths, and of script_dir with them: UTF-8
  // for a script that begins with the UTF-8 byte-order mark, and for one
  // whose folder only UTF-8 can name.
  platform::NameEncoding encoding = platform::NameEncoding::ansi;
  // The encoding the script writes its names in: UTF-8 with the byte-order
  // mark, else the program's. Where the target paths are UTF-8 and the
  // names are not, each PATH and FILE value is re-expressed in UTF-8.
  platform::NameEncoding names_written_in = platform::NameEncoding::ansi;
  // false: the changes are not kept, only the targets and what the lines
  // tell (a look at whether the script is applied already, applied.h).
  bool keep_changes = true;
  // Lines that a lone carriage return runs together (old Mac line ends):
  // told on the first of them (hxp, which tells a script's line ends once),
  // or on each (hexpoke, which tells every faulty line).
  enum class JoinedLines { tell_first, tell_each };
  JoinedLines joined_lines = JoinedLines::tell_first;
  // Where a relative PATH is taken from (program form): the folder of -C.
  // Empty: the current folder, as hexpoke takes it.
  std::string base_dir = {};
};

// The gather pass writes nothing, so the core has nothing to report to it:
// every line's outcome is in its finding.
class SilentReporter : public Reporter {
 public:
  void line_done(const Finding&, Pass) override {}
  void write_failed(const Finding&) override {}
  void script_trouble(ScriptTrouble) override {}
  void rejected(std::uint64_t) override {}
  void applied(std::uint64_t) override {}
};

// A fingerprint comment that names its file: hexpoke checks each of them
// against the file as it is.
struct FingerprintLine {
  LineNumber line = 0;
  std::uint32_t target = 0;
  FingerprintPair pair;
};

class Gatherer {
 public:
  Gatherer(const GatherSettings& settings, TargetTable& targets, ChangeLog& changes, DiagnosticSpool& told);

  // Reads the script to its end, counting its lines on the progress. A
  // script that cannot be read comes back as the failure.
  platform::SystemError run(ScriptReader& script, Progress& progress);

  std::uint64_t lines() const { return lines_; }
  bool looks_like_utf16() const { return utf16_; }
  // Whether the script is whole, when it announces its end line
  // (script_end.h).
  const EndWatch& end() const { return end_; }
  // Every fingerprint comment whose file was found, in line order, however
  // many there are of one file.
  const std::vector<FingerprintLine>& fingerprint_lines() const { return fingerprint_lines_; }

 private:
  void take_line(std::string_view line, LineNumber number);
  void take_general_line(std::string_view line, LineNumber number);
  bool take_plain_change(std::string_view line, LineNumber number);
  // After a plain change line: the change lines that follow it in hxp's
  // own form, "CHANGE aaaaaaaa oo nn", taken straight from what the reader
  // holds; the lines taken.
  LineNumber take_plain_lines(ScriptReader& script, LineNumber number);
  void record_change(const Finding& finding);
  void take_fingerprint(const Finding& finding);
  void check_new_targets(std::uint32_t known, LineNumber line);
  // After a PATH line: a relative PATH is taken from the base folder.
  void take_path_from_base();
  // Warns when a PATH or FILE value of a script without the mark reads as
  // UTF-8 (platform::likely_utf8_value).
  void check_name_encoding(const Finding& finding);
  void resolve_root();
  // A full path in UTF-8 as the messages show names: in the encoding of the
  // target paths.
  std::string shown_in_messages(const std::string& utf8_path) const;
  void tell(const Finding& finding, std::uint16_t reason, std::string text, Severity severity = Severity::error);

  const GatherSettings& settings_;
  PatchContext context_;
  TargetTable& targets_;
  GatheringFiles files_{targets_, context_};
  SilentReporter reporter_;
  Core core_{context_, files_, reporter_};
  ChangeLog& changes_;
  DiagnosticSpool& told_;
  std::optional<std::string> root_;  // the script's folder, resolved in UTF-8; nothing when it cannot be
  platform::SystemError root_error_;  // why it cannot be
  // The target of the latest change line, while no other line has come
  // between that could name another (plain change lines keep it).
  std::optional<std::uint32_t> current_target_;
  std::uint64_t lines_ = 0;
  bool utf16_ = false;
  std::unordered_set<std::string> warned_utf8_;  // the values warned about
  EndWatch end_;
  std::vector<FingerprintLine> fingerprint_lines_;
  bool told_joined_ = false;  // a line joined at a carriage return has been told about
  platform::SystemError error_;
};

}  // namespace hexpoke::hxp

#endif  // HEXPOKE_HXP_GATHER_H_
