// The two-pass run of a patch script (mode 1) a line at a time: every line is
// validated, and only a script without a faulty line is read again and
// applied. hexpoke runs its scripts through hxp's transaction
// (hxp/apply/hexpoke_run.h), which reads the script once and writes each
// page of a target once; this run is the reference it is compared with, line
// by line and byte by byte.
#ifndef HEXPOKE_SCRIPT_RUN_H_
#define HEXPOKE_SCRIPT_RUN_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <vector>

#include "patch/context.h"
#include "patch/fingerprint.h"
#include "report/reporter.h"
#include "patch/target_files.h"
#include "platform/file.h"
#include "script/script_reader.h"

namespace hexpoke {

// The passes of one run over one script, for a caller that puts them
// together: validate, then apply (run_script below).
class ScriptRun {
 public:
  // The context must hold the values with which the run begins (script_dir
  // and target_dir set, target_name empty, check_old on).
  ScriptRun(PatchContext& context, Reporter& reporter, std::string_view path)
      : context_(context), reporter_(reporter), path_(path) {}

  // Opens the script for the validate pass and learns its identity and the
  // encoding of its names. For a script with UTF-8 names the context's
  // directories, which come from the command line, are re-expressed in
  // UTF-8, and every pass opens its targets as UTF-8 names. False, after
  // reporting it, when it cannot be opened.
  bool open();
  // The validate pass over the files: the number of faulty lines, each
  // reported, or nothing (reported) when the script could not be read.
  std::optional<std::uint64_t> validate(TargetFiles& files);
  // An apply pass over the files: the context is reset to the values the run
  // began with and the script is opened again, and must still be the one that
  // was validated. The number of lines that failed, or nothing (reported)
  // when the script was not the same or could not be read.
  std::optional<std::uint64_t> apply(TargetFiles& files);
  // Whether apply() opened the script again as the one that was validated.
  bool reopened() const { return reopened_; }

 private:
  // A fingerprint line whose file is the original it names: whether the
  // script's lines make the modified version it names is known only once
  // they are tried.
  struct ResultCheck {
    std::size_t finding = 0;  // its place among the validate pass's findings
    std::string path;
    Fingerprint modified;
  };

  std::optional<std::uint64_t> run_pass(ScriptReader& script, TargetFiles& files, Pass pass, Reporter& reporter);
  // Applies the script to a copy in memory of the files it changes, and
  // marks every fingerprint line whose file it would not make the modified
  // version; the number of lines marked, or nothing when the script could
  // not be read again.
  std::optional<std::uint64_t> judge_results(TargetFiles& files);
  std::optional<std::uint64_t> apply_pass(TargetFiles& files, Reporter& reporter);

  std::vector<Finding> validated_;  // the validate pass's findings, told once it has judged them all
  std::vector<ResultCheck> result_checks_;
  bool trying_ = false;  // the apply pass is judge_results()'s trial

  PatchContext& context_;
  Reporter& reporter_;
  std::string path_;
  std::string script_dir_;
  platform::FileIdentity identity_;
  platform::NameEncoding encoding_ = platform::NameEncoding::ansi;
  std::optional<ScriptReader> opened_;  // from open() to the end of the validate pass
  bool reopened_ = false;
};

// How a run of hexpoke ended, as far as its caller acts on it.
enum class RunEnd {
  ran,             // validated, and applied or rejected
  not_read,        // the script could not be opened or read
  not_read_again,  // it could not be opened again as the script that was validated
};

// The reference run: validates the whole script, reporting every faulty
// line, and applies it only when no line failed.
RunEnd run_script(PatchContext& context, TargetFiles& files, Reporter& reporter, std::string_view path);

}  // namespace hexpoke

#endif  // HEXPOKE_SCRIPT_RUN_H_
