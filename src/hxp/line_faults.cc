/*
 * Builds the wording of a script diagnostic from a Finding. describe switches on the finding's
 * code and hands most codes to a helper, which picks among several messages by the optional fields
 * the finding carries. Only the file-not-found case looks at the Lookup and the name encoding. A
 * code with no case is given as its number.
 */
#include "hxp/line_faults.h"

#include <algorithm>

#include "hxp/findings.h"
#include "hxp/targets.h"
#include "patch/hex.h"
#include "platform/native_paths.h"

namespace hexpoke::hxp {
namespace {

std::string quoted(const Field& field) {
  std::string text(1, '\'');
  text += field.value_or("");
  text += '\'';
  return text;
}

std::string byte_place(const Finding& finding) { return "the byte at " + hex(finding.address.value_or(0), 8); }

// A field of hexadecimal digits with more significant digits than an
// address holds: most likely an address with one digit too many.
bool too_long_address(const Field& field) {
  // An absent field is not an address. Leading zeros are stripped first, so 000000001 counts as
  // one digit and passes, while 123456789 has nine and is flagged; an all-zero field strips to
  // nothing and is not flagged.
  if (!field) return false;
  std::string_view digits = *field;
  digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size()));
  return digits.size() > 8 && std::all_of(digits.begin(), digits.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
         });
}

std::string file_not_found(const Finding& finding, const Lookup* lookup, platform::NameEncoding encoding) {
  std::string_view target = finding.target.view();
  // The checks go from the cheapest clue to the lookup. An empty target is read as a path too long
  // to build, and a path ending in a separator as one with no file name yet. The lookup is
  // consulted only when there is one, and not_a_file wins over the error kind.
  if (target.empty()) return "the target path would be longer than 511 characters";
  if (platform::path_rules(encoding).ends_in_separator(target)) return "no file named: a FILE line must come first";
  if (!lookup) return "no such file, or not a file that can be read";
  if (lookup->not_a_file) return "not a file: it has no bytes to change (a directory, a pipe or a socket)";
  switch (lookup->error.kind()) {
    case platform::ErrorKind::not_found:
      return "no such file";
    case platform::ErrorKind::in_use:
      return "cannot be read: in use by another program (" + lookup->error.text() + ")";
    default:
      return "cannot be read: " + lookup->error.text();
  }
}

std::string address_past_end(const Finding& finding) {
  std::string text = "address " + hex(finding.address.value_or(0), 8) + " lies past the end of the file";
  if (finding.size) text += ", whose size is " + counted(*finding.size, "byte");
  return text;
}

std::string mismatch(const Finding& finding) {
  std::string text = byte_place(finding) + " is ";
  // When no byte was found, the address lies past the end, and the message says so in place of a
  // value.
  text += finding.found ? hex(*finding.found, 2) : "past the end of the file";
  text += ", not the expected " + hex(finding.expected.value_or(0), 2);
  return text;
}

bool is_change_command(std::string_view command) {
  if (command.size() != 6) return false;
  // Clearing bit 5 folds lowercase ASCII letters to uppercase, so change and Change match as well
  // as CHANGE.
  for (std::size_t i = 0; i < 6; ++i)
    if ((command[i] & ~0x20) != "CHANGE"[i]) return false;
  return true;
}

// Whether a field after the first starts with '#': a comment written after a
// command, which the script language reads as more fields.
bool has_trailing_comment(std::string_view text) {
  for (std::size_t at = text.find('#'); at != std::string_view::npos; at = text.find('#', at + 1))
    if (at > 0 && std::string_view(" \t,=:").find(text[at - 1]) != std::string_view::npos) return true;
  return false;
}

std::string wrong_field_count(const Finding& finding) {
  std::string text = is_change_command(finding.command)
                         ? "CHANGE takes an address, an optional old value and a new value"
                         : "an address line takes an optional old value and a new value after the address";
  text += "; this line has " + std::to_string(finding.fields) + " fields";
  if (has_trailing_comment(finding.text)) text += ": a '#' after a command starts no comment; put it on a line of its own";
  return text;
}

std::string syntax_error(const Finding& finding) {
  // A named field means a key written without '='; with no field, the only other syntax fault told
  // here is a line over 511 characters.
  if (finding.field) return std::string(*finding.field) + " needs '=' before its value";
  return "the line is longer than 511 characters";
}

std::string unknown_command(const Finding& finding) {
  if (!finding.field) return "no command, only separators";
  // The too-long check comes before the generic message, so an address with a ninth digit is
  // explained rather than called an unknown command; bad_address does the same.
  if (too_long_address(finding.field)) return "address " + quoted(finding.field) + " is too long: at most 8 hexadecimal digits";
  return "unknown command " + quoted(finding.field);
}

std::string bad_address(const Finding& finding) {
  if (!finding.field) return "the address is missing";
  if (too_long_address(finding.field)) return "address " + quoted(finding.field) + " is too long: at most 8 hexadecimal digits";
  return "invalid address " + quoted(finding.field);
}

}  // namespace

std::string describe(const Finding& finding, const Lookup* lookup, platform::NameEncoding encoding) {
  switch (finding.code) {
    case ERR_FILE_NOT_FOUND:
      return file_not_found(finding, lookup, encoding);
    case ERR_BAD_ADDRESS:
      return bad_address(finding);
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
      return unknown_command(finding);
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

}  // namespace hexpoke::hxp
