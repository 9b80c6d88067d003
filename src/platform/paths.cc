/*
 * Implements the path rules and the fixed-size target paths. One Windows flag and an optional
 * lead-byte test drive every rule. last_separator walks the path byte by byte, and
 * ends_in_separator, join_path and script_directory build on it. lies_within and part_within
 * compare a directory with a path prefix, and compose_path writes into a fixed span that
 * TargetPath wraps.
 */
#include "platform/paths.h"

#include <algorithm>

namespace hexpoke::platform {

std::size_t PathRules::last_separator(std::string_view path) const {
  // From the start, so that the second byte of a double-byte character is
  // known as such: in Shift_JIS it may be 5C, the backslash (ソ is 83 5C).
  std::size_t last = std::string_view::npos;
  for (std::size_t i = 0; i < path.size(); ++i) {
    // A lead byte skips its second byte, so 95 5C (表) holds no separator, and a lead byte at the
    // very end just ends the loop. The POSIX rules and the Windows UTF-8 rules pass no test, so
    // there every byte stands alone.
    if (is_lead_byte_ && is_lead_byte_(static_cast<unsigned char>(path[i]))) {
      ++i;
      continue;
    }
    if (is_separator(path[i])) last = i;
  }
  return last;
}

bool PathRules::ends_in_separator(std::string_view path) const {
  // Without the empty check, npos from last_separator would equal 0 - 1, which wraps to npos, and
  // "" would count as ending in a separator.
  return !path.empty() && last_separator(path) == path.size() - 1;
}

std::string PathRules::join_path(std::string_view directory, std::string_view name) const {
  std::string path(directory);
  // The program's form uses '\' on both platforms, so "C:" and "x.dat" join as "C:\x.dat".
  if (!path.empty() && !ends_in_separator(path)) path += '\\';
  path += name;
  return path;
}

bool PathRules::has_drive(std::string_view path) const {
  // Only a letter and then a colon count, so "1:" and ":a" fail; POSIX rules never see a drive.
  if (!windows_ || path.size() < 2 || path[1] != ':') return false;
  char letter = path[0];
  return (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
}

bool PathRules::is_absolute(std::string_view path) const {
  return (!path.empty() && is_separator(path.front())) || has_drive(path);
}

bool PathRules::lies_within(std::string_view directory, std::string_view path) const {
  auto same = [this](char a, char b) {
    // On Windows any two separators match and ASCII letters fold to lower case; POSIX compares
    // bytes exactly.
    if (windows_ && is_separator(a) && is_separator(b)) return true;
    if (windows_ && a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (windows_ && b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    return a == b;
  };
  // On POSIX only '/' separates, because a '\' in a resolved native path is part of a name.
  auto separates = [this](char c) { return windows_ ? is_separator(c) : c == '/'; };
  if (path.size() < directory.size() ||
      !std::equal(directory.begin(), directory.end(), path.begin(), same))
    return false;
  if (path.size() == directory.size()) return true;
  // "/home/u" holds "/home/u/x" but not "/home/ux"; a root such as "/" or
  // "C:\" ends in its separator already.
  bool ends = windows_ ? ends_in_separator(directory) : directory.ends_with('/');
  // "/home/u" against "/home/ux.bin" matches as a prefix, but 'x' follows, so the result is false.
  return ends || separates(path[directory.size()]);
}

std::optional<std::string_view> PathRules::part_within(std::string_view directory, std::string_view path) const {
  if (!lies_within(directory, path)) return std::nullopt;
  std::string_view part = path.substr(directory.size());
  // At most one separator is dropped, and none after a root: "/" with "/etc/passwd" gives
  // "etc/passwd".
  bool separated = !part.empty() && (windows_ ? is_separator(part.front()) : part.front() == '/');
  if (separated) part.remove_prefix(1);
  return part;
}

std::string PathRules::script_directory(std::string_view script_path) const {
  std::size_t last = last_separator(script_path);
  if (last != std::string_view::npos) return std::string(script_path.substr(0, last));
  // "C:fix.hxp" has no separator, so it gives "C:.", that drive's current directory.
  if (has_drive(script_path)) return std::string(script_path.substr(0, 2)) + ".";
  return ".";
}

std::optional<std::size_t> compose_path(std::string_view directory, std::string_view name,
                                        std::span<char, kMaxPathLength> out) {
  // The backslash counts toward the limit: 500 + 1 + 10 = 511 fits, and 500 + 1 + 11 = 512 does
  // not. No terminating zero is written.
  if (directory.size() + 1 + name.size() > out.size()) return std::nullopt;
  char* end = std::copy(directory.begin(), directory.end(), out.data());
  *end++ = '\\';
  end = std::copy(name.begin(), name.end(), end);
  return static_cast<std::size_t>(end - out.data());
}

bool TargetPath::compose(std::string_view directory, std::string_view name) {
  std::optional<std::size_t> length = compose_path(directory, name, text_);
  // A failed compose leaves size_ 0, so view() shows an empty path instead of earlier text.
  size_ = length.value_or(0);
  return length.has_value();
}

bool TargetPath::assign(std::string_view path) {
  // The path is cleared first, so a too-long path leaves it empty.
  size_ = 0;
  if (path.size() > text_.size()) return false;
  std::copy(path.begin(), path.end(), text_.data());
  size_ = path.size();
  return true;
}

}  // namespace hexpoke::platform
