/*
 * Tests write_diff on two folders "a" and "b" made in a temporary directory. Helpers build the
 * fingerprint comment and the CHANGE lines that a test expects, and a wrapper runs the diff and
 * fails the test on any diagnostic. The expected script text is then compared from its first FILE
 * line on, with CRLF line ends.
 */
#include "hxp/diff.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "patch/fingerprint.h"
#include "support/temp_dir.h"

namespace hexpoke::hxp {
namespace {

using testing::TempDir;

// Each text is hashed by its own Hasher, and the pair is formatted by fingerprint_comment as a "#
// " comment line, so the test does not spell out the fingerprint format itself.
std::string fingerprint_line(std::string_view original, std::string_view modified) {
  Hasher a, b;
  a.update(original);
  b.update(modified);
  return "# " + fingerprint_comment({a.finish(), b.finish()}) + "\r\n";
}

// One CHANGE line per address from 0 to count - 1, the address in eight upper-case hex digits:
// count 2 with "61" and "62" gives "CHANGE 00000000 61 62" and "CHANGE 00000001 61 62". The
// 32-byte buffer fits one line when both values are two characters.
std::string change_lines(std::size_t count, const char* old_value, const char* new_value) {
  std::string lines;
  char line[32];
  for (std::size_t address = 0; address < count; ++address) {
    std::snprintf(line, sizeof line, "CHANGE %08zX %s %s\r\n", address, old_value, new_value);
    lines += line;
  }
  return lines;
}

// Both folders are passed as ANSI names, with default options (no excludes, no output file). Every
// diagnostic, warnings included, becomes a test failure, so a test that uses this expects a clean
// run.
ExitStatus diff(const TempDir& dir, StringSink& sink) {
  CollectedDiagnostics diagnostics;
  ExitStatus status = write_diff({dir.program_file("a"), platform::NameEncoding::ansi},
                                 {dir.program_file("b"), platform::NameEncoding::ansi}, {}, sink, diagnostics);
  for (const std::string& line : diagnostics.lines) ADD_FAILURE() << line;
  return status;
}

// x.bin: byte 2 differs ('c' 63 to 'X' 58), and bytes 3 to 5 lie past the original's three bytes,
// so they become address lines with their new values only. y.bin is the same in both folders and
// gets no FILE line. The path is written with a backslash.
TEST(Diff, EachFileLineIsFollowedByTheFingerprintsOfBothFiles) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "a" / "sub");
  std::filesystem::create_directories(dir.path() / "b" / "sub");
  dir.write("a/sub/x.bin", "abc");
  dir.write("b/sub/x.bin", "abXdef");
  dir.write("a/y.bin", "same");
  dir.write("b/y.bin", "same");
  StringSink sink;
  ASSERT_EQ(diff(dir, sink), kSuccess);
  // The header comment before the first FILE line is not checked, so the comparison starts here.
  std::size_t file_line = sink.text.find("FILE = sub\\x.bin\r\n");
  ASSERT_NE(file_line, std::string::npos) << sink.text;
  EXPECT_EQ(sink.text.substr(file_line),
            "FILE = sub\\x.bin\r\n" + fingerprint_line("abc", "abXdef") +
                "CHANGE 00000002 63 58\r\n"
                "00000003 64\r\n"
                "00000004 65\r\n"
                "00000005 66\r\n"
                "# hxp end: 1 file, 11 lines\r\n");
}

TEST(Diff, LinesBeyondWhatIsHeldInMemoryKeepTheirPlaceAndOrder) {
  // Each pair has more change lines than are held in memory (about 4.4 MiB
  // of them); the second pair's come after the first's, none is lost, and
  // the end line counts them all.
  constexpr std::size_t kBytes = 200000;
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "a");
  std::filesystem::create_directories(dir.path() / "b");
  dir.write("a/1.bin", std::string(kBytes, 'a'));
  dir.write("b/1.bin", std::string(kBytes, 'b'));
  dir.write("a/2.bin", std::string(kBytes, 'c'));
  dir.write("b/2.bin", std::string(kBytes, 'd'));
  StringSink sink;
  ASSERT_EQ(diff(dir, sink), kSuccess);
  // EXPECT_TRUE on == is used instead of EXPECT_EQ, so a failure prints only the body's size and
  // not two texts of several megabytes.
  std::string body = sink.text.substr(sink.text.find("FILE = "));
  EXPECT_TRUE(body == "FILE = 1.bin\r\n" + fingerprint_line(std::string(kBytes, 'a'), std::string(kBytes, 'b')) +
                          change_lines(kBytes, "61", "62") + "FILE = 2.bin\r\n" +
                          fingerprint_line(std::string(kBytes, 'c'), std::string(kBytes, 'd')) +
                          change_lines(kBytes, "63", "64") +
                          "# hxp end: 2 files, 400,009 lines\r\n")  // 4 lines of header, 2 × 200,002, the end
      << "the script differs; it has " << body.size() << " bytes";
}

}  // namespace
}  // namespace hexpoke::hxp
