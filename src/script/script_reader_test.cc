/*
 * Tests ScriptReader on files written into a temporary directory. read_all drains a reader into
 * strings, marking over-long lines and read failures, and each table-driven test compares what it
 * sees with the expected value for every case. The cases cover how lines are cut, the joined flag,
 * the name encoding known at open, which files count as open, and whether identities tell changed
 * scripts apart. Every case rewrites the same s.hxp, so the cases of a test run one after another
 * in one TempDir.
 */
#include "script/script_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "support/temp_dir.h"

namespace hexpoke {
namespace {

using testing::TempDir;
using Status = ScriptReader::Status;
using namespace std::string_literals;

// What a reader delivers: each line as its text, "<too long>" for an
// over-long line, and "<failed>" for a read error; the end is not listed.
std::vector<std::string> read_all(const std::string& path) {
  ScriptReader reader(path);
  EXPECT_TRUE(reader.is_open()) << path;
  std::vector<std::string> lines;
  for (;;) {
    std::string_view line;
    switch (reader.next(line)) {
      case Status::line: lines.emplace_back(line); break;
      case Status::too_long: lines.emplace_back("<too long>"); break;
      case Status::failed: lines.emplace_back("<failed>"); return lines;
      case Status::end: return lines;
    }
    // Bounds the loop, so a reader that never reports the end fails the comparison instead of
    // hanging.
    if (lines.size() > 100) return lines;
  }
}

TEST(ScriptReader, ReadsLinesAsATextFile) {
  // The longest line that comes back as Status::line; one more character gives too_long.
  const std::string l511(511, 'x');
  struct {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
  } const cases[] = {
      {"empty", "", {}},
      {"LF", "a\nb\n", {"a", "b"}},
      {"CR LF, last line without LF", "a\r\nb", {"a", "b"}},
      {"a carriage return anywhere is dropped", "a\rb\r\n\r", {"ab"}},
      {"blank lines count", "\n\n", {"", ""}},
      {"1A ends the script", "x\x1Ay\nz\n", {"x"}},
      {"1A alone", "\x1A\n", {}},
      {"zero bytes stay in the line", "\0a\n"s, {"\0a"s}},
      {"511 characters and LF", l511 + "\nz", {l511, "z"}},
      {"511 characters at the end", l511, {l511}},
      {"511 characters, CR LF", l511 + "\r\n", {l511}},
      {"512 characters and more lines", l511 + "x\nok\n", {"<too long>", "ok"}},
      {"a long last line", std::string(2000, 'y'), {"<too long>"}},
      {"a long line cut by 1A", std::string(600, 'y') + "\x1A" + "\nz", {"<too long>"}},
      {"a byte-order mark", "\xEF\xBB\xBF" "a\r\nb\n", {"a", "b"}},
      {"a byte-order mark alone", "\xEF\xBB\xBF", {}},
      {"a byte-order mark and 511 characters", "\xEF\xBB\xBF" + l511, {l511}},
      {"a second mark stays", "\xEF\xBB\xBF\xEF\xBB\xBF" "a", {"\xEF\xBB\xBF" "a"}},
      {"a mark after the start stays", "\n\xEF\xBB\xBF" "a", {"", "\xEF\xBB\xBF" "a"}},
      {"a part of a mark stays", "\xEF\xBB" "a", {"\xEF\xBB" "a"}},
  };
  TempDir dir;
  // write returns the path, so each case overwrites s.hxp and reads it with a fresh reader.
  for (const auto& c : cases) EXPECT_EQ(read_all(dir.write("s.hxp", c.text)), c.lines) << c.name;
}

TEST(ScriptReader, NotesACarriageReturnThatJoinsLines) {
  // 65535 x's, so the byte after them is the last of the first 64 KiB chunk. A CR there is
  // appended at the end of one chunk, and the next chunk's first byte decides whether the line was
  // joined.
  const std::string chunk_end(64 * 1024 - 1, 'x');  // the next byte ends the first chunk
  struct {
    const char* name;
    std::string text;
    std::vector<bool> joined;  // for each line read
  } const cases[] = {
      {"old Mac line ends", "a\rb\rc\r", {true}},
      {"CR LF", "a\r\nb\r\n", {false, false}},
      {"CR CR LF", "a\r\r\nb\n", {false, false}},
      {"one line of two", "a\rb\nc\n", {true, false}},
      {"CR at the end of the script", "a\r", {false}},
      {"CR LF across two chunks", chunk_end + "\r\nb\n", {false, false}},
      {"CR alone across two chunks", chunk_end + "\rb\n", {true}},
  };
  TempDir dir;
  for (const auto& c : cases) {
    ScriptReader reader(dir.write("s.hxp", c.text));
    std::vector<bool> joined;
    std::string_view line;
    // too_long lines are recorded as well; both chunk_end cases give one, since their line runs
    // far past 511 characters.
    for (Status status; (status = reader.next(line)) != Status::end && status != Status::failed;)
      joined.push_back(reader.joined_at_carriage_return());
    EXPECT_EQ(joined, c.joined) << c.name;
  }
}

TEST(ScriptReader, TheMarkSaysTheNamesAreUtf8) {
  using platform::NameEncoding;
  struct {
    const char* name;
    std::string text;
    NameEncoding encoding;
  } const cases[] = {
      {"a mark", "\xEF\xBB\xBF" "FILE=\xE3\x83\x87.bin\n", NameEncoding::utf8},
      {"a mark alone", "\xEF\xBB\xBF", NameEncoding::utf8},
      {"no mark", "FILE=\x83\x66.bin\n", NameEncoding::ansi},
      {"UTF-8 without the mark", "FILE=\xE3\x83\x87.bin\n", NameEncoding::ansi},
      {"a mark after the start", "\n\xEF\xBB\xBF", NameEncoding::ansi},
      {"empty", "", NameEncoding::ansi},
  };
  TempDir dir;
  for (const auto& c : cases) {
    // Known at the open, before any line is read.
    ScriptReader reader(dir.write("s.hxp", c.text));
    // Checked without calling next(): the constructor's first fill() has already seen or missed
    // the mark.
    EXPECT_EQ(reader.encoding(), c.encoding) << c.name;
  }
}

TEST(ScriptReader, OnlyAPlainFileOpens) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("sub"));
  ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0600), 0);
  // A directory, a FIFO and a missing file give no identity, so none counts as open.
  for (const char* name : {"sub", "pipe", "missing.hxp"}) EXPECT_FALSE(ScriptReader(dir.file(name)).is_open()) << name;
  EXPECT_FALSE(ScriptReader("\\dev\\zero").is_open());
}

