#include "hxp/gather.h"

#include <algorithm>
#include <array>

#include "hxp/hex_digits.h"
#include "hxp/line_faults.h"
#include "platform/native_paths.h"
#include "script/line.h"

namespace hexpoke::hxp {
namespace {

using Status = ScriptReader::Status;

bool is_comment(const Finding& finding) { return !finding.command.empty() && finding.command.front() == '#'; }

// Whether the field is the keyword, in any case.
bool is_keyword(std::string_view field, std::string_view keyword) {
  return field.size() == keyword.size() && std::equal(field.begin(), field.end(), keyword.begin(), [](char a, char b) {
           return (a >= 'a' && a <= 'z' ? a - 'a' + 'A' : a) == b;
         });
}

}  // namespace

Gatherer::Gatherer(const GatherSettings& settings, TargetTable& targets, ChangeLog& changes, DiagnosticSpool& told)
    : settings_(settings), targets_(targets), changes_(changes), told_(told) {
  context_.script_dir = settings.script_dir;
  context_.target_dir = settings.script_dir;
  if (settings.names_written_in != settings.encoding) context_.names = ScriptNames::in_utf8;
  targets_.set_encoding(settings.encoding);
  files_.set_name_encoding(settings.encoding);
  if (!settings.outside_allowed) resolve_root();
}

// Where the script's folder and its targets lie is compared in UTF-8, which
// holds every full path: the folder that holds a script may have a name that
// the program's encoding cannot hold (on Windows, characters that the ANSI
// code page lacks), even where the script's own names fit it.
void Gatherer::resolve_root() {
  std::string folder = settings_.script_dir.empty() ? "\\" : settings_.script_dir;
  // A folder that is no valid text in its encoding has no UTF-8 form, and
  // taken as it stands it resolves to nothing.
  std::optional<std::string> in_utf8 =
      platform::path_in(platform::NameEncoding::utf8, platform::Name{folder, settings_.encoding});
  platform::Result<std::string> root = platform::resolved_path(in_utf8.value_or(folder), platform::NameEncoding::utf8);
  if (root)
    root_ = *root;
  else
    root_error_ = root.error();
}

platform::SystemError Gatherer::run(ScriptReader& script, Progress& progress) {
  for (LineNumber number = 1;; ++number, progress.add(1)) {
    std::string_view line;
    Status status = script.next(line);
    if (status == Status::end) break;
    if (status == Status::failed) return platform::io_error();
    lines_ = number;
    end_.take(status == Status::line ? line : std::string_view(), number, status == Status::line);
    if (script.joined_at_carriage_return() &&
        (!told_joined_ || settings_.joined_lines == GatherSettings::JoinedLines::tell_each)) {
      // Old Mac line ends: read as one line, most often a comment, the
      // script would change nothing and still end as if it were whole.
      told_joined_ = true;
      Finding finding;
      finding.line = number;
      tell(finding, kJoinedLines,
           "a carriage return alone ends a line here (old Mac line ends), which hexpoke does not take for a line "
           "end: it reads the lines around it as one; save the script with CR LF or LF line ends");
    }
    if (status == Status::too_long) {
      Finding finding;
      finding.line = number;
      finding.code = ERR_SYNTAX;
      tell(finding, ERR_SYNTAX, describe(finding));
      continue;
    }
    if (number == 1 && (line.starts_with("\xFF\xFE") || line.starts_with("\xFE\xFF") ||
                        (line.size() >= 2 && (line[0] == '\0' || line[1] == '\0'))))
      utf16_ = true;
    take_line(line, number);
    if (error_) return error_;
    if (current_target_) {
      LineNumber taken = take_plain_lines(script, number);
      number += taken;
      progress.add(taken);
      if (error_) return error_;
    }
  }
  if (!error_) error_ = changes_.error();
  if (!error_) error_ = told_.error();
  return error_;
}

namespace {

// Reads one to max_digits hexadecimal digits and the blank after them, or the
// end of the line; false for anything else.
bool plain_number(const char*& at, const char* end, int max_digits, std::uint32_t& value) {
  value = 0;
  int digits = 0;
  for (; at != end && *at != ' '; ++at, ++digits) {
    std::int8_t digit = kHexValue[static_cast<unsigned char>(*at)];
    if (digit < 0 || digits == max_digits) return false;
    value = value << 4 | static_cast<std::uint32_t>(digit);
  }
  if (digits == 0) return false;
  if (at != end) ++at;  // the blank
  return true;
}

}  // namespace

// A change line in the form hxp diff and undo write it, "CHANGE aaaaaaaa oo
// nn", "CHANGE aaaaaaaa nn" or "aaaaaaaa [oo] nn" (single blanks, at most
// eight and two digits), on the target of the change line before it, read
// without the general interpreter; most lines of a large script are such.
// It means exactly what process_line makes of it: an address inside the
// file (for CHANGE), an old value compared later while check_old is on.
// Anything else, an address past the end of the file included, goes the
// general way, which tells what is wrong.
bool Gatherer::take_plain_change(std::string_view line, LineNumber number) {
  if (!current_target_ || number > kMaxChangeLine) return false;
  const char* at = line.data();
  const char* end = at + line.size();
  bool keyword = line.starts_with("CHANGE ");
  if (keyword) at += 7;
  std::uint32_t numbers[3];
  int count = 0;
  if (keyword && end - at == 14 && at[8] == ' ' && at[11] == ' ') {
    // "CHANGE aaaaaaaa oo nn", as hxp writes it: the digits at their places.
    std::int32_t check = 0;
    auto digits = [&](int from, int size) {
      std::uint32_t value = 0;
      for (int i = from; i < from + size; ++i) {
        std::int8_t digit = kHexValue[static_cast<unsigned char>(at[i])];
        check |= digit;
        value = value << 4 | static_cast<std::uint8_t>(digit);
      }
      return value;
    };
    numbers[0] = eight_hex_digits(at, check);
    numbers[1] = digits(9, 2);
    numbers[2] = digits(12, 2);
    if (check < 0) return false;
    count = 3;
  } else {
    while (at != end) {
      if (count == 3 || !plain_number(at, end, count == 0 ? 8 : 2, numbers[count])) return false;
      ++count;
    }
    if (count < 2 || line.back() == ' ') return false;
  }
  Target& target = targets_[*current_target_];
  if (keyword && numbers[0] >= target.size) return false;
  bool has_old = count == 3;
  target.last_address = numbers[0];
  target.last_value = static_cast<std::uint8_t>(numbers[count - 1]);
  if (!settings_.keep_changes) return true;
  error_ = changes_.add(Change(*current_target_, numbers[0], number, has_old && context_.check_old,
                               static_cast<std::uint8_t>(has_old ? numbers[1] : 0),
                               static_cast<std::uint8_t>(numbers[count - 1])));
  return true;
}

// A large script is most often one long run of such lines, which the
// general way reads at several times the cost: each line is taken here if
// it is exactly in that form, and means what take_plain_change makes of it;
// the first that is not (or that take_plain_change would send the general
// way) is left to the reader.
LineNumber Gatherer::take_plain_lines(ScriptReader& script, LineNumber number) {
  constexpr std::string_view kKeyword = "CHANGE ";
  std::string_view ahead = script.read_ahead();
  const char* start = ahead.data();
  const char* at = start;
  const char* end = start + ahead.size();
  std::uint32_t index = *current_target_;
  Target& target = targets_[index];
  bool keep = settings_.keep_changes, check_old = context_.check_old;
  LineNumber line = number;
  // "CHANGE aaaaaaaa oo nn" and its line end, LF or CR LF.
  while (end - at >= 22 && line < kMaxChangeLine) {
    if (std::string_view(at, kKeyword.size()) != kKeyword || at[15] != ' ' || at[18] != ' ') break;
    std::size_t length = at[21] == '\n' ? 22 : at[21] == '\r' && end - at >= 23 && at[22] == '\n' ? 23 : 0;
    if (length == 0) break;
    std::int32_t check = 0;
    std::uint32_t address = eight_hex_digits(at + 7, check);
    std::int8_t old_high = kHexValue[static_cast<unsigned char>(at[16])];
    std::int8_t old_low = kHexValue[static_cast<unsigned char>(at[17])];
    std::int8_t new_high = kHexValue[static_cast<unsigned char>(at[19])];
    std::int8_t new_low = kHexValue[static_cast<unsigned char>(at[20])];
    if ((check | old_high | old_low | new_high | new_low) < 0 || address >= target.size) break;
    auto old_value = static_cast<std::uint8_t>(old_high << 4 | old_low);
    auto new_value = static_cast<std::uint8_t>(new_high << 4 | new_low);
    ++line;
    end_.take_plain(line);
    target.last_address = address;
    target.last_value = new_value;
    at += length;
    if (keep && (error_ = changes_.add(Change(index, address, line, check_old, old_value, new_value)))) break;
  }
  script.skip(static_cast<std::size_t>(at - start));
  lines_ = line;
  return line - number;
}

void Gatherer::take_line(std::string_view line, LineNumber number) {
  if (take_plain_change(line, number)) return;
  current_target_.reset();
  std::uint32_t known = targets_.size();
  take_general_line(line, number);
  // However a file entered the table (a change line, an address line, a
  // fingerprint), it is judged where it lies.
  if (known != targets_.size()) check_new_targets(known, number);
}

void Gatherer::take_general_line(std::string_view line, LineNumber number) {
  Finding finding;
  finding.line = number;
  files_.set_line(number);
  process_line(core_, line, Pass::validate, finding);
  if (is_keyword(finding.command, "FILE")) end_.count_file();
  if (line.find('\0') != std::string_view::npos)
    tell(finding, kZeroByte,
         line.front() == '\0' ? "the line starts with a zero byte, so hexpoke skips it whole"
                              : "the rest of the line after its zero byte is ignored, as hexpoke ignores it",
         Severity::warning);

  if (finding.code == MSG_DONE) {
    if (finding.address && finding.new_value) return record_change(finding);
    if (is_keyword(finding.command, "PATH") || is_keyword(finding.command, "FILE")) {
      check_name_encoding(finding);
      if (is_keyword(finding.command, "PATH")) take_path_from_base();
      return;
    }
    if (is_comment(finding)) take_fingerprint(finding);
    return;
  }
  // The old value was taken as matching for the moment, and a later step of
  // the line failed: the comparison, which would have failed first, is made
  // now.
  if (finding.compared_later) {
    std::optional<std::uint8_t> byte = files_.byte_at(finding.target.view(), *finding.address);
    if (!byte || *byte != finding.expected) {
      finding.code = ERR_OLD_VALUE_MISMATCH;
      finding.found = byte;
    }
  }
  const Lookup* lookup = finding.code == ERR_FILE_NOT_FOUND && !finding.target.view().empty() ? &files_.last() : nullptr;
  std::uint16_t reason = static_cast<std::uint16_t>(finding.code);
  if (lookup && !lookup->not_a_file && lookup->error && lookup->error.kind() != platform::ErrorKind::not_found)
    reason = lookup->error.kind() == platform::ErrorKind::in_use ? kInUse : kUnreadable;
  tell(finding, reason, describe(finding, lookup, settings_.encoding));
}

void Gatherer::take_path_from_base() {
  if (settings_.base_dir.empty()) return;
  const platform::PathRules& rules = platform::path_rules(settings_.encoding);
  // An empty PATH names the root, as an absolute one does.
  std::string& directory = context_.target_dir;
  if (!directory.empty() && !rules.is_absolute(directory)) directory = rules.join_path(settings_.base_dir, directory);
}

void Gatherer::check_name_encoding(const Finding& finding) {
  // Editors that save UTF-8 without the mark are common; the names would
  // then be read in the code page and name other files, or none. The value
  // is shown both ways, in the encoding of the messages (that of the target
  // paths). Once for each value, however many lines repeat it.
  std::string value(value_after_equals(finding.text).value_or(""));
  if (settings_.names_written_in != platform::NameEncoding::ansi || !platform::likely_utf8_value(value)) return;
  if (!warned_utf8_.insert(value).second) return;
  bool utf8_messages = settings_.encoding == platform::NameEncoding::utf8;
  std::string as_read = utf8_messages ? platform::value_in_utf8(value) : value;
  std::string as_utf8 =
      utf8_messages ? value : platform::shown_in_program_encoding(platform::NameEncoding::utf8, value);
  tell(finding, kUtf8WithoutMark,
       "'" + as_read + "' is read in " + platform::program_encoding_name() + ", but reads as '" + as_utf8 +
           "' in UTF-8: the script has no UTF-8 byte-order mark; if it was saved as UTF-8, save it as UTF-8 with BOM",
       Severity::warning);
}

void Gatherer::record_change(const Finding& finding) {
  const Lookup& lookup = files_.last();
  if (!lookup.target || finding.line > kMaxChangeLine) return;
  Target& target = targets_[*lookup.target];
  if (target.first_line == 0) target.first_line = finding.line;
  current_target_ = lookup.target;
  target.last_address = *finding.address;
  target.last_value = *finding.new_value;
  if (!settings_.keep_changes) return;
  bool compares = finding.compared_later || finding.found.has_value();
  error_ = changes_.add(Change(*lookup.target, *finding.address, finding.line, compares,
                               finding.expected.value_or(0), *finding.new_value));
}

void Gatherer::take_fingerprint(const Finding& finding) {
  if (!is_fingerprint_comment(finding.text)) return;
  std::optional<FingerprintPair> pair = parse_fingerprint_comment(finding.text);
  if (!pair) return tell(finding, kBadFingerprint, "a fingerprint comment that hxp cannot read");
  TargetPath path;
  if (context_.target_name.empty() || !path.compose(context_.target_dir, context_.target_name))
    return tell(finding, kBadFingerprint, "a fingerprint, but no FILE line before it names its file");
  const Lookup& lookup = targets_.find(path.view(), context_, finding.line);
  if (!lookup.target) return;  // the lines of that file are told as not found
  fingerprint_lines_.push_back({finding.line, *lookup.target, *pair});
  Target& target = targets_[*lookup.target];
  if (target.fingerprint && (target.fingerprint->original != pair->original ||
                             target.fingerprint->modified != pair->modified)) {
    Finding about = finding;
    about.target.assign(path.view());
    return tell(about, kBadFingerprint,
                "a second fingerprint of this file, unlike the one on line " + std::to_string(target.fingerprint_line));
  }
  if (!target.fingerprint) {
    target.fingerprint = pair;
    target.fingerprint_line = finding.line;
  }
}

// Where a target lies is asked of its open file, the one that is checked
// and written, not of its path: a link that is swapped meanwhile changes
// nothing. A place that cannot be told is refused with its reason.
void Gatherer::check_new_targets(std::uint32_t known, LineNumber line) {
  if (settings_.outside_allowed) return;
  for (std::uint32_t index = known; index < targets_.size(); ++index) {
    const Target& target = targets_[index];
    Diagnostic diagnostic;
    diagnostic.line = line;
    diagnostic.reason = kOutside;
    diagnostic.target = platform::native_path(target.path);
    platform::Result<std::string> resolved =
        targets_.file(index).full_path(target.path, platform::NameEncoding::utf8);
    if (!root_) {
      diagnostic.text = "the script's own folder cannot be resolved (" + root_error_.text() +
                        "), so whether this file lies within it cannot be told; hxp changes it only with --outside";
    } else if (!resolved) {
      diagnostic.text = "where it lies cannot be told (" + resolved.error().text() +
                        "); hxp changes such a file only with --outside";
    } else if (platform::path_rules(platform::NameEncoding::utf8).lies_within(*root_, *resolved)) {
      continue;
    } else {
      diagnostic.text = "lies outside the folder of the script (it is " + shown_in_messages(*resolved) +
                        "); hxp changes such a file only with --outside";
    }
    told_.add(diagnostic);
  }
}

std::string Gatherer::shown_in_messages(const std::string& utf8_path) const {
  if (settings_.encoding == platform::NameEncoding::utf8) return utf8_path;
  return platform::shown_in_program_encoding(platform::NameEncoding::utf8, utf8_path);
}

void Gatherer::tell(const Finding& finding, std::uint16_t reason, std::string text, Severity severity) {
  Diagnostic diagnostic;
  diagnostic.line = finding.line;
  diagnostic.severity = severity;
  diagnostic.reason = reason;
  if (!finding.target.view().empty()) diagnostic.target = platform::native_path(finding.target.view());
  diagnostic.text = std::move(text);
  told_.add(diagnostic);
}

}  // namespace hexpoke::hxp
