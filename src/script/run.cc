#include "script/run.h"

#include <map>
#include <vector>

#include "patch/core.h"
#include "patch/fingerprint.h"
#include "patch/target.h"
#include "platform/native_paths.h"
#include "script/line.h"
#include "script/script_reader.h"

namespace hexpoke {

using Status = ScriptReader::Status;

namespace {

// A fingerprint line (hxp diff writes one after each FILE line) names the
// original that its file must be. Changes made to another file (another
// size or content, or the modified version already) would leave a mix of
// two versions: the line is faulty, as a stated old value that differs is.
// A target that is not there is left to the change lines, which tell it as
// before; a comment that does not read as a fingerprint stays a comment.
// The modified version it names is what the script's lines must make of it
// (ScriptRun::judge_results): the pair comes back for that.
std::optional<FingerprintPair> check_fingerprint(Core& core, Finding& finding) {
  if (finding.command.empty() || finding.command.front() != '#' || !is_fingerprint_comment(finding.text)) return {};
  std::optional<FingerprintPair> pair = parse_fingerprint_comment(finding.text);
  if (!pair || !finding.target.compose(core.context.target_dir, core.context.target_name)) return {};
  std::string_view path = finding.target.view();
  if (target_exists(core.files, path) != MSG_DONE) return {};
  std::optional<Fingerprint> now = core.files.fingerprint(path);
  if (!now || *now != pair->original) {
    finding.code = ERR_OLD_VALUE_MISMATCH;
    return {};
  }
  return pair;
}

// The files as the apply pass would leave them, without writing them: a
// file is read whole from the real ones at its first write and changed in
// memory. Files are known by their paths, which is enough for a reference
// whose scripts name every file one way.
class TrialFiles : public TargetFiles {
 public:
  explicit TrialFiles(TargetFiles& real) : real_(real) { set_name_encoding(real.name_encoding()); }

  bool exists(std::string_view path) override { return copies_.contains(std::string(path)) || real_.exists(path); }
  std::optional<std::uint64_t> size(std::string_view path) override {
    if (const std::vector<std::uint8_t>* copy = find(path)) return copy->size();
    return real_.size(path);
  }
  std::optional<std::uint8_t> byte_at(std::string_view path, std::uint64_t offset) override {
    const std::vector<std::uint8_t>* copy = find(path);
    if (!copy) return real_.byte_at(path, offset);
    if (offset >= copy->size()) return std::nullopt;
    return (*copy)[static_cast<std::size_t>(offset)];
  }
  WriteResult write(std::string_view path, std::uint64_t offset, std::uint8_t value) override {
    std::vector<std::uint8_t>* copy = find(path);
    if (!copy) {
      std::optional<std::uint64_t> length = real_.size(path);
      if (!length) return WriteResult::cannot_open;
      std::vector<std::uint8_t> bytes;
      for (std::uint64_t at = 0; at < *length; ++at) {
        std::optional<std::uint8_t> byte = real_.byte_at(path, at);
        if (!byte) return WriteResult::cannot_write;
        bytes.push_back(*byte);
      }
      copy = &copies_.emplace(std::string(path), std::move(bytes)).first->second;
    }
    if (offset >= copy->size()) copy->resize(static_cast<std::size_t>(offset) + 1, 0);
    (*copy)[static_cast<std::size_t>(offset)] = value;
    return WriteResult::written;
  }

 private:
  std::vector<std::uint8_t>* find(std::string_view path) {
    auto it = copies_.find(std::string(path));
    return it == copies_.end() ? nullptr : &it->second;
  }