TEST(ScriptReader, TheIdentityTellsTheSameScriptFromAChangedOne) {
  TempDir dir;
  const std::string path = dir.write("s.hxp", "FILE=a.bin\n");
  // A fixed time with nanoseconds, so a change of a single nanosecond can be set and then seen.
  const timespec then{1'600'000'000, 123'456'789};
  auto set_mtime = [](const std::string& file, timespec mtime) {
    // UTIME_OMIT leaves the access time alone; only the modification time is set.
    const timespec times[2] = {{0, UTIME_OMIT}, mtime};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  };
  const struct {
    const char* name;
    std::function<void()> change;
    bool same;
  } cases[] = {
      {"untouched", [] {}, true},
      {"saved again a nanosecond later", [&] { set_mtime(path, {then.tv_sec, then.tv_nsec + 1}); }, false},
      {"grown, with its old time",
       [&] {
         dir.write("s.hxp", "FILE=a.bin\n\n");
         // The old time is put back, so only the size differs from the first open.
         set_mtime(path, then);
       },
       false},
      {"replaced by a copy with its time",
       [&] {
         set_mtime(dir.write("copy.hxp", "FILE=a.bin\n"), then);
         // The copy has the same content and time, yet the test expects the identity to tell the
         // replaced file apart.
         std::filesystem::rename(dir.file("copy.hxp"), path);
       },
       false},
  };
  for (const auto& c : cases) {
    dir.write("s.hxp", "FILE=a.bin\n");
    // Every case starts from the same content and time, so the first reader's identity is the same
    // each time.
    set_mtime(path, then);
    ScriptReader first(path);
    ASSERT_TRUE(first.is_open());
    c.change();
    ScriptReader second(path);
    ASSERT_TRUE(second.is_open());
    EXPECT_EQ(first.identity() == second.identity(), c.same) << c.name;
  }
}

TEST(ScriptReader, AReadErrorIsNotTheEnd) {
  // Reading a process's memory at offset 0 fails with an I/O error.
  EXPECT_EQ(read_all("\\proc\\self\\mem"), std::vector<std::string>{"<failed>"});
}

}  // namespace
}  // namespace hexpoke
