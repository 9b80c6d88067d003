#include "script/line.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "patch/context.h"
#include "patch/target.h"
#include "platform/native_paths.h"

namespace hexpoke {

namespace {

constexpr std::string_view kBlanks = " \t";

// Which bytes end a field: kEndsField for every field, kEndsFirstField also
// for the first. A table, because every line is cut twice in every pass.
constexpr std::uint8_t kEndsField = 1;
constexpr std::uint8_t kEndsFirstField = 2;
constexpr std::array<std::uint8_t, 256> kSeparators = [] {
  std::array<std::uint8_t, 256> table{};
  for (unsigned char c : std::string_view(" ,=\t\n")) table[c] = kEndsField | kEndsFirstField;
  table[static_cast<unsigned char>(':')] = kEndsFirstField;
  return table;
}();

std::string_view trim_blanks(std::string_view text) {
  std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// Whether a field is the keyword, in any case, as a whole field.
bool is_keyword(std::string_view field, std::string_view keyword) {
  char upper[8];
  if (field.size() != keyword.size() || field.size() > sizeof upper) return false;
  upper_copy(upper, field);
  return std::string_view(upper, field.size()) == keyword;
}

// A PATH or FILE value as the context keeps it: as it stands, or in UTF-8
// (ScriptNames).
void take_value(const PatchContext& context, std::string_view value, std::string& kept) {
  if (context.names == ScriptNames::in_utf8)
    kept = platform::value_in_utf8(value);
  else
    kept.assign(value);
}

// One line at work: the core it changes and probes through, what is found
// about it, and its fields still to be cut.
struct LineWork {
  Core& core;
  Finding& finding;
  Pass pass;
  FieldCutter fields;

  // The next field, kept as the faulty one should its step fail.
  Field next_field() { return finding.field = fields.next(); }
  MessageCode fail(MessageCode code) { return finding.code = code; }
};

MessageCode set_path(LineWork& work) {
  std::optional<std::string_view> value = value_after_equals(work.finding.text);
  if (!value) return work.fail(ERR_SYNTAX);  // without "=" the following changes would aim elsewhere
  take_value(work.core.context, *value, work.core.context.target_dir);
  work.core.context.target_name.clear();
  return MSG_DONE;
}

MessageCode set_file(LineWork& work) {
  std::optional<std::string_view> value = value_after_equals(work.finding.text);
  if (!value) return work.fail(ERR_SYNTAX);
  take_value(work.core.context, *value, work.core.context.target_name);
  return MSG_DONE;
}

MessageCode set_check(LineWork& work) {
  Field argument = work.next_field();
  if (argument && is_keyword(*argument, "ON")) {
    work.core.context.check_old = true;
  } else if (argument && is_keyword(*argument, "OFF")) {
    work.core.context.check_old = false;
  } else {
    return work.fail(ERR_BAD_CHECK);
  }
  return MSG_DONE;
}

// The steps that a CHANGE line and an address line share once the target
// exists and the address is known: the old value (parsed always, compared
// while check_old is on), the new value, and in apply mode the write.
MessageCode finish_change(LineWork& work, bool has_old_value) {
  Finding& finding = work.finding;
  std::string_view path = finding.target.view();
  if (has_old_value) {
    std::uint8_t old_value;
    if (parse_hex_byte(old_value, work.next_field()) != 0) return work.fail(ERR_BAD_OLD_VALUE);
    finding.field.reset();
    finding.expected = old_value;
    if (work.core.context.check_old &&
        verify_old_value(work.core.files, path, *finding.address, old_value, &finding.found,
                         &finding.compared_later) != MSG_DONE)
      return work.fail(ERR_OLD_VALUE_MISMATCH);
  }
  std::uint8_t new_value;
  if (parse_hex_byte(new_value, work.next_field()) != 0) return work.fail(ERR_BAD_NEW_VALUE);
  finding.field.reset();
  finding.new_value = new_value;
  if (work.pass == Pass::apply)
    return work.fail(write_byte(work.core.files, work.core.reporter, path, *finding.address, new_value, finding.line));
  return MSG_DONE;
}

// The target of a change, composed anew for every line from the latest PATH
// and FILE values. A composition too long for a path names no file.
bool compose_target(LineWork& work) {
  return work.finding.target.compose(work.core.context.target_dir, work.core.context.target_name);
}

bool target_found(LineWork& work) {
  return compose_target(work) && target_exists(work.core.files, work.finding.target.view()) == MSG_DONE;
}

// CHANGE address [old] new: the address must lie inside the file.
MessageCode change_line(LineWork& work) {
  Finding& finding = work.finding;
  if (!target_found(work)) return work.fail(ERR_FILE_NOT_FOUND);
  std::uint32_t address;
  if (parse_hex_address(address, work.next_field()) != 0) return work.fail(ERR_BAD_ADDRESS);
  finding.address = address;
  finding.field.reset();
  if (check_address(work.core.files, finding.target.view(), address, &finding.size) != MSG_DONE)
    return work.fail(ERR_ADDRESS_OUT_OF_FILE);
  if (finding.fields != 3 && finding.fields != 4) return work.fail(ERR_BAD_ARG_COUNT);
  return finish_change(work, finding.fields == 4);
}

// address [old] new: never compared with the size, so it may extend the file.
MessageCode address_line(LineWork& work) {
  Finding& finding = work.finding;
  std::uint32_t address;
  if (parse_hex_address(address, finding.command) != 0) return work.fail(ERR_UNDEFINED_COMMAND);
  finding.address = address;
  finding.field.reset();
  if (!target_found(work)) return work.fail(ERR_FILE_NOT_FOUND);
  if (finding.fields != 2 && finding.fields != 3) return work.fail(ERR_BAD_ARG_COUNT);
  return finish_change(work, finding.fields == 3);
}

}  // namespace

std::optional<std::string_view> value_after_equals(std::string_view trimmed) {
  std::size_t equals = trimmed.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  std::string_view value = trimmed.substr(equals + 1);
  value.remove_prefix(std::min(value.find_first_not_of(kBlanks), value.size()));
  return value;
}

FieldCutter::FieldCutter(std::string_view text) {
  std::uint8_t ends = kEndsFirstField;
  auto is_separator = [&ends](char c) { return (kSeparators[static_cast<unsigned char>(c)] & ends) != 0; };
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && is_separator(text[at])) ++at;
    if (at == text.size()) break;
    std::size_t start = at;
    while (at < text.size() && !is_separator(text[at])) ++at;
    if (count_ < kKept) fields_[static_cast<std::size_t>(count_)] = text.substr(start, at - start);
    ++count_;
    ++at;  // the separator goes with the field
    ends = kEndsField;
  }
}

