/*
 * Converts texts with python3 as an independent reference. The texts are joined with zero bytes
 * into a scratch file, and a small script decodes them with the source codec and encodes them with
 * the target codec. Its output is then split on zero bytes again.
 */
#include "support/reference_converter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "support/temp_dir.h"

namespace hexpoke::testing {
namespace {

// Reads texts separated by zero bytes, writes them converted, separated the
// same way; a text that does not convert ends it with a failure.
constexpr const char* kScript =
    "import sys\n"
    "texts = sys.stdin.buffer.read().split(b'\\0')\n"
    "sys.stdout.buffer.write(b'\\0'.join(t.decode(sys.argv[1]).encode(sys.argv[2]) for t in texts))\n";

}  // namespace

std::vector<std::string> reference_conversion(const std::vector<std::string>& texts, std::string_view from,
                                              std::string_view to) {
  TempDir dir;
  std::string joined;
  // {"a", "b"} becomes "a\0b": a separator is added after each text, and the last one is removed.
  for (const std::string& text : texts) joined += text + '\0';
  joined.pop_back();
  std::string input = dir.write("in", joined);
  std::string script = dir.write("convert.py", kScript);
  // The paths are single-quoted for the shell; the codec names go in unquoted.
  std::string command = "python3 '" + script + "' " + std::string(from) + " " + std::string(to) + " <'" + input + "'";
  std::FILE* python = popen(command.c_str(), "r");
  std::string output;
  char buffer[4096];
  for (std::size_t n; python && (n = std::fread(buffer, 1, sizeof buffer, python)) > 0;) output.append(buffer, n);
  // The status is -1 when popen failed; it is non-zero when Python raised, for example on a text
  // that does not convert.
  int status = python ? pclose(python) : -1;
  EXPECT_EQ(status, 0) << "python3 could not convert from " << from << " to " << to;
  std::vector<std::string> converted;
  std::size_t start = 0;
  // n separators give n + 1 pieces; the piece after the last separator is appended after the loop.
  for (std::size_t end; (end = output.find('\0', start)) != std::string::npos; start = end + 1)
    converted.push_back(output.substr(start, end - start));
  converted.push_back(output.substr(start));
  EXPECT_EQ(converted.size(), texts.size());
  // Callers always get texts.size() entries, even after a failure: extra pieces are cut, and
  // missing ones are empty.
  converted.resize(texts.size());
  return converted;
}

std::string reference_conversion(std::string_view text, std::string_view from, std::string_view to) {
  return reference_conversion(std::vector<std::string>{std::string(text)}, from, to).front();
}

}  // namespace hexpoke::testing
