// The program run as a user runs it: argument counts, the usage screen and
// the direct patch of modes 2 and 3.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "e2e/messages.h"
#include "support/program.h"
#include "support/read_only.h"
#include "support/temp_dir.h"

namespace hexpoke::testing {
namespace {

namespace fs = std::filesystem;

// A new EndToEnd object, and so a new scratch directory, is made for each test, so files one test
// writes are never seen by another.
class EndToEnd : public ::testing::Test {
 protected:
  // Runs the program in the scratch directory; its status must be 0 and its
  // standard error empty, whatever it reports.
  std::string run(const std::vector<std::string>& arguments, RunOptions options = {}) {
    // Only an empty cwd is filled in, so a test that sets its own, such as the folder "my dir"
    // below, keeps it.
    if (options.cwd.empty()) options.cwd = dir.path();
    return run_checked(arguments, options);
  }

  TempDir dir;
};

TEST_F(EndToEnd, NoArgumentsShowTheUsageScreenAndThePrompt) {
  EXPECT_EQ(run({}), lines(usage_screen()) + prompt());
}

// Two, five and six arguments are the counts on either side of the three and four that a direct
// patch takes.
TEST_F(EndToEnd, OtherArgumentCountsEndAbnormallyAndTouchNothing) {
  dir.write("a.bin", counting_bytes(16));
  for (std::vector<std::string> arguments : {
           std::vector<std::string>{"a.bin", "0"},
           std::vector<std::string>{"a.bin", "0", "00", "41", "42"},
           std::vector<std::string>{"a.bin", "0", "00", "41", "42", "43"},
       }) {
    EXPECT_EQ(run(arguments), red(kAbnormalEnd)) << arguments.size() << " arguments";
  }
  // Checked once after all three runs, so a write by any of them shows here.
  EXPECT_EQ(dir.read("a.bin"), counting_bytes(16));
}

struct DirectCase {
  const char* name;
  std::vector<std::string> arguments;
  std::string output;
  // -1 means that neither file may change; otherwise value is what this byte must hold after the
  // run, in the file named by file.
  int changed_at = -1;  // the byte of the file that changes, if any
  char value = 0;
  const char* file = "a.bin";
};

// The cases show the order of the checks: a missing file wins over a bad address, a wrong old
// value over a bad new one. Addresses run from 0 to the size less one, so 10 on a file of 16 bytes
// is out of it.
TEST_F(EndToEnd, DirectPatchShowsExactlyOneMessage) {
  // a.bin and "a b,=c.bin" hold 16 bytes counting up from 00: the byte at 5
  // is 05.
  const DirectCase cases[] = {
      {"mode 3", {"a.bin", "0F", "41"}, white(kDone), 0x0F, 0x41},
      {"mode 2", {"a.bin", "00005", "05", "aa"}, white(kDone), 5, '\xAA'},
      {"mode 3 ignores the byte", {"a.bin", "5", "7"}, white(kDone), 5, 7},
      {"address at the size", {"a.bin", "10", "41"}, red(kAddressOutOfFile)},
      {"address FFFFFFFF", {"a.bin", "FFFFFFFF", "41"}, red(kAddressOutOfFile)},
      {"wrong old value", {"a.bin", "5", "06", "AA"}, red(kOldValueMismatch)},
      {"invalid old and new value", {"a.bin", "5", "XX", "YYY"}, red(kBadOldValue)},
      {"wrong old, invalid new value", {"a.bin", "5", "06", "YYY"}, red(kOldValueMismatch)},
      {"invalid new value", {"a.bin", "5", "05", "100"}, red(kBadNewValue)},
      {"new value of three digits", {"a.bin", "3", "1FF"}, red(kBadNewValue)},
      {"invalid address", {"a.bin", "0x5", "41"}, red(kBadAddress)},
      {"address of nine digits", {"a.bin", "100000000", "41"}, red(kBadAddress)},
      {"missing file, invalid address", {"none.bin", "XYZ", "41"}, red(kFileNotFound)},
      {"empty new value", {"a.bin", "3", ""}, red(kBadNewValue)},
      {"empty old value", {"a.bin", "3", "", "41"}, red(kBadOldValue)},
      {"empty address", {"a.bin", "", "41"}, red(kBadAddress)},
      {"empty file name", {"", "3", "41"}, red(kFileNotFound)},
      {"directory", {"sub", "0", "41"}, red(kFileNotFound)},
      {"a wildcard is part of the name", {"a*.bin", "0", "41"}, red(kFileNotFound)},
      {"blanks and separators stay inside the name", {"a b,=c.bin", "2", "7E"}, white(kDone), 2, 0x7E,
       "a b,=c.bin"},
  };
  for (const DirectCase& c : cases) {
    // Both files are written and sub is made again before every case, so each case starts from the
    // counting bytes; create_directory returns false without throwing when sub already exists.
    for (const char* file : {"a.bin", "a b,=c.bin"}) dir.write(file, counting_bytes(16));
    fs::create_directory(dir.file("sub"));
    EXPECT_EQ(run(c.arguments), c.output) << c.name;
    for (const char* file : {"a.bin", "a b,=c.bin"}) {
      std::string expected = counting_bytes(16);
      // A string_view, so the names are compared by content and not as pointers.
      if (c.changed_at >= 0 && file == std::string_view(c.file)) expected[c.changed_at] = c.value;
      EXPECT_EQ(dir.read(file), expected) << c.name << ": " << file;
    }
  }
}

TEST_F(EndToEnd, DirectPatchKeepsBlanksInNamesAndDirectories) {
  fs::create_directory(dir.file("my dir"));
  dir.write("my dir/a b.bin", "xyz");
  RunOptions in_dir_with_blank;
  in_dir_with_blank.cwd = dir.file("my dir");
  // The byte at 1 of "xyz" is 'y' (79) and becomes 'Z' (5A).
  EXPECT_EQ(run({"a b.bin", "1", "79", "5A"}, in_dir_with_blank), white(kDone));
  EXPECT_EQ(dir.read("my dir/a b.bin"), "xZz");
}

TEST_F(EndToEnd, DirectPatchNeverWaitsOnAPipe) {
  if (testing_windows_program()) GTEST_SKIP() << "FIFOs exist only on POSIX";
  // ASSERT: without the FIFO the run would test a missing file instead.
  ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0600), 0);
  EXPECT_EQ(run({"pipe", "0", "41"}), red(kFileNotFound));
}