  TargetFiles& real_;
  std::map<std::string, std::vector<std::uint8_t>> copies_;
};

// Hears nothing: the trial's writes are no one's to see.
class DeafReporter : public Reporter {
 public:
  void line_done(const Finding&, Pass) override {}
  void write_failed(const Finding&) override {}
  void script_trouble(ScriptTrouble) override {}
  void rejected(std::uint64_t) override {}
  void applied(std::uint64_t) override {}
};

}  // namespace

// Reads the script to its end and hands every line to process_line and then
// to the reporter. Returns the number of lines that failed, or nothing when
// the script could not be read to its end. Both counts are 64-bit: no script
// overflows them.
// Reads the script to its end and hands every line to process_line. The
// apply pass tells each line to the reporter at once; the validate pass keeps
// its findings, to be told once the fingerprints are judged. Returns the
// number of lines that failed, or nothing when the script could not be read
// to its end. Both counts are 64-bit: no script overflows them.
std::optional<std::uint64_t> ScriptRun::run_pass(ScriptReader& script, TargetFiles& files, Pass pass,
                                                 Reporter& reporter) {
  Core core{context_, files, reporter};
  files.set_name_encoding(encoding_);
  std::uint64_t failures = 0;
  for (LineNumber line_number = 1;; ++line_number) {
    std::string_view line;
    Finding finding;
    finding.line = line_number;
    std::optional<FingerprintPair> original;
    switch (script.next(line)) {
      case Status::end:
        return failures;
      case Status::failed:
        return std::nullopt;
      case Status::too_long:
        // Not silently the end: the lines after it would be lost.
        finding.code = ERR_SYNTAX;
        break;
      case Status::line:
        // A trial applies only the lines that passed the validate pass: a
        // faulty line is never written, whatever the bytes are by then.
        process_line(core, line, trying_ && validated_[line_number - 1].code != MSG_DONE ? Pass::validate : pass,
                     finding);
        // A carriage return that more of the line follows was meant as a
        // line end: the lines it runs together are not what was written.
        if (script.joined_at_carriage_return()) finding.code = ERR_SYNTAX;
        if (pass == Pass::validate && finding.code == MSG_DONE) original = check_fingerprint(core, finding);
        break;
    }
    if (finding.code != MSG_DONE) ++failures;
    if (pass == Pass::apply) {
      reporter.line_done(finding, pass);
      continue;
    }
    if (original)
      result_checks_.push_back({validated_.size(), std::string(finding.target.view()), original->modified});
    // What the finding shows of the line goes with the line.
    finding.text = finding.command = {};
    finding.field.reset();
    validated_.push_back(finding);
  }
}

std::optional<std::uint64_t> ScriptRun::judge_results(TargetFiles& files) {
  if (result_checks_.empty()) return 0;
  TrialFiles trial(files);
  DeafReporter deaf;
  PatchContext begun = context_;
  trying_ = true;
  std::optional<std::uint64_t> failures = apply_pass(trial, deaf);
  trying_ = false;
  context_ = begun;
  if (!failures) return std::nullopt;
  std::uint64_t marked = 0;
  for (const ResultCheck& check : result_checks_) {
    std::optional<Fingerprint> made = trial.fingerprint(check.path);
    if (made && *made == check.modified) continue;
    validated_[check.finding].code = ERR_OLD_VALUE_MISMATCH;
    ++marked;
  }
  return marked;
}

bool ScriptRun::open() {
  opened_.emplace(path_);
  std::optional<std::string> script_dir, target_dir;
  if (opened_->is_open()) {
    encoding_ = opened_->encoding();
    script_dir = platform::path_in(encoding_, context_.script_dir);
    target_dir = platform::path_in(encoding_, context_.target_dir);
  }
  if (!script_dir || !target_dir) {
    opened_.reset();
    reporter_.script_trouble(ScriptTrouble::unreadable);
    return false;
  }
  // The script's names are joined to these: they must be in the same
  // encoding.
  context_.script_dir = std::move(*script_dir);
  context_.target_dir = std::move(*target_dir);
  script_dir_ = context_.script_dir;
  identity_ = opened_->identity();
  return true;
}

std::optional<std::uint64_t> ScriptRun::validate(TargetFiles& files) {
  std::optional<std::uint64_t> errors;
  if (opened_) errors = run_pass(*opened_, files, Pass::validate, reporter_);
  opened_.reset();  // the script is open only while a pass reads it
  std::optional<std::uint64_t> marked = errors ? judge_results(files) : std::nullopt;
  if (!errors || !marked) {
    reporter_.script_trouble(ScriptTrouble::unreadable);
    return std::nullopt;
  }
  for (const Finding& finding : validated_) reporter_.line_done(finding, Pass::validate);
  return *errors + *marked;
}

std::optional<std::uint64_t> ScriptRun::apply(TargetFiles& files) { return apply_pass(files, reporter_); }

std::optional<std::uint64_t> ScriptRun::apply_pass(TargetFiles& files, Reporter& reporter) {
  // Every pass starts from the context with which the run began.
  context_.target_dir = script_dir_;
  context_.target_name.clear();
  context_.check_old = true;
  ScriptReader script(path_);
  // Only the script that was validated is applied. One that has been
  // replaced or rewritten since (an editor saving it at that moment) counts
  // as one that cannot be opened again.
  reopened_ = script.is_open() && script.identity() == identity_;
  if (!reopened_) {
    reporter.script_trouble(ScriptTrouble::changed);
    return std::nullopt;
  }
  std::optional<std::uint64_t> failures = run_pass(script, files, Pass::apply, reporter);
  if (!failures) reporter.script_trouble(ScriptTrouble::unreadable_in_apply);
  return failures;
}

RunEnd run_script(PatchContext& context, TargetFiles& files, Reporter& reporter, std::string_view path) {
  ScriptRun run(context, reporter, path);
  if (!run.open()) return RunEnd::not_read;
  std::optional<std::uint64_t> errors = run.validate(files);
  if (!errors) return RunEnd::not_read;
  if (*errors != 0) {
    reporter.rejected(*errors);
    return RunEnd::ran;
  }
  std::optional<std::uint64_t> failures = run.apply(files);
  if (!failures) return run.reopened() ? RunEnd::not_read : RunEnd::not_read_again;
  reporter.applied(*failures);
  return RunEnd::ran;
}

}  // namespace hexpoke
