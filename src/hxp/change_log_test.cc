#include "hxp/change_log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "script/line.h"
#include "support/memory_files.h"

namespace hexpoke::hxp {
namespace {

// A reporter for runs on files in memory, where no write fails.
class KeptReports : public Reporter {
 public:
  void line_done(const Finding&, Pass) override {}
  void write_failed(const Finding&) override { ADD_FAILURE() << "a write failed in memory"; }
  void script_trouble(ScriptTrouble) override {}
  void rejected(std::uint64_t) override {}
  void applied(std::uint64_t) override {}
};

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

// The rehearsal must foresee the apply pass exactly: for random scripts whose
// validate pass is clean, the lines that the rehearsal says fail are the
// lines that fail when the script is applied to the files (kept in memory).
TEST(ChangeLog, TheRehearsalFailsWhereTheApplyPassFails) {
  std::mt19937 random(11);
  int scripts_with_failures = 0;
  for (int round = 0; round < 5000; ++round) {
    testing::MemoryFiles files;
    files.files["d\\a"] = std::string("\x00\x01\x02\x03", 4);
    files.files["d\\b"] = std::string("\x00\x00", 2);
    std::vector<std::string> script;
    for (int i = 0; i < 8; ++i) {
      switch (random() % 6) {
        case 0:
          script.push_back(random() % 2 ? "FILE=a" : "FILE=b");
          break;
        case 1:
          script.push_back(random() % 2 ? "CHECK OFF" : "CHECK ON");
          break;
        default: {
          // Values from a small set, so that old values often match.
          char line[64];
          std::snprintf(line, sizeof line, "CHANGE %u %02X %02X", unsigned(random() % 2), unsigned(random() % 3),
                        unsigned(random() % 3));
          script.push_back(random() % 4 ? line : std::string(line).substr(0, 8) + std::string(line).substr(11));
        }
      }
    }
    PatchContext context;
    KeptReports reports;
    auto start = [&] {
      context.target_dir = "d";
      context.target_name = "a";
      context.check_old = true;
    };
    start();
    Core core{context, files, reports};
    ChangeLog log;
    bool clean = true;
    for (std::size_t i = 0; i < script.size(); ++i) {
      Finding finding;
      finding.line = i + 1;
      if (process_line(core, script[i], Pass::validate, finding) != MSG_DONE) clean = false;
      if (finding.code == MSG_DONE && finding.new_value && finding.address) log.record(finding, context);
    }
    if (!clean) continue;
    std::vector<LineNumber> foreseen;
    for (const Conflict& conflict : log.rehearse())
      if (conflict.fails) foreseen.push_back(conflict.line);
    start();
    std::vector<LineNumber> failed;
    for (std::size_t i = 0; i < script.size(); ++i)
      if (process_line(core, script[i], Pass::apply) != MSG_DONE) failed.push_back(i + 1);
    ASSERT_EQ(foreseen, failed) << ::testing::PrintToString(script);
    if (!failed.empty()) ++scripts_with_failures;
  }
  EXPECT_GT(scripts_with_failures, 50) << "the scripts must reach the case they test";
}

}  // namespace
}  // namespace hexpoke::hxp
