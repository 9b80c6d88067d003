#include "script/line.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "patch/context.h"
#include "patch/target.h"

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

// The value of a PATH or FILE line: the rest of the line after its first
// "=", without the blanks right after it. Nothing when the line has no "=".
std::optional<std::string_view> value_after_equals(std::string_view trimmed) {
  std::size_t equals = trimmed.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  std::string_view value = trimmed.substr(equals + 1);
  value.remove_prefix(std::min(value.find_first_not_of(kBlanks), value.size()));
  return value;
}

MessageCode set_path(std::string_view trimmed) {
  std::optional<std::string_view> value = value_after_equals(trimmed);
  if (!value) return ERR_SYNTAX;  // without "=" the following changes would aim elsewhere
  patch_context.target_dir.assign(*value);
  patch_context.target_name.clear();
  return MSG_DONE;
}

MessageCode set_file(std::string_view trimmed) {
  std::optional<std::string_view> value = value_after_equals(trimmed);
  if (!value) return ERR_SYNTAX;
  patch_context.target_name.assign(*value);
  return MSG_DONE;
}

MessageCode set_check(FieldCutter& fields) {
  Field argument = fields.next();
  if (argument && is_keyword(*argument, "ON")) {
    patch_context.check_old = true;
  } else if (argument && is_keyword(*argument, "OFF")) {
    patch_context.check_old = false;
  } else {
    return ERR_BAD_CHECK;
  }
  return MSG_DONE;
}

// The steps that a CHANGE line and an address line share once the target
// exists and the address is known: the old value (parsed always, compared
// while check_old is on), the new value, and in apply mode the write.
MessageCode finish_change(FieldCutter& fields, bool has_old_value, std::string_view path,
                          std::uint32_t address, LineMode mode) {
  if (has_old_value) {
    std::uint8_t old_value;
    if (parse_hex_byte(old_value, fields.next()) != 0) return ERR_BAD_OLD_VALUE;
    if (patch_context.check_old && verify_old_value(path, address, old_value) != MSG_DONE)
      return ERR_OLD_VALUE_MISMATCH;
  }
  std::uint8_t new_value;
  if (parse_hex_byte(new_value, fields.next()) != 0) return ERR_BAD_NEW_VALUE;
  if (mode == LineMode::apply) return write_byte(path, address, new_value);
  return MSG_DONE;
}

// The target of a change, composed anew for every line from the latest PATH
// and FILE values. A composition too long for a path names no file.
bool compose_target(TargetPath& path) {
  return path.compose(patch_context.target_dir, patch_context.target_name);
}

// CHANGE address [old] new: the address must lie inside the file.
MessageCode change_line(FieldCutter& fields, int field_count, LineMode mode) {
  TargetPath path;
  if (!compose_target(path) || target_exists(path.view()) != MSG_DONE) return ERR_FILE_NOT_FOUND;
  std::uint32_t address;
  if (parse_hex_address(address, fields.next()) != 0) return ERR_BAD_ADDRESS;
  if (check_address(path.view(), address) != MSG_DONE) return ERR_ADDRESS_OUT_OF_FILE;
  if (field_count != 3 && field_count != 4) return ERR_BAD_ARG_COUNT;
  return finish_change(fields, field_count == 4, path.view(), address, mode);
}

// address [old] new: never compared with the size, so it may extend the file.
MessageCode address_line(std::string_view first, FieldCutter& fields, int field_count, LineMode mode) {
  std::uint32_t address;
  if (parse_hex_address(address, first) != 0) return ERR_UNDEFINED_COMMAND;
  TargetPath path;
  if (!compose_target(path) || target_exists(path.view()) != MSG_DONE) return ERR_FILE_NOT_FOUND;
  if (field_count != 2 && field_count != 3) return ERR_BAD_ARG_COUNT;
  return finish_change(fields, field_count == 3, path.view(), address, mode);
}

}  // namespace

Field FieldCutter::next() {
  std::uint8_t ends = first_ ? kEndsFirstField : kEndsField;
  first_ = false;
  auto is_separator = [ends](char c) { return (kSeparators[static_cast<unsigned char>(c)] & ends) != 0; };
  std::size_t start = 0;
  while (start < rest_.size() && is_separator(rest_[start])) ++start;
  if (start == rest_.size()) {
    rest_ = {};
    return std::nullopt;
  }
  rest_.remove_prefix(start);
  std::size_t end = 0;
  while (end < rest_.size() && !is_separator(rest_[end])) ++end;
  std::string_view field = rest_.substr(0, end);
  rest_.remove_prefix(std::min(end + 1, rest_.size()));  // the separator goes with the field
  return field;
}

int count_tokens(std::string_view text) {
  FieldCutter fields(text);
  int count = 0;
  while (fields.next()) ++count;
  return count;
}

MessageCode process_line(std::string_view line, LineMode mode) {
  std::string_view trimmed = trim_blanks(line.substr(0, line.find('\0')));
  if (trimmed.empty()) return MSG_DONE;
  FieldCutter fields(trimmed);
  Field first = fields.next();
  if (!first) return ERR_UNDEFINED_COMMAND;
  if (first->front() == '#') return MSG_DONE;
  if (is_keyword(*first, "PATH")) return set_path(trimmed);
  if (is_keyword(*first, "FILE")) return set_file(trimmed);
  if (is_keyword(*first, "CHECK")) return set_check(fields);
  int field_count = count_tokens(trimmed);
  if (is_keyword(*first, "CHANGE")) return change_line(fields, field_count, mode);
  return address_line(*first, fields, field_count, mode);
}

}  // namespace hexpoke