TEST_F(EndToEnd, DirectPatchReachesAddressesAbove4GiB) {
  // Sparse: the file takes no room on disk.
  dir.write("big.bin", "");
  // With 0x100000001 bytes, the last address, 100000000, needs nine digits, while FFFFFFFF, the
  // highest address of eight digits, lies inside the file.
  fs::resize_file(dir.file("big.bin"), 0x100000001);
  // An unwritten byte of the sparse file reads 00, so the old value matches.
  EXPECT_EQ(run({"big.bin", "FFFFFFFF", "00", "41"}), white(kDone));
  EXPECT_EQ(run({"big.bin", "100000000", "41"}), red(kBadAddress));
  // The first run left 41 there, so the old value 00 no longer matches.
  EXPECT_EQ(run({"big.bin", "FFFFFFFF", "00", "42"}), red(kOldValueMismatch));
  EXPECT_EQ(fs::file_size(dir.file("big.bin")), 0x100000001u);
}

TEST_F(EndToEnd, ReadOnlyTargetPassesTheProbesAndFailsToOpen) {
  dir.write("a.bin", counting_bytes(16));
  ReadOnlyFile read_only(dir.file("a.bin"));
  if (!read_only.unavailable().empty()) GTEST_SKIP() << read_only.unavailable();
  RunOptions options;
  options.unprivileged = read_only.needs_unprivileged_run();
  // The old value matches, so the file was read and compared; only opening it for writing fails.
  EXPECT_EQ(run({"a.bin", "5", "05", "41"}, options), red(kCannotOpenTarget));
  // A wrong old value is told instead, so the comparison comes before the open for writing.
  EXPECT_EQ(run({"a.bin", "5", "06", "41"}, options), red(kOldValueMismatch));
  EXPECT_EQ(dir.read("a.bin"), counting_bytes(16));
}

}  // namespace
}  // namespace hexpoke::testing
