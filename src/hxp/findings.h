// What hxp finds wrong with a script, and how it is told: one diagnostic a
// line, "SCRIPT:LINE: TARGET: what is wrong", in line order, whatever order
// the findings were made in. The gather pass finds most of them as it reads
// the lines in order; the check of the files finds the rest in address
// order (old values, bytes changed twice, fingerprints, files that cannot be
// written), as verdicts that are sorted by line. Both are kept within a
// budget, spilled to scratch files beyond it, and merged when they are told.
// Runs of lines that fail for the same reason on the same file are told as
// one diagnostic with the first line, the last line and the count, unless
// every line is asked for.
#ifndef HEXPOKE_HXP_FINDINGS_H_
#define HEXPOKE_HXP_FINDINGS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "hxp/diagnostics.h"
#include "hxp/sorted_runs.h"
#include "platform/error.h"
#include "platform/file.h"
#include "report/message.h"

namespace hexpoke::hxp {

class TargetTable;

enum class Severity : std::uint8_t { error, warning };

// Why a line is told about: a message code of the script language, or one
// of hxp's own reasons.
enum Reason : std::uint16_t {
  kFailsLater = 1000,  // its old value no longer matches once earlier lines are applied
  kChangedAgain,       // warning: the byte is changed by an earlier line already
  kNotOriginal,        // the file is not the original its fingerprint names
  kAlreadyPatched,     // the file is the modified version already
  kResultDiffers,      // the lines would not make the modified version
  kNotWritable,        // the file cannot be opened for writing
  kOutside,            // the file lies outside the script's folder
  kBadFingerprint,     // a fingerprint comment that cannot be read, or a second one
  kZeroByte,           // warning: a zero byte ends the line
  kUtf8WithoutMark,    // warning: a name reads as UTF-8 in a script without the byte-order mark
  kGrows,              // undo: lines that make the file longer
  kLockedElsewhere,    // another run holds the file's lock
  kIsTheScript,        // the file is the script itself
  kJoinedLines,        // a carriage return alone ends a line, which hexpoke joins to the next
  kInUse,              // another program holds the file (a running program, a sharing violation)
  kUnreadable,         // the file is there but cannot be read
};

// A reason as one word, for the JSON object of --json: "old-value-differs",
// "not-original", "locked", "in-use"...
std::string_view reason_word(std::uint16_t reason);

struct Diagnostic {
  LineNumber line = 0;
  Severity severity = Severity::error;
  std::uint16_t reason = 0;
  std::string target;  // as it is shown; empty for a line without a target
  std::string text;
};

// The diagnostics of the gather pass, kept in line order.
class DiagnosticSpool {
 public:
  explicit DiagnosticSpool(std::size_t budget = std::size_t{1} << 20) : budget_(budget) {}
  // Lines come in order; a line may have several.
  void add(const Diagnostic& diagnostic);
  const platform::SystemError& error() const { return error_; }
  bool empty() const { return count_ == 0; }
  // How many of them are errors, not warnings.
  std::uint64_t errors() const { return errors_; }

  class Reader {
   public:
    explicit Reader(const DiagnosticSpool& spool) : spool_(spool) {}
    bool next(Diagnostic& out);
    const platform::SystemError& error() const { return error_; }

   private:
    bool fill();
    bool read_varint(std::uint64_t& value);
    bool read_text(std::string& text);
    bool read_byte(std::uint8_t& byte);

    const DiagnosticSpool& spool_;
    std::uint64_t file_offset_ = 0;
    std::string chunk_;
    std::size_t used_ = 0;
    bool in_memory_ = false;
    std::uint64_t read_ = 0;
    Diagnostic last_;
    platform::SystemError error_;
  };
  Reader read() const { return Reader(*this); }

 private:
  void put_varint(std::uint64_t value);
  void put_text(std::string_view text);
  void spill();

  std::size_t budget_;
  std::string held_;
  std::optional<platform::File> scratch_;
  std::uint64_t spilled_ = 0;
  std::uint64_t count_ = 0;
  std::uint64_t errors_ = 0;
  Diagnostic last_;
  platform::SystemError error_;
};

// A finding of the check of the files, about one line.
struct Verdict {
  LineNumber line = 0;
  LineNumber earlier = 0;  // the line that changed the byte before; for kNotWritable the error code
  std::uint32_t target = 0;
  std::uint32_t address = 0;
  std::uint16_t reason = 0;
  std::uint8_t found = 0;
  std::uint8_t expected = 0;
  bool past_end = false;   // the file has no byte at the address
};

struct ByLine {
  static std::uint64_t key(const Verdict& verdict) { return verdict.line; }
  bool operator()(const Verdict& a, const Verdict& b) const { return a.line < b.line; }
};

using VerdictLog = SortedRuns<Verdict, ByLine>;
inline constexpr std::size_t kVerdictBudget = std::size_t{8} << 20;

// What a finding says, in words, for the diagnostics.
Diagnostic describe(const Verdict& verdict, const TargetTable& targets);

// Tells the diagnostics of both kinds, merged in line order.
class Teller {
 public:
  Teller(std::string script, Diagnostics& out, bool every_line) : script_(std::move(script)), out_(out), every_line_(every_line) {}

  // Reads both to their end; a scratch file that cannot be read comes back.
  platform::SystemError tell(DiagnosticSpool::Reader& spool, VerdictLog::Reader& verdicts, const TargetTable& targets);
  // A diagnostic made outside the passes (undo's refusals), in the same form.
  void tell_one(const Diagnostic& diagnostic);

  std::uint64_t faulty_lines() const { return faulty_lines_; }
  std::uint64_t warnings() const { return warnings_; }
  bool collapsed() const { return collapsed_; }

 private:
  void take(Diagnostic diagnostic);
  void flush();
  void print(const Diagnostic& first, LineNumber last_line, std::uint64_t count, bool same_text);

  std::string script_;
  Diagnostics& out_;
  bool every_line_;
  // The run being gathered.
  std::optional<Diagnostic> run_;
  std::optional<Diagnostic> second_;
  LineNumber run_last_ = 0;
  std::uint64_t run_count_ = 0;
  bool run_same_text_ = true;
  LineNumber last_faulty_line_ = 0;
  std::uint64_t faulty_lines_ = 0;
  std::uint64_t warnings_ = 0;
  bool collapsed_ = false;
};

// An address or a byte value as scripts write it: upper-case digits, filled
// with zeros to the width.
std::string hex(std::uint64_t value, int digits);

}  // namespace hexpoke::hxp

#endif  // HEXPOKE_HXP_FINDINGS_H_
