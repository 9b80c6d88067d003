/*
 * Runs target_exists, check_address, verify_old_value and write_byte through OpenEachTime on real
 * files in a temporary directory. Most targets start as a.bin holding counting_bytes(16). The
 * cases cover special files, sizes above 4 GiB, addresses at and past the end, growth on write,
 * and failures reported to stdout. The last case checks that every call leaves the number of open
 * descriptors as it found it.
 */
#include "patch/target.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "report/message_reporter.h"
#include "support/sjis.h"
#include "support/temp_dir.h"

namespace hexpoke {
namespace {

using testing::counting_bytes;
using testing::report;
using testing::TempDir;
using namespace std::string_literals;

// The directory iterator holds a descriptor of its own while counting, but it does so in every
// count, so before and after can be compared directly.
std::size_t open_descriptors() {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                                std::filesystem::directory_iterator()));
}

class TargetTest : public ::testing::Test {
 protected:
  OpenEachTime files;
  MessageReporter reporter;
  TempDir dir;
  // The comma expression writes a.bin first and then keeps its path. This works only because dir
  // is declared before sixteen and members are initialised in declaration order.
  std::string sixteen = (dir.write("a.bin", counting_bytes(16)), dir.program_file("a.bin"));
};

TEST_F(TargetTest, ExistsOnlyForFilesThatHoldBytes) {
  dir.write("empty.bin", "");
  // A FIFO has no addressable bytes, so it must be reported as not found.
  ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0600), 0);
  std::filesystem::create_directory(dir.file("sub"));
  EXPECT_EQ(target_exists(files, sixteen), MSG_DONE);
  EXPECT_EQ(target_exists(files, dir.program_file("empty.bin")), MSG_DONE);
  // /dev/null opens and is not of kind other, so it counts as existing.
  EXPECT_EQ(target_exists(files, "\\dev\\null"), MSG_DONE);
  EXPECT_EQ(target_exists(files, dir.program_file("missing.bin")), ERR_FILE_NOT_FOUND);
  EXPECT_EQ(target_exists(files, dir.program_file("nodir\\a.bin")), ERR_FILE_NOT_FOUND);
  EXPECT_EQ(target_exists(files, dir.program_file("sub")), ERR_FILE_NOT_FOUND);
  EXPECT_EQ(target_exists(files, dir.program_file("")), ERR_FILE_NOT_FOUND);  // ends in the separator
  EXPECT_EQ(target_exists(files, dir.program_file("pipe")), ERR_FILE_NOT_FOUND);  // and does not block
}

TEST_F(TargetTest, BothSeparatorsReachTheFile) {
  EXPECT_EQ(target_exists(files, dir.file("a.bin")), MSG_DONE);
  EXPECT_EQ(target_exists(files, dir.program_file("a.bin")), MSG_DONE);
}

TEST_F(TargetTest, AddressMustLieInsideTheFile) {
  std::string empty = (dir.write("empty.bin", ""), dir.program_file("empty.bin"));
  EXPECT_EQ(check_address(files, sixteen, 0x0), MSG_DONE);
  EXPECT_EQ(check_address(files, sixteen, 0xF), MSG_DONE);
  // For 16 bytes the last valid address is 0xF; 0x10 fails because the check is address >= size.
  EXPECT_EQ(check_address(files, sixteen, 0x10), ERR_ADDRESS_OUT_OF_FILE);
  EXPECT_EQ(check_address(files, sixteen, 0xFFFFFFFF), ERR_ADDRESS_OUT_OF_FILE);
  // An empty file has size 0, so even address 0 lies outside it. A missing file has no size, which
  // also means out of file.
  EXPECT_EQ(check_address(files, empty, 0), ERR_ADDRESS_OUT_OF_FILE);
  EXPECT_EQ(check_address(files, dir.program_file("gone.bin"), 0), ERR_ADDRESS_OUT_OF_FILE);
}

TEST_F(TargetTest, AddressesAbove4GiBAreComparedWithTheTrueSize) {
  // A sparse file of 4 GiB + 2 bytes takes no room on disk.
  std::filesystem::resize_file(dir.file("a.bin"), 0x100000002);
  EXPECT_EQ(check_address(files, sixteen, 0x80000000), MSG_DONE);
  EXPECT_EQ(check_address(files, sixteen, 0xFFFFFFFF), MSG_DONE);
}

TEST_F(TargetTest, OldValueIsComparedAsAPlainByte) {
  // The s suffix keeps the embedded zero bytes; a plain literal would stop at the first 00.
  dir.write("b.bin", "\x00\x00\x00\x00\x00\xFD\xFF"s);
  std::string b = dir.program_file("b.bin");
  EXPECT_EQ(verify_old_value(files, b, 5, 0xFD), MSG_DONE);
  EXPECT_EQ(verify_old_value(files, b, 5, 0xFE), ERR_OLD_VALUE_MISMATCH);
  EXPECT_EQ(verify_old_value(files, b, 6, 0xFF), MSG_DONE);
  EXPECT_EQ(verify_old_value(files, b, 0, 0x00), MSG_DONE);
}

