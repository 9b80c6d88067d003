// Files larger than 4 GiB (sparse, so they take no room on disk): every
// address up to FFFFFFFF is reachable in every mode, the size is compared
// as it is, an address line may grow a small file up to 4 GiB, and the
// program's memory does not grow with the file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <iostream>

#include "e2e/messages.h"
#include "support/program.h"
#include "support/temp_dir.h"

namespace hexpoke::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kGiB = 1ull << 30;

class LargeFile : public ::testing::Test {
 protected:
  RunResult run(const std::vector<std::string>& arguments) {
    RunOptions options;
    options.cwd = dir.path();
    RunResult result = run_hexpoke(arguments, options);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, "");
    return result;
  }

  std::string run_script(const std::string& text) {
    dir.write("fix.hxp", text);
    return run({"fix.hxp"}).out;
  }

  // A file of the size that holds only zeros and takes no room on disk.
  void sparse(const std::string& name, std::uint64_t size) {
    dir.write(name, "");
    fs::resize_file(dir.file(name), size);
  }

  // The byte at an offset, or -1 where the file has none.
  int byte_at(const std::string& name, std::uint64_t offset) {
    int fd = open(dir.file(name).c_str(), O_RDONLY | O_CLOEXEC);
    unsigned char byte;
    ssize_t n = pread(fd, &byte, 1, static_cast<off_t>(offset));
    close(fd);
    return n == 1 ? byte : -1;
  }

  TempDir dir;
};

TEST_F(LargeFile, EveryAddressUpToFFFFFFFFIsReachableInEveryMode) {
  const std::uint64_t size = 6 * kGiB;
  struct {
    const char* name;
    std::vector<std::string> arguments;  // a direct change, or empty for the script
    std::string script;
    std::string output;
    std::vector<std::pair<std::uint64_t, int>> bytes;  // afterwards
  } const cases[] = {
      {"mode 3", {"big.bin", "FFFFFFFF", "41"}, "", white(kDone), {{0xFFFFFFFF, 0x41}}},
      {"mode 2", {"big.bin", "FFFFFFFF", "41", "42"}, "", white(kDone), {{0xFFFFFFFF, 0x42}}},
      {"mode 2, another old value", {"big.bin", "FFFFFFFF", "41", "43"}, "", red(kOldValueMismatch),
       {{0xFFFFFFFF, 0x42}}},
      {"mode 3 at 2 GiB", {"big.bin", "80000000", "44"}, "", white(kDone), {{0x80000000, 0x44}}},
      {"CHANGE lines", {}, "FILE=big.bin\nCHANGE FFFFFFFF 42 45\nCHANGE 7FFFFFFF 00 46\nCHANGE FFFFFFFE 47\n",
       white(kDone) + prompt(), {{0xFFFFFFFF, 0x45}, {0x7FFFFFFF, 0x46}, {0xFFFFFFFE, 0x47}}},
      {"address lines", {}, "FILE=big.bin\nFFFFFFFF 45 48\n80000001 49\n", white(kDone) + prompt(),
       {{0xFFFFFFFF, 0x48}, {0x80000001, 0x49}}},
      {"CHANGE past 4 GiB", {}, "FILE=big.bin\nCHANGE 100000000 41\n", red(kBadAddress, 2) + green(kNothingRewritten) + prompt(),
       {}},
  };
  sparse("big.bin", size);
  for (const auto& c : cases) {
    std::string output = c.arguments.empty() ? run_script(c.script) : run(c.arguments).out;
    EXPECT_EQ(output, c.output) << c.name;
    for (auto [offset, value] : c.bytes) EXPECT_EQ(byte_at("big.bin", offset), value) << c.name << " at " << offset;
    EXPECT_EQ(fs::file_size(dir.file("big.bin")), size) << c.name;
  }
  // Nothing but the named bytes changed.
  for (std::uint64_t offset : {std::uint64_t{0}, std::uint64_t{0x7FFFFFFE}, std::uint64_t{0x80000002}, 4 * kGiB, size - 1})
    EXPECT_EQ(byte_at("big.bin", offset), 0) << offset;
}

