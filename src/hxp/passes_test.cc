// hxp's passes (gather, the check of the files in address order, the page
// writes) against hexpoke's line-by-line passes, on random scripts in random
// order over small files: the same faulty lines with the same codes, in the
// same order; the same lines failing once applied; the same bytes after.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>

#include "hxp/change_log.h"
#include "hxp/findings.h"
#include "hxp/gather.h"
#include "hxp/targets.h"
#include "hxp/verify.h"
#include "hxp/apply/write.h"
#include "patch/core.h"
#include "script/line.h"
#include "support/temp_dir.h"

namespace hexpoke::hxp {
namespace {

namespace fs = std::filesystem;

struct Told {
  LineNumber line;
  std::uint16_t reason;
  bool operator==(const Told&) const = default;
};

std::vector<std::string> random_script(std::mt19937& random) {
  std::vector<std::string> script = {"FILE=a"};
  for (int i = 0; i < 7; ++i) {
    char line[64];
    unsigned kind = random() % 100;
    if (kind < 12) {
      script.push_back(kind < 2 ? "FILE=missing" : kind % 2 ? "FILE=a" : "FILE=b");
    } else if (kind < 20) {
      script.push_back(kind % 2 ? "CHECK OFF" : "CHECK ON");
    } else if (kind < 26) {
      // An address line, which may lie past the end and grow the file.
      std::snprintf(line, sizeof line, "%X %02X", unsigned(random() % 8), unsigned(random() % 3));
      script.push_back(line);
    } else if (kind < 29) {
      std::snprintf(line, sizeof line, "%X %02X %02X", unsigned(random() % 4), unsigned(random() % 3),
                    unsigned(random() % 3));
      script.push_back(line);
    } else if (kind < 31) {
      const char* faulty[] = {"CHANGE 1 0G 01", "CHANGE 1 00 1FF", "CHANGE 00000001 0G 01", "CHANGE 00000001 00 0g",
                              "CHANGE 0000000G 00 01", "CHANGE 00000001 00 01 "};
      script.push_back(faulty[random() % 6]);
    } else {
      // Values from a small set, so that old values often match; addresses
      // as people write them and as hxp writes them.
      // Now and then past the end of a file.
      unsigned address = random() % 12 == 0 ? 3 + random() % 5 : random() % 3;
      std::snprintf(line, sizeof line, random() % 2 ? "CHANGE %X %02X %02X" : "CHANGE %08X %02X %02X", address,
                    unsigned(random() % 3), unsigned(random() % 3));
      std::string text = line;
      // Mostly without the old value, so that scripts get through.
      if (random() % 3 != 0) text.erase(text.size() - 6, 3);
      script.push_back(text);
    }
  }
  return script;
}

void lay_out(const testing::TempDir& dir) {
  dir.write("a", std::string("\x00\x01\x02\x03\x00\x01", 6));
  dir.write("b", std::string("\x00\x00\x02", 3));
}

TEST(Passes, TheSortedPassesTellAndWriteWhatTheLineByLinePassesDo) {
  std::mt19937 random(7);
  int rejected = 0, failing_later = 0, applied = 0;
  for (int round = 0; round < 400; ++round) {
    std::vector<std::string> script = random_script(random);
    SCOPED_TRACE(::testing::PrintToString(script));

    // hexpoke: the validate pass, then the apply pass on a clean script.
    testing::TempDir by_lines;
    lay_out(by_lines);
    PatchContext context;
    auto start = [&] {
      context.script_dir = context.target_dir = by_lines.program_path();
      context.target_name.clear();
      context.check_old = true;
    };
    start();
    OpenEachTime files;
    SilentReporter reports;
    Core core{context, files, reports};
    std::vector<Told> expected;
    for (std::size_t i = 0; i < script.size(); ++i) {
      Finding finding;
      finding.line = i + 1;
      if (process_line(core, script[i], Pass::validate, finding) != MSG_DONE)
        expected.push_back({finding.line, static_cast<std::uint16_t>(finding.code)});
    }
    std::vector<LineNumber> expected_failures;
    if (expected.empty()) {
      start();
      for (std::size_t i = 0; i < script.size(); ++i)
        if (process_line(core, script[i], Pass::apply) != MSG_DONE) expected_failures.push_back(i + 1);
    }

    // hxp: the same script, in a folder of its own.
    testing::TempDir sorted;
    lay_out(sorted);
    std::string text;
    // Line ends as Unix and Windows editors write them.
    for (const std::string& line : script) text += line + (round % 2 ? "\r\n" : "\n");
    sorted.write("fix.hxp", text);
    GatherSettings settings{"fix.hxp", sorted.program_path(), true};
    TargetTable targets(TargetAccess::write);
    ChangeLog changes(256);  // a tiny budget: runs are spilled and merged
    DiagnosticSpool told(64);
    ScriptReader reader(sorted.program_file("fix.hxp"));
    Progress progress;
    ASSERT_FALSE(Gatherer(settings, targets, changes, told).run(reader, progress));
    ASSERT_FALSE(changes.finish());
    VerdictLog verdicts(128);
    ASSERT_FALSE(Verifier(targets, verdicts).run(changes, true, nullptr, progress));
    ASSERT_FALSE(verdicts.finish());

    std::vector<Told> faults;
    std::vector<LineNumber> failures;
    DiagnosticSpool::Reader gathered = told.read();
    VerdictLog::Reader found = verdicts.read();
    Diagnostic diagnostic;
    while (gathered.next(diagnostic))
      if (diagnostic.severity == Severity::error) faults.push_back({diagnostic.line, diagnostic.reason});
    Verdict verdict;
    while (found.next(verdict)) {
      if (verdict.reason == kFailsLater) failures.push_back(verdict.line);
      if (verdict.reason == ERR_OLD_VALUE_MISMATCH) faults.push_back({verdict.line, verdict.reason});
    }
    std::stable_sort(faults.begin(), faults.end(), [](const Told& a, const Told& b) { return a.line < b.line; });
    ASSERT_EQ(faults, expected);
    if (!expected.empty()) {
      ++rejected;
      continue;
    }
    ASSERT_EQ(failures, expected_failures);
    if (!failures.empty()) {
      ++failing_later;
      continue;
    }
    std::vector<std::uint32_t> begun;
    ASSERT_FALSE(write_changes(changes, targets, nullptr, progress, begun));
    ASSERT_FALSE(check_written(targets, begun));
    EXPECT_EQ(sorted.read("a"), by_lines.read("a"));
    EXPECT_EQ(sorted.read("b"), by_lines.read("b"));
    ++applied;
  }
  // The scripts must reach every case they test.
  EXPECT_GT(rejected, 50);
  EXPECT_GT(failing_later, 10);
  EXPECT_GT(applied, 50);
}

}  // namespace
}  // namespace hexpoke::hxp
