#include "hxp/exclude.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>

namespace hexpoke::hxp {
namespace {

// The length in bytes of the character that starts at `at`: two for a lead
// byte with a byte after it, else one.
std::size_t character_length(std::string_view text, std::size_t at, const platform::NameRules& rules) {
  bool lead = rules.is_lead_byte && rules.is_lead_byte(static_cast<unsigned char>(text[at]));
  return lead && at + 1 < text.size() ? 2 : 1;
}

char folded(char c, const platform::NameRules& rules) {
  return rules.ignore_case && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_character(std::string_view a, std::string_view b, const platform::NameRules& rules) {
  if (a.size() != b.size()) return false;
  if (a.size() == 1) return folded(a[0], rules) == folded(b[0], rules);
  return a == b;
}

// A character as a number, for ranges: a double-byte character as its two
// bytes, so that ranges of the code page's characters keep their order.
unsigned code_of(std::string_view character, const platform::NameRules& rules) {
  if (character.size() == 1) return static_cast<unsigned char>(folded(character[0], rules));
  return static_cast<unsigned char>(character[0]) << 8 | static_cast<unsigned char>(character[1]);
}

// One element of a pattern.
struct Token {
  enum Kind { character, any_one, set, star, double_star } kind;
  std::string_view text;  // the character; for a set what stands between its brackets
};

// The set at the pattern's position (just after its '['): its text and the
// position after its ']', or nothing when it is not closed, and the '['
// then stands for itself. A ']' right after "[", "[!" or "[^" is part of it.
std::optional<std::pair<std::string_view, std::size_t>> read_set(std::string_view pattern, std::size_t at,
                                                                  const platform::NameRules& rules) {
  std::size_t end = at;
  if (end < pattern.size() && (pattern[end] == '!' || pattern[end] == '^')) ++end;
  if (end < pattern.size() && pattern[end] == ']') ++end;
  while (end < pattern.size() && pattern[end] != ']') end += character_length(pattern, end, rules);
  if (end >= pattern.size()) return std::nullopt;
  return std::make_pair(pattern.substr(at, end - at), end + 1);
}

std::vector<Token> tokens_of(std::string_view pattern, const platform::NameRules& rules) {
  std::vector<Token> tokens;
  for (std::size_t at = 0; at < pattern.size();) {
    char c = pattern[at];
    if (c == '*') {
      bool twice = at + 1 < pattern.size() && pattern[at + 1] == '*';
      tokens.push_back({twice ? Token::double_star : Token::star, {}});
      at += twice ? 2 : 1;
      while (at < pattern.size() && pattern[at] == '*') ++at;  // "***" is "**"
    } else if (c == '?') {
      tokens.push_back({Token::any_one, {}});
      ++at;
    } else if (auto set = c == '[' ? read_set(pattern, at + 1, rules) : std::nullopt) {
      tokens.push_back({Token::set, set->first});
      at = set->second;
    } else {
      std::size_t length = character_length(pattern, at, rules);
      tokens.push_back({Token::character, pattern.substr(at, length)});
      at += length;
    }
  }
  return tokens;
}

bool in_set(std::string_view set, std::string_view character, const platform::NameRules& rules) {
  bool negated = !set.empty() && (set.front() == '!' || set.front() == '^');
  if (negated) set.remove_prefix(1);
  bool found = false;
  unsigned code = code_of(character, rules);
  for (std::size_t at = 0; at < set.size() && !found;) {
    std::string_view low = set.substr(at, character_length(set, at, rules));
    at += low.size();
    if (at + 1 < set.size() && set[at] == '-') {
      std::string_view high = set.substr(at + 1, character_length(set, at + 1, rules));
      at += 1 + high.size();
      found = code_of(low, rules) <= code && code <= code_of(high, rules);
    } else {
      found = same_character(low, character, rules);
    }
  }
  return found != negated && character != "/";
}

bool token_matches(const Token& token, std::string_view character, const platform::NameRules& rules) {
  switch (token.kind) {
    case Token::character:
      return same_character(token.text, character, rules);
    case Token::any_one:
      return character != "/";
    case Token::set:
      return in_set(token.text, character, rules);
    default:
      return false;
  }
}

}  // namespace

bool glob_matches(std::string_view pattern, std::string_view text, const platform::NameRules& rules) {
  // The characters of the text, and for every prefix of the pattern the
  // set of text positions (character counts) that it can end at.
  std::vector<std::string_view> characters;
  for (std::size_t at = 0; at < text.size();) {
    characters.push_back(text.substr(at, character_length(text, at, rules)));
    at += characters.back().size();
  }
  const std::size_t n = characters.size();
  std::vector<char> reached(n + 1, 0), next(n + 1, 0);
  reached[0] = 1;
  for (const Token& token : tokens_of(pattern, rules)) {
    std::fill(next.begin(), next.end(), 0);
    if (token.kind == Token::star || token.kind == Token::double_star) {
      for (std::size_t j = 0; j <= n; ++j)
        next[j] = reached[j] ||
                  (j > 0 && next[j - 1] && (token.kind == Token::double_star || characters[j - 1] != "/"));
    } else {
      for (std::size_t j = 0; j < n; ++j) next[j + 1] = reached[j] && token_matches(token, characters[j], rules);
    }
    reached.swap(next);
  }
  return reached[n] != 0;
}

bool exclude_matches(std::string_view pattern, std::string_view path, bool is_folder,
                     const platform::NameRules& rules) {
  // '\' is a separator in a pattern, unless it is the second byte of a
  // double-byte character.
  std::string glob;
  for (std::size_t at = 0; at < pattern.size();) {
    std::size_t length = character_length(pattern, at, rules);
    if (length == 1 && pattern[at] == '\\')
      glob += '/';
    else
      glob.append(pattern.substr(at, length));
    at += length;
  }
  std::string_view rest = glob;
  bool folders_only = !rest.empty() && rest.back() == '/';
  while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  bool anchored = !rest.empty() && rest.front() == '/';
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  if (rest.empty() || (folders_only && !is_folder)) return false;
  if (anchored) return glob_matches(rest, path, rules);
  // The whole path, or any end of it that starts after a '/' (no byte of a
  // double-byte character is a '/').
  for (std::size_t start = 0;;) {
    if (glob_matches(rest, path.substr(start), rules)) return true;
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) return false;
    start = slash + 1;
  }
}

bool Excludes::excludes(std::string_view path, bool is_folder) const {
  for (const std::string& pattern : patterns_)
    if (exclude_matches(pattern, path, is_folder, rules_)) return true;
  return false;
}

}  // namespace hexpoke::hxp
