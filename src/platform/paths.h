// How the program reads and joins paths, for POSIX and for Windows: which
// characters separate directories, which paths are absolute, where a script's
// targets lie, and how a target path is composed. These are text rules only,
// with no system call, so that both platforms' rules can be tried on any
// system; each platform layer hands out its own (platform::path_rules()).
//
// Paths are in the program's form: on POSIX '/' has become '\' at the
// boundary, on Windows they are as the user typed them, with either
// separator, in the ANSI code page, or in UTF-8 where a script says so
// (names.h); the Windows rules for UTF-8 know no double-byte characters.
#ifndef HEXPOKE_PLATFORM_PATHS_H_
#define HEXPOKE_PLATFORM_PATHS_H_

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace hexpoke::platform {

// The longest path the program composes, as any of its texts: 511 characters.
inline constexpr std::size_t kMaxPathLength = 511;

class PathRules {
 public:
  // Whether a byte of the ANSI code page begins a double-byte character.
  using LeadByteTest = bool (*)(unsigned char byte);

  // POSIX: '\' and '/' separate directories, and a path that begins with
  // one is absolute. Bytes are single characters.
  static PathRules posix() { return PathRules(false, nullptr); }
  // Windows: '\' and '/' separate directories, but never as the second byte
  // of a double-byte character; a path is absolute when it begins with a
  // separator (the root of the current drive, or '\\' and '//' for a network
  // share) or with a drive letter and a colon.
  static PathRules windows(LeadByteTest is_lead_byte) { return PathRules(true, is_lead_byte); }

  // The position of the path's last separator, or npos when it has none.
  std::size_t last_separator(std::string_view path) const;

  // Whether the path's last character is a separator. On Windows a path
  // whose last byte is 5C as the second byte of a double-byte character (表
  // is 95 5C in Shift_JIS) ends in that character, not in a separator.
  bool ends_in_separator(std::string_view path) const;

  // A directory and a name inside it: one backslash between them, none when
  // the directory is empty or already ends in a separator. The join of the
  // walks and listings of folders; a script's target is composed by
  // compose_path below, which never leaves a separator out.
  std::string join_path(std::string_view directory, std::string_view name) const;

  bool is_absolute(std::string_view path) const;

  // Whether a resolved path (native_paths.h: full, links followed, no "."
  // or ".." steps) is the directory or lies below it. Windows compares
  // without regard to the case of ASCII letters, as its file systems do.
  bool lies_within(std::string_view directory, std::string_view path) const;

  // The part of the path below the directory (both resolved), without the
  // separator between them; nothing when the path does not lie within it.
  std::optional<std::string_view> part_within(std::string_view directory, std::string_view path) const;

  // The directory whose files a script changes when no PATH line says
  // otherwise: the one that holds the script. The text before the script
  // path's last separator; empty when that separator is its first character
  // (the root, where targets compose as "\name"); "." for a bare name, whose
  // targets lie in the current directory, and on Windows "C:." for a name
  // that follows a drive ("C:fix.hxp"), in that drive's current directory.
  std::string script_directory(std::string_view script_path) const;

 private:
  PathRules(bool windows, LeadByteTest is_lead_byte) : windows_(windows), is_lead_byte_(is_lead_byte) {}

  // Only as a byte of a single-byte character: the rules above know which.
  static bool is_separator(char c) { return c == '\\' || c == '/'; }
  bool has_drive(std::string_view path) const;

  bool windows_;
  LeadByteTest is_lead_byte_;
};

// Joins a directory, one backslash and a file name into out, without any
// normalisation: a directory that ends in a separator gives two in a row. The
// length of the path, or nothing (and out unused) when it would be longer
// than kMaxPathLength.
std::optional<std::size_t> compose_path(std::string_view directory, std::string_view name,
                                        std::span<char, kMaxPathLength> out);

// A target path: a directory, one backslash and a file name, joined without
// any normalisation by compose_path. It never holds more than kMaxPathLength
// characters, and it allocates nothing.
class TargetPath {
 public:
  // False, and the path left empty, when the result would be too long.
  bool compose(std::string_view directory, std::string_view name);
  // Takes a path that needs no directory; false when it is too long.
  bool assign(std::string_view path);
  std::string_view view() const { return {text_.data(), size_}; }

 private:
  std::array<char, kMaxPathLength> text_;
  std::size_t size_ = 0;
};

// The extended-length form of a full Windows path, which the system's file
// calls take also when the path has MAX_PATH characters or more: "C:\x"
// becomes "\\?\C:\x" and "\\server\share\x" becomes "\\?\UNC\server\share\x";
// a path already in a device form ("\\?\", "\\.\") stays as it is. The path
// must be full and in its normal form (backslashes only, no "." or ".."
// steps), as GetFullPathNameW makes it. Written for any character type, so
// that the Windows layer uses it on wide strings and the tests on plain ones.
template <typename Char>
std::basic_string<Char> extended_length_path(std::basic_string_view<Char> full_path) {
  constexpr Char b = '\\';
  auto starts_with = [&](std::basic_string_view<Char> path, const char* prefix) {
    for (std::size_t i = 0; prefix[i] != '\0'; ++i)
      if (i >= path.size() || path[i] != static_cast<Char>(prefix[i])) return false;
    return true;
  };
  std::basic_string<Char> result;
  if (starts_with(full_path, "\\\\?\\") || starts_with(full_path, "\\\\.\\")) {
    result.assign(full_path);
  } else if (full_path.size() >= 2 && full_path[0] == b && full_path[1] == b) {
    for (char c : std::string_view("\\\\?\\UNC")) result += static_cast<Char>(c);
    result.append(full_path.substr(1));  // keeps one backslash before the server
  } else {
    for (char c : std::string_view("\\\\?\\")) result += static_cast<Char>(c);
    result.append(full_path);
  }
  return result;
}

}  // namespace hexpoke::platform

#endif  // HEXPOKE_PLATFORM_PATHS_H_
