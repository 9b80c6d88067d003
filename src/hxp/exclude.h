// hxp diff --exclude: the entries of a folder diff that are left out, named
// by shell patterns as rsync and tar take them. A pattern is matched against
// the entry's path relative to the folders compared, with '/' between
// directories on every platform:
//   - '*' matches any characters but '/', '?' one character but '/', and
//     [set] one character of the set ([a-z] a range, [!set] or [^set] any
//     character not in it, never '/'); '**' matches any characters, '/'
//     too. Any other character matches itself; a special one stands for
//     itself inside brackets ("[*]").
//   - In a pattern, '\' is a separator as '/' is (Windows users write
//     paths so); a name that holds a '\' on POSIX is matched by '?'.
//   - A pattern without '/' matches the name at any depth ("*.bak"); one
//     with '/' matches the end of the path at a separator ("saves/*.bak"
//     matches "saves/a.bak" and "old/saves/a.bak"); one that begins with
//     '/' matches from the top only ("/saves/*.bak").
//   - A pattern that ends with '/' matches folders only ("cache/").
//   - A folder that matches is left out whole.
// Where the file system ignores case (Windows) the letters A to Z match
// either case, and a double-byte character of the code page is one
// character (its second byte is never taken for a '\').
#ifndef HEXPOKE_HXP_EXCLUDE_H_
#define HEXPOKE_HXP_EXCLUDE_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/tree.h"

namespace hexpoke::hxp {

// Whether the glob pattern matches the whole text, by the rules above ('\'
// in the pattern is no separator here: see exclude_matches).
bool glob_matches(std::string_view pattern, std::string_view text, const platform::NameRules& rules);

// Whether one --exclude pattern leaves out the entry at the relative path
// ('/' between directories).
bool exclude_matches(std::string_view pattern, std::string_view path, bool is_folder,
                     const platform::NameRules& rules);

class Excludes {
 public:
  Excludes(std::vector<std::string> patterns, platform::NameRules rules)
      : patterns_(std::move(patterns)), rules_(rules) {}

  bool empty() const { return patterns_.empty(); }
  // Whether any of the patterns leaves the entry out.
  bool excludes(std::string_view path, bool is_folder) const;

 private:
  std::vector<std::string> patterns_;
  platform::NameRules rules_;
};

}  // namespace hexpoke::hxp

#endif  // HEXPOKE_HXP_EXCLUDE_H_