Field FieldCutter::next() {
  if (next_ >= count_ || next_ >= kKept) return std::nullopt;
  return fields_[static_cast<std::size_t>(next_++)];
}

int count_tokens(std::string_view text) { return FieldCutter(text).count(); }

MessageCode process_line(Core& core, std::string_view line, Pass pass, Finding& finding) {
  finding.code = MSG_DONE;
  finding.text = trim_blanks(line.substr(0, line.find('\0')));
  if (finding.text.empty()) return MSG_DONE;
  LineWork work{core, finding, pass, FieldCutter(finding.text)};
  Field first = work.next_field();
  if (!first) return work.fail(ERR_UNDEFINED_COMMAND);
  finding.command = *first;
  if (first->front() == '#') {
    finding.field.reset();
    return MSG_DONE;
  }
  if (is_keyword(*first, "PATH")) return set_path(work);
  if (is_keyword(*first, "FILE")) return set_file(work);
  if (is_keyword(*first, "CHECK")) return set_check(work);
  finding.fields = work.fields.count();
  if (is_keyword(*first, "CHANGE")) return change_line(work);
  return address_line(work);
}

MessageCode process_line(Core& core, std::string_view line, Pass pass) {
  Finding finding;
  return process_line(core, line, pass, finding);
}

}  // namespace hexpoke
