// diff, check, apply and undo of files whose changes sit at and around
// every boundary of the buffers they are read and written through: with the
// buffers a few bytes long, small files cross what a file of megabytes
// crosses. A script of hxp diff must check clean, apply to the modified
// bytes through both programs, and its undo script must give the original.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "hxp/apply/hexpoke_run.h"
#include "hxp/diff.h"
#include "hxp/script_commands.h"
#include "patch/buffer_sizes.h"
#include "support/temp_dir.h"

namespace hexpoke::hxp {
namespace {

namespace fs = std::filesystem;

platform::Name name(std::string text) { return platform::Name{std::move(text)}; }

class Heard : public Reporter {
 public:
  void line_done(const Finding& finding, Pass) override {
    if (finding.code != MSG_DONE) faults.push_back(finding.line);
  }
  void write_failed(const Finding&) override {}
  void script_trouble(ScriptTrouble) override { trouble = true; }
  void rejected(std::uint64_t) override { was_rejected = true; }
  void applied(std::uint64_t failures) override { applied_whole = failures == 0; }

  std::vector<LineNumber> faults;
  bool trouble = false, was_rejected = false, applied_whole = false;
};

std::string random_bytes(std::mt19937& random, std::size_t size) {
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

// The original with stretches changed from each boundary's neighbours on:
// one byte before it, at it, across it; and now and then grown past its end.
std::string modified_from(const std::string& original, std::size_t boundary, std::mt19937& random) {
  std::string modified = original;
  for (std::size_t at = boundary - 1; at < modified.size(); at += boundary) {
    std::size_t length = 1 + random() % 3;
    for (std::size_t i = at; i < std::min(at + length, modified.size()); ++i)
      modified[i] = static_cast<char>(modified[i] ^ (1 + random() % 255));
  }
  if (random() % 3 == 0) modified += random_bytes(random, 1 + random() % (2 * boundary));
  return modified;
}

struct Sizes {
  const char* name;
  BufferSizes sizes;
};

TEST(RoundTrip, DiffCheckApplyAndUndoAcrossEveryBufferBoundary) {
  const Sizes table[] = {
      {"blocks of 16, pages of 8", {16, 8, 32, 8, 1}},
      {"blocks of 7, pages of 5", {7, 5, 11, 3, 1}},
      {"blocks of 8, pages of 16", {8, 16, 8, 16, 2}},
      {"the shipped sizes", BufferSizes{}},
  };
  std::mt19937 random(7);
  for (const Sizes& row : table) {
    ScopedBufferSizes sizes(row.sizes);
    std::size_t boundary = std::min(row.sizes.hash_block, row.sizes.page);
    if (row.sizes.hash_block > 1000) boundary = 64;
    for (std::size_t size : {boundary - 1, boundary, boundary + 1, 2 * row.sizes.hash_block - 1,
                             2 * row.sizes.hash_block, 2 * row.sizes.hash_block + 1, 3 * row.sizes.page + 2}) {
      if (size < 2) continue;
      const std::string original = random_bytes(random, size);
      const std::string modified = modified_from(original, boundary, random);
      SCOPED_TRACE(std::string(row.name) + ", " + std::to_string(size) + " bytes, " +
                   std::to_string(modified.size()) + " modified");

      testing::TempDir dir;
      dir.write("original", original);
      dir.write("modified", modified);
      StringSink script;
      CollectedDiagnostics told;
      ASSERT_EQ(write_diff(name(dir.program_file("original")), name(dir.program_file("modified")), DiffOptions{}, script, told),
                kSuccess);

      // hxp: check, undo, apply; then the undo script puts the original back.
      testing::TempDir hxp;
      // The script of two files names the original's name.
      const std::string text = script.text;
      hxp.write("original", original);
      hxp.write("fix.hxp", text);
      ScriptOptions options;
      options.quiet = true;
      ASSERT_EQ(check_script(name(hxp.program_file("fix.hxp")), options, told), kSuccess) << told.lines.back();
      ScriptOptions undo = options;
      undo.output = name(hxp.program_file("unfix.hxp"));
      // A file made longer cannot be made shorter by a script.
      bool grows = modified.size() > original.size();
      if (!grows) {
        ASSERT_EQ(undo_script(name(hxp.program_file("fix.hxp")), undo, told), kSuccess) << told.lines.back();
      }
      ASSERT_EQ(apply_script(name(hxp.program_file("fix.hxp")), options, told), kSuccess) << told.lines.back();
      EXPECT_EQ(hxp.read("original"), modified);
      EXPECT_FALSE(fs::exists(hxp.path() / "fix.hxp-journal"));
      if (!grows) {
        ASSERT_EQ(apply_script(name(hxp.program_file("unfix.hxp")), options, told), kSuccess) << told.lines.back();
        EXPECT_EQ(hxp.read("original"), original);
      }

      // hexpoke: the same script, whole.
      testing::TempDir hexpoke;
      hexpoke.write("original", original);
      hexpoke.write("fix.hxp", text);
      Heard heard;
      run_script_whole(name(hexpoke.program_file("fix.hxp")), hexpoke.program_path(), heard);
      EXPECT_TRUE(heard.faults.empty()) << heard.faults.front();
      EXPECT_TRUE(heard.applied_whole);
      EXPECT_EQ(hexpoke.read("original"), modified);
    }
  }
}

}  // namespace
}  // namespace hexpoke::hxp
