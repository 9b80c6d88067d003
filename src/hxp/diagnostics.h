// hxp's messages to the person or program that runs it: English, one line
// each, on standard error. Data goes to standard output, never here.
#ifndef HEXPOKE_HXP_DIAGNOSTICS_H_
#define HEXPOKE_HXP_DIAGNOSTICS_H_

#include <string>
#include <string_view>
#include <vector>

#include "hxp/progress.h"
#include "hxp/record.h"
#include "platform/names.h"

namespace hexpoke::hxp {

// The exit statuses that hxp's commands share: each tells a caller what to
// do next (hxp(1), EXIT STATUS).
enum ExitStatus : int {
  kSuccess = 0,
  kRefused = 1,         // the input cannot be done: faulty lines, files that do not fit; never retry as it is
  kTrouble = 2,         // a usage error, or something could not be read or written
  kPartlyApplied = 3,   // apply: a write failed after others had been made; every file was put back
  kRecoverFirst = 4,    // an apply of the script was cut short, and its journal waits: run hxp recover
  kAlreadyApplied = 5,  // check: every file is the modified version already; nothing to do
  kIncomplete = 6,      // the script is not whole (cut short in transfer, or edited): get it again
  kBusy = 75,           // another run or program holds a file now: try again later (EX_TEMPFAIL)
};

class Diagnostics {
 public:
  virtual ~Diagnostics() = default;
  // One message, without its line break.
  virtual void line(std::string_view text) = 0;

  // "hxp: text", for messages that belong to no script line.
  void error(std::string_view text);
  void warning(std::string_view text);

  // The encoding of the names in the messages from here on: that of the
  // script read or made, so that a message is shown in the encoding of the
  // stream it goes to (platform::write_text). The program's own until set.
  void set_name_encoding(platform::NameEncoding encoding) { name_encoding_ = encoding; }
  platform::NameEncoding name_encoding() const { return name_encoding_; }

  // The progress of long work, shown beside the messages (hxp/progress.h).
  // It shows nothing until it is given a terminal.
  Progress& progress() { return progress_; }

  // What the command found and did, for --json (hxp/record.h).
  Record& record() { return record_; }

 private:
  Progress progress_;
  Record record_;
  platform::NameEncoding name_encoding_ = platform::NameEncoding::ansi;
};

// Standard error. A message first clears the progress line, if one is drawn,
// so that it starts at the beginning of a line of its own.
class StandardError : public Diagnostics {
 public:
  void line(std::string_view text) override;
};

// The messages kept in memory, for the tests.
class CollectedDiagnostics : public Diagnostics {
 public:
  void line(std::string_view text) override { lines.emplace_back(text); }
  std::vector<std::string> lines;
};

}  // namespace hexpoke::hxp

#endif  // HEXPOKE_HXP_DIAGNOSTICS_H_
