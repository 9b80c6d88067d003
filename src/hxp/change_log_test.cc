#include "hxp/change_log.h"

#include <gtest/gtest.h>

namespace hexpoke::hxp {
namespace {

struct Line {
  LineNumber line;
  std::uint32_t address;
  std::optional<std::uint8_t> old_value;  // compared in the validate pass
  std::uint8_t new_value;
};

ChangeLog log_of(const std::vector<Line>& lines) {
  ChangeLog log;
  PatchContext context;
  for (const Line& line : lines) {
    Finding finding;
    finding.line = line.line;
    finding.target.assign("d\\a.bin");
    finding.address = line.address;
    finding.expected = line.old_value;
    finding.found = line.old_value;  // every line passed against the file as it was
    finding.new_value = line.new_value;
    log.record(finding, context);
  }
  return log;
}

// Every line passed against the bytes as they were; applied one after the
// other, a line that states an old value fails where an earlier line has
// changed the byte to something else, and writes nothing.
TEST(ChangeLog, RehearsesTheApplyPass) {
  ChangeLog log = log_of({
      {2, 0x100, 0x00, 0x11},
      {3, 0x100, 0x00, 0x22},          // finds 11: fails
      {4, 0x200, 0x00, 0x44},          // another byte
      {5, 0x100, std::nullopt, 0x33},  // no old value: changes it again
      {6, 0x100, 0x00, 0x55},          // finds 33 from line 5: fails
      {7, 0x200, 0x00, 0x00},          // changes 200 back to what line 4 did not expect
  });
  std::vector<Conflict> conflicts = log.rehearse();
  ASSERT_EQ(conflicts.size(), 4u);
  auto expect = [&](std::size_t i, LineNumber line, LineNumber earlier, bool fails, std::uint8_t found) {
    SCOPED_TRACE(line);
    EXPECT_EQ(conflicts[i].line, line);
    EXPECT_EQ(conflicts[i].earlier, earlier);
    EXPECT_EQ(conflicts[i].fails, fails);
    if (fails) {
      EXPECT_EQ(conflicts[i].found, found);
    }
  };
  expect(0, 3, 2, true, 0x11);
  expect(1, 5, 2, false, 0);
  expect(2, 6, 5, true, 0x33);
  expect(3, 7, 4, true, 0x44);

  std::vector<ChangedByte> bytes = log.bytes();
  ASSERT_EQ(bytes.size(), 2u);
  EXPECT_EQ(bytes[0].address, 0x100u);
  EXPECT_EQ(bytes[0].first_line, 2u);
  EXPECT_EQ(bytes[1].address, 0x200u);
}

TEST(ChangeLog, ChangesOfDifferentBytesNeverConflict) {
  EXPECT_TRUE(log_of({{1, 0, 0x00, 0x01}, {2, 1, 0x00, 0x02}, {3, 2, std::nullopt, 0x03}}).rehearse().empty());
}

}  // namespace
}  // namespace hexpoke::hxp
