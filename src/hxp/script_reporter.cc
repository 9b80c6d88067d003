/*
 * Turns each Finding that a pass hands over into one diagnostic line, "SCRIPT:LINE: TARGET: text",
 * with describe() supplying the text, and keeps what the passes leave behind. In the validate pass
 * it counts faulty lines and records every change in the change log; in the apply pass it notes
 * which lines were applied and which failed. report_conflicts() turns the rehearsal's conflicts
 * into the same kind of Finding and reuses describe() for the ones that fail. script_trouble() and
 * why_unreadable() speak of the script as a whole, and line_ranges() shortens line lists for
 * summaries.
 */
#include "hxp/script_reporter.h"

#include <cstdio>
#include <string_view>

#include "platform/native_paths.h"
#include "platform/file.h"
#include "platform/tree.h"

namespace hexpoke::hxp {
namespace {

// An address or a byte value as the script writes it: upper-case digits,
// zero-filled to the width.
std::string hex(std::uint64_t value, int digits) {
  char text[24];
  // "%0*llX" pads to the width given, so hex(0x1A, 8) gives "0000001A"; a 64-bit value needs at
  // most 16 digits, which the buffer holds.
  int length = std::snprintf(text, sizeof text, "%0*llX", digits, static_cast<unsigned long long>(value));
  return std::string(text, static_cast<std::size_t>(length));
}

std::string quoted(const Field& field) {
  std::string text(1, '\'');
  // An absent field is shown as two quotes with nothing between them.
  text += field.value_or("");
  text += '\'';
  return text;
}

// An absent address is shown as 00000000.
std::string byte_place(const Finding& finding) { return "the byte at " + hex(finding.address.value_or(0), 8); }

std::string file_not_found(const Finding& finding) {
  std::string_view target = finding.target.view();
  // An empty target is taken to mean that the path could not be built because it was too long.
  if (target.empty()) return "the target path would be longer than 511 characters";
  // A target that ends in a separator holds only the folder, so no FILE line named a file before
  // this line.
  if (platform::path_rules().ends_in_separator(target)) return "no file named: a FILE line must come first";
  return "no such file, or not a file that can be read";
}

std::string address_past_end(const Finding& finding) {
  std::string text = "address " + hex(finding.address.value_or(0), 8) + " lies past the end of the file";
  if (finding.size) text += ", whose size is " + std::to_string(*finding.size) + " bytes";
  return text;
}

std::string mismatch(const Finding& finding) {
  std::string text = byte_place(finding) + " is ";
  // An absent found byte means the read ran past the end. For example, found 0x3C and expected
  // 0x90 at 0x10 give "the byte at 00000010 is 3C, not the expected 90".
  text += finding.found ? hex(*finding.found, 2) : "past the end of the file";
  text += ", not the expected " + hex(finding.expected.value_or(0), 2);
  return text;
}

bool is_change_command(std::string_view command) {
  if (command.size() != 6) return false;
  // Clearing bit 0x20 turns an ASCII lower-case letter into its upper-case form, so "change" and
  // "Change" both match. Only the two cases of each letter can equal "CHANGE".
  for (std::size_t i = 0; i < 6; ++i)
    if ((command[i] & ~0x20) != "CHANGE"[i]) return false;
  return true;
}

std::string wrong_field_count(const Finding& finding) {
  std::string text = is_change_command(finding.command) ? "CHANGE takes an address, an optional old value and a new value"
                            : "an address line takes an optional old value and a new value after the address";
  return text + "; this line has " + std::to_string(finding.fields) + " fields";
}

std::string syntax_error(const Finding& finding) {
  // A field that is present names the field that lacked '='; an absent field is taken to mean the
  // line was too long.
  if (finding.field) return std::string(*finding.field) + " needs '=' before its value";
  return "the line is longer than 511 characters";
}

}  // namespace

std::string describe(const Finding& finding) {
  // Where a case tests the field, an absent field means the value was missing and a present one
  // means it was invalid. Codes not listed here become "error N".
  switch (finding.code) {
    case ERR_FILE_NOT_FOUND:
      return file_not_found(finding);
    case ERR_BAD_ADDRESS:
      return finding.field ? "invalid address " + quoted(finding.field) : "the address is missing";
    case ERR_ADDRESS_OUT_OF_FILE:
      return address_past_end(finding);
    case ERR_BAD_OLD_VALUE:
      return "invalid old value " + quoted(finding.field);
    case ERR_BAD_NEW_VALUE:
      return finding.field ? "invalid new value " + quoted(finding.field) : "the new value is missing";
    case ERR_OLD_VALUE_MISMATCH:
      return mismatch(finding);
    case ERR_BAD_ARG_COUNT:
      return wrong_field_count(finding);
    case ERR_BAD_CHECK:
      return finding.field ? "CHECK takes ON or OFF, not " + quoted(finding.field) : "CHECK takes ON or OFF";
    case ERR_UNDEFINED_COMMAND:
      return finding.field ? "unknown command " + quoted(finding.field) : "no command, only separators";
    case ERR_SYNTAX:
      return syntax_error(finding);
    case ERR_CANNOT_OPEN_TARGET:
      return "the file cannot be opened for writing";
    case ERR_CANNOT_WRITE_TARGET:
      return byte_place(finding) + " could not be written";
    default:
      return "error " + std::to_string(finding.code);
  }
}

ScriptReporter::ScriptReporter(std::string script, Diagnostics& diagnostics, const PatchContext& context)
    : script_(std::move(script)), diagnostics_(diagnostics), context_(context) {}

void ScriptReporter::report(const Finding& finding, std::string_view what, bool warning) {
  std::string text = script_ + ":" + std::to_string(finding.line) + ": ";
  if (warning) text += "warning: ";
  // The target part is left out when the finding names no file; native_path shows it in the
  // platform's own form.
  if (!finding.target.view().empty()) text += platform::native_path(finding.target.view()) + ": ";
  text += what;
  diagnostics_.line(text);
}

void ScriptReporter::line_done(const Finding& finding, Pass pass) {
  bool change = finding.code == MSG_DONE && finding.new_value && finding.address;
  // A line that did not end in MSG_DONE is reported in every pass. It is counted as faulty only in
  // validate and noted as failed only in apply.
  if (finding.code != MSG_DONE) {
    if (pass == Pass::validate) ++faulty_;
    if (pass == Pass::apply) failed_.push_back(finding.line);
    return report(finding, describe(finding));
  }
  // A MSG_DONE line that lacks a new value or an address changes no byte, so it is neither logged
  // nor counted as applied.
  if (!change) return;
  if (pass == Pass::validate) log_.record(finding, context_);
  if (pass == Pass::apply) applied_.push_back(finding.line);
}

// conflict.file indexes log_.files(), so the conflicts must come from this reporter's own change
// log. A conflict that does not fail becomes a warning and is not counted.
std::uint64_t ScriptReporter::report_conflicts(const std::vector<Conflict>& conflicts) {
  std::uint64_t failures = 0;
  for (const Conflict& conflict : conflicts) {
    Finding finding;
    finding.line = conflict.line;
    finding.target.assign(log_.files()[conflict.file].path);
    finding.address = conflict.address;
    std::string earlier = "line " + std::to_string(conflict.earlier) + " changes it first";
    if (!conflict.fails) {
      report(finding, byte_place(finding) + " is changed again; " + earlier, true);
      continue;
    }
    ++failures;
    // A conflict that fails is given the mismatch code, so describe() words it like a byte that
    // differs, with the earlier line named after it.
    finding.code = ERR_OLD_VALUE_MISMATCH;
    finding.found = conflict.found;
    finding.expected = conflict.expected;
    report(finding, "when applied, " + describe(finding) + ": " + earlier);
  }
  return failures;
}

void ScriptReporter::script_trouble(ScriptTrouble trouble) {
  switch (trouble) {
    case ScriptTrouble::unreadable:
      return about_script("cannot be read: " + why_unreadable());
    case ScriptTrouble::changed:
      return about_script("changed since it was checked, or can no longer be opened; nothing was applied");
    case ScriptTrouble::unreadable_in_apply:
      return about_script("reading it failed while it was being applied");
  }
}

// Why the script cannot be read: the reason of the failed open, or what the
// path names instead of a plain file.
std::string ScriptReporter::why_unreadable() const {
  // The path is examined first, so a folder or device is named as such. If the entry is a plain
  // file and opens now, the earlier failure is put down to the file changing while it was read.
  std::string path = platform::program_path(script_);
  platform::Result<platform::DirectoryEntry> entry = platform::examine(path);
  if (!entry) return entry.error().text();
  if (entry->kind == platform::EntryKind::directory) return "it is a directory";
  if (entry->kind == platform::EntryKind::other) return "it is not a plain file";
  platform::File file(path, platform::OpenMode::read);
  return file.is_open() ? "it changed while it was read" : file.open_error().text();
}

void ScriptReporter::about_script(std::string_view text) {
  diagnostics_.error(script_ + ": " + std::string(text));
}

std::string line_ranges(const std::vector<LineNumber>& lines) {
  std::string text;
  // Expects line numbers in ascending order. Each run of consecutive numbers collapses to its
  // ends, so [2, 3, 4, 7] gives "2-4, 7" and an empty list gives "none". A duplicate breaks a run:
  // [3, 3] gives "3, 3".
  for (std::size_t i = 0; i < lines.size();) {
    std::size_t end = i;
    while (end + 1 < lines.size() && lines[end + 1] == lines[end] + 1) ++end;
    if (!text.empty()) text += ", ";
    text += std::to_string(lines[i]);
    if (end > i) {
      text += '-';
      text += std::to_string(lines[end]);
    }
    i = end + 1;
  }
  return text.empty() ? "none" : text;
}

}  // namespace hexpoke::hxp
