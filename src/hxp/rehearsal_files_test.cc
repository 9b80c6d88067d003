#include "hxp/rehearsal_files.h"

#include <gtest/gtest.h>

#include "support/memory_files.h"

namespace hexpoke::hxp {
namespace {

// A rehearsal answers as the files would once its writes were made, and
// leaves the files as they are.
TEST(RehearsalFiles, AnswersAsTheWrittenFilesWouldWithoutWriting) {
  testing::MemoryFiles real, written;
  real.files["a"] = written.files["a"] = "abcd";
  RehearsalFiles rehearsal(real);
  for (auto [offset, value] : {std::pair{1, 'X'}, {6, 'Y'}, {1, 'Z'}}) {
    EXPECT_EQ(rehearsal.write("a", offset, value), WriteResult::written);
    written.write("a", offset, value);
  }
  EXPECT_EQ(rehearsal.write("missing", 0, 1), WriteResult::cannot_open);
  EXPECT_EQ(rehearsal.size("a"), written.size("a"));
  for (std::uint64_t offset = 0; offset < 9; ++offset)
    EXPECT_EQ(rehearsal.byte_at("a", offset), written.byte_at("a", offset)) << offset;
  EXPECT_EQ(real.files["a"], "abcd");
  EXPECT_EQ(real.writes, 0);
}

}  // namespace
}  // namespace hexpoke::hxp