TEST_F(TargetTest, NoOldValueMatchesWhereTheFileHasNoByte) {
  // The end of the file must never pass for a byte FF or 00.
  for (std::uint8_t old : {0x00, 0x01, 0xFF}) {
    // 0x10 is the first address past the end and 0xFFFFFFFF is far past it; neither may match,
    // whatever old is.
    EXPECT_EQ(verify_old_value(files, sixteen, 0x10, old), ERR_OLD_VALUE_MISMATCH) << int(old);
    EXPECT_EQ(verify_old_value(files, sixteen, 0xFFFFFFFF, old), ERR_OLD_VALUE_MISMATCH) << int(old);
  }
  EXPECT_EQ(verify_old_value(files, dir.program_file("gone.bin"), 0, 0), ERR_OLD_VALUE_MISMATCH);
}

TEST_F(TargetTest, WriteChangesOnlyTheNamedByte) {
  ::testing::internal::CaptureStdout();
  // A successful write reports nothing, so captured stdout stays empty.
  EXPECT_EQ(write_byte(files, reporter, sixteen, 0x0F, 0x41), MSG_DONE);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  std::string expected = counting_bytes(16);
  expected[15] = 0x41;
  EXPECT_EQ(dir.read("a.bin"), expected);
}

TEST_F(TargetTest, WriteAtOrPastTheEndExtendsTheFileWithZeros) {
  EXPECT_EQ(write_byte(files, reporter, sixteen, 0x10, 0xAA), MSG_DONE);
  // The first write makes the file 17 bytes. Address 0x1B is 27, so the second write leaves the 10
  // bytes at 0x11..0x1A as zeros and makes the file 28 bytes.
  EXPECT_EQ(write_byte(files, reporter, sixteen, 0x10 + 1 + 10, 0xBB), MSG_DONE);
  EXPECT_EQ(dir.read("a.bin"), counting_bytes(16) + "\xAA" + std::string(10, '\0') + "\xBB");
}

TEST_F(TargetTest, WriteReachesEveryAddressUpTo4GiB) {
  // Each write grows the sparse file to address + 1 bytes. That sum is taken in 64 bits so that
  // 0xFFFFFFFF gives 0x100000000 and does not wrap to 0.
  for (std::uint32_t address : {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
    EXPECT_EQ(write_byte(files, reporter, sixteen, address, 0x5A), MSG_DONE);
    EXPECT_EQ(std::filesystem::file_size(dir.file("a.bin")), std::uint64_t{address} + 1);
    EXPECT_EQ(verify_old_value(files, sixteen, address, 0x5A), MSG_DONE);
    EXPECT_EQ(verify_old_value(files, sixteen, 0, 0x00), MSG_DONE);  // the first byte stays
  }
}

TEST_F(TargetTest, WriteReportsItsOwnFailures) {
  std::filesystem::create_directory(dir.file("sub"));
  ::testing::internal::CaptureStdout();
  // A missing file and a directory both fail to open. /dev/full opens but its write fails, which
  // gives the second code and the second message in the expected output.
  EXPECT_EQ(write_byte(files, reporter, dir.program_file("missing.bin"), 0, 1), ERR_CANNOT_OPEN_TARGET);
  EXPECT_EQ(write_byte(files, reporter, dir.program_file("sub"), 0, 1), ERR_CANNOT_OPEN_TARGET);
  EXPECT_EQ(write_byte(files, reporter, "\\dev\\full", 0, 1), ERR_CANNOT_WRITE_TARGET);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            report(31, "対象ファイルを開けませんでした.") + report(31, "対象ファイルを開けませんでした.") +
                report(31, "対象ファイルに書き込めませんでした."));
  // Update mode opened nothing, so no file appeared.
  EXPECT_FALSE(std::filesystem::exists(dir.file("missing.bin")));  // never created
}

TEST_F(TargetTest, EveryOperationClosesWhatItOpened) {
  // Counted before any call; the calls include failing ones, and every one of them must close what
  // it opened.
  std::size_t before = open_descriptors();
  ::testing::internal::CaptureStdout();
  target_exists(files, sixteen);
  target_exists(files, dir.program_file("missing.bin"));
  check_address(files, sixteen, 3);
  check_address(files, sixteen, 0x100);
  verify_old_value(files, sixteen, 3, 3);
  verify_old_value(files, sixteen, 0x100, 3);
  write_byte(files, reporter, sixteen, 3, 3);
  write_byte(files, reporter, "\\dev\\full", 0, 1);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(open_descriptors(), before);
}

}  // namespace
}  // namespace hexpoke
