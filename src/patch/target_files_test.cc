#include "patch/target_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "support/temp_dir.h"

namespace hexpoke {
namespace {

using testing::TempDir;

std::size_t open_descriptors() {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                                std::filesystem::directory_iterator()));
}

// Files kept open with their pages must answer every probe and write as
// files opened for each call do. Two copies of the same files get the same
// random calls, one through each; every answer and the files afterwards must
// agree.
TEST(KeptOpenFiles, AnswersAsFilesOpenedForEachCall) {
  TempDir one, two;
  std::mt19937 random(7);
  for (const char* name : {"a.bin", "b.bin"}) {
    std::string bytes(131070 + random() % 8, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random());
    one.write(name, bytes);
    two.write(name, bytes);
  }
  OpenEachTime each_time;
  KeptOpenFiles kept(platform::OpenMode::update);
  std::string name = "a.bin";
  for (int call = 0; call < 20000; ++call) {
    if (call % 64 == 0) name = random() % 2 ? "a.bin" : "b.bin";
    std::string a = one.program_file(name), b = two.program_file(name);
    // Offsets gather at a page border and at the end of the file, so that a
    // byte is read again soon after it was written, and the file grows.
    std::uint64_t end = *each_time.size(a);
    std::uint64_t offset = (random() % 2 ? 65534 : end - 1) + random() % 4;
    switch (random() % 4) {
      case 0:
        ASSERT_EQ(each_time.size(a), kept.size(b)) << call;
        break;
      case 1:
        ASSERT_EQ(each_time.exists(a), kept.exists(b)) << call;
        break;
      case 2: {
        std::uint8_t value = static_cast<std::uint8_t>(random());
        ASSERT_EQ(each_time.write(a, offset, value), kept.write(b, offset, value)) << call;
        break;
      }
      default:
        ASSERT_EQ(each_time.byte_at(a, offset), kept.byte_at(b, offset)) << call << " at " << offset;
    }
  }
  EXPECT_TRUE(kept.finish());
  EXPECT_EQ(one.read("a.bin"), two.read("a.bin"));
  EXPECT_EQ(one.read("b.bin"), two.read("b.bin"));
}

TEST(KeptOpenFiles, HoldsOneFileOpenAtATimeAndNoneAfterThePass) {
  TempDir dir;
  dir.write("a.bin", "abc");
  dir.write("b.bin", "def");
  std::filesystem::create_directory(dir.file("sub"));
  std::size_t before = open_descriptors();
  KeptOpenFiles kept(platform::OpenMode::read);
  EXPECT_EQ(kept.byte_at(dir.program_file("a.bin"), 1), 'b');
  EXPECT_EQ(kept.byte_at(dir.program_file("b.bin"), 2), 'f');
  EXPECT_EQ(open_descriptors(), before + 1);
  EXPECT_FALSE(kept.exists(dir.program_file("sub")));
  EXPECT_FALSE(kept.exists(dir.program_file("missing.bin")));
  // Opened for reading only, nothing is written.
  EXPECT_EQ(kept.write(dir.program_file("a.bin"), 0, 'X'), WriteResult::cannot_open);
  EXPECT_TRUE(kept.finish());
  EXPECT_EQ(open_descriptors(), before);
  EXPECT_EQ(dir.read("a.bin"), "abc");
}

TEST(KeptOpenFiles, AFailedWriteIsCannotWrite) {
  KeptOpenFiles kept(platform::OpenMode::update);
  EXPECT_TRUE(kept.exists("\\dev\\full"));
  EXPECT_EQ(kept.write("\\dev\\full", 0, 1), WriteResult::cannot_write);
}

}  // namespace
}  // namespace hexpoke