TEST_F(LargeFile, TheAddressIsComparedWithTheWholeSize) {
  // A size cut to 32 bits, or to a signed 32-bit position, would refuse or
  // accept the wrong addresses here.
  struct {
    std::uint64_t size;
    const char* address;
    bool inside;
  } const cases[] = {
      {0x100000010, "20", true},       {0x100000010, "FFFFFFFF", true}, {0x100000000, "FFFFFFFF", true},
      {0xFFFFFFFF, "FFFFFFFE", true},  {0xFFFFFFFF, "FFFFFFFF", false}, {0x80000001, "80000000", true},
      {0x80000001, "80000001", false}, {0x80000000, "7FFFFFFF", true},  {0x80000000, "80000000", false},
  };
  for (const auto& c : cases) {
    sparse("edge.bin", c.size);
    const std::string name = std::to_string(c.size) + " bytes, address " + c.address;
    EXPECT_EQ(run({"edge.bin", c.address, "41"}).out, c.inside ? white(kDone) : red(kAddressOutOfFile)) << name;
    EXPECT_EQ(run_script(std::string("FILE=edge.bin\nCHANGE ") + c.address + " 41 42\n"),
              c.inside ? white(kDone) + prompt() : red(kAddressOutOfFile, 2) + green(kNothingRewritten) + prompt())
        << name;
    if (c.inside) {
      EXPECT_EQ(byte_at("edge.bin", std::stoull(c.address, nullptr, 16)), 0x42) << name;
    }
    EXPECT_EQ(fs::file_size(dir.file("edge.bin")), c.size) << name;
  }
}

TEST_F(LargeFile, AnAddressLineFarPastTheEndGrowsASmallFile) {
  dir.write("a.bin", counting_bytes(16));
  EXPECT_EQ(run_script("FILE=a.bin\nCHANGE FFFFFFFF 41\n"), red(kAddressOutOfFile, 2) + green(kNothingRewritten) + prompt());
  EXPECT_EQ(fs::file_size(dir.file("a.bin")), 16u);
  EXPECT_EQ(run_script("FILE=a.bin\nFFFFFFFF 41\n80000000 42\n"), white(kDone) + prompt());
  EXPECT_EQ(fs::file_size(dir.file("a.bin")), 4 * kGiB);
  for (std::uint64_t offset = 0; offset < 16; ++offset) EXPECT_EQ(byte_at("a.bin", offset), int(offset));
  for (std::uint64_t offset : {16ull, 0x7FFFFFFFull, 0x80000001ull, 0xFFFFFFFEull}) EXPECT_EQ(byte_at("a.bin", offset), 0);
  EXPECT_EQ(byte_at("a.bin", 0x80000000), 0x42);
  EXPECT_EQ(byte_at("a.bin", 0xFFFFFFFF), 0x41);
}

TEST_F(LargeFile, MemoryDoesNotGrowWithTheFile) {
  // The largest resident memory of the same runs on a file of 16 bytes and
  // on one of 6 GiB. A read of the whole file would show as gigabytes; the
  // margin only absorbs what differs from one run to the next.
  const long kMarginKiB = 16 * 1024;
  dir.write("tiny.bin", counting_bytes(16));
  sparse("huge.bin", 6 * kGiB);
  struct {
    const char* name;
    std::vector<std::string> tiny, huge;
  } const runs[] = {
      {"mode 3", {"tiny.bin", "F", "41"}, {"huge.bin", "FFFFFFFF", "41"}},
      {"mode 2", {"tiny.bin", "F", "41", "42"}, {"huge.bin", "FFFFFFFF", "41", "42"}},
      {"script", {"tiny.hxp"}, {"huge.hxp"}},
  };
  dir.write("tiny.hxp", "FILE=tiny.bin\nCHANGE F 42 43\nF 43 44\n10 45\n");
  dir.write("huge.hxp", "FILE=huge.bin\nCHANGE FFFFFFFF 42 43\nFFFFFFFF 43 44\nFFFFFFFE 45\n");
  std::cout << "largest resident memory (KiB)   16 B file   6 GiB file\n";
  for (const auto& r : runs) {
    RunResult tiny = run(r.tiny), huge = run(r.huge);
    std::printf("  %-30s %10ld %12ld\n", r.name, tiny.max_rss_kib, huge.max_rss_kib);
    EXPECT_LE(huge.max_rss_kib, tiny.max_rss_kib + kMarginKiB) << r.name;
  }
  std::fflush(stdout);
}

}  // namespace
}  // namespace hexpoke::testing
