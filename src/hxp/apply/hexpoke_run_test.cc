// hexpoke's run of a script on the transaction against the line-by-line run
// it replaces, kept here as the reference: on random scripts over small
// files, every report the same, in the same order, and every byte the same.
#include "hxp/apply/hexpoke_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>

#include "hxp/apply/journal_reader.h"
#include "patch/fingerprint.h"
#include "platform/file.h"
#include "script/run.h"
#include "support/temp_dir.h"

namespace hexpoke::hxp {
namespace {

namespace fs = std::filesystem;

// Every call a reporter hears that shows on the screen, or counts.
class RecordingReporter : public Reporter {
 public:
  void line_done(const Finding& finding, Pass pass) override {
    if (finding.code == MSG_DONE) return;
    // The codes of the apply pass's silent failures are shown nowhere.
    heard.push_back(pass == Pass::validate ? "fault " + std::to_string(finding.line) + " " + std::to_string(finding.code)
                                           : "failed " + std::to_string(finding.line));
  }
  void write_failed(const Finding& finding) override {
    heard.push_back("write failed " + std::to_string(finding.line) + " " + std::to_string(finding.code));
  }
  void script_trouble(ScriptTrouble trouble) override {
    heard.push_back("trouble " + std::to_string(static_cast<int>(trouble)));
  }
  void rejected(std::uint64_t lines) override { heard.push_back("rejected " + std::to_string(lines)); }
  void applied(std::uint64_t failures) override { heard.push_back("applied " + std::to_string(failures)); }

  std::vector<std::string> heard;
};

const std::string kA("\x00\x01\x02\x03\x00\x01", 6);

void lay_out(const testing::TempDir& dir) {
  dir.write("a", kA);
  dir.write("b", std::string("\x00\x00\x02", 3));
  fs::create_directory(dir.path() / "sub");
  dir.write("sub/a", std::string("\x02\x01", 2));
}

std::string fingerprint_line(std::string_view bytes) {
  Hasher hasher;
  hasher.update(bytes);
  FingerprintPair pair{hasher.finish(), hasher.finish()};
  return "# " + fingerprint_comment(pair);
}

// "@" stands for the folder of the script, which differs between the runs.
std::string random_script(std::mt19937& random) {
  std::string script = "FILE=a\n";
  for (int i = 0; i < 7; ++i) {
    char line[64];
    unsigned kind = random() % 100;
    if (kind < 10) {
      script += kind < 2 ? "FILE=missing\n" : kind % 2 ? "FILE=a\n" : "FILE=b\n";
    } else if (kind < 14) {
      script += kind % 2 ? "PATH=@/sub\n" : "PATH=@\n";
    } else if (kind < 20) {
      script += kind % 2 ? "CHECK OFF\n" : "CHECK ON\n";
    } else if (kind < 24) {
      // A fingerprint of a's original, or of another file.
      script += fingerprint_line(kind % 2 ? kA : std::string_view("other")) + "\n";
    } else if (kind < 30) {
      std::snprintf(line, sizeof line, "%X %02X\n", unsigned(random() % 8), unsigned(random() % 3));
      script += line;
    } else if (kind < 33) {
      std::snprintf(line, sizeof line, "%X %02X %02X\n", unsigned(random() % 4), unsigned(random() % 3),
                    unsigned(random() % 3));
      script += line;
    } else if (kind < 35) {
      script += kind % 2 ? "CHANGE 1 0G 01\n" : "CHANGE 1 00 1FF\n";
    } else {
      // a holds its address at each of these bytes: an old value that is
      // the address matches it, and a later line of the byte fails.
      unsigned address = random() % 3;
      unsigned old_value = random() % 3 != 0 ? address : random() % 3;
      std::snprintf(line, sizeof line, random() % 2 ? "CHANGE %X %02X %02X" : "CHANGE %08X %02X %02X", address,
                    old_value, unsigned(random() % 3));
      std::string text = line;
      if (random() % 2 != 0) text.erase(text.size() - 3, 3);
      script += text + "\n";
    }
  }
  return script;
}

std::string in_folder(std::string script, const testing::TempDir& dir) {
  for (std::size_t at = script.find('@'); at != std::string::npos; at = script.find('@', at))
    script.replace(at, 1, dir.program_path());
  return script;
}

TEST(HexpokeRun, TellsAndWritesWhatTheLineByLineRunDoes) {
  std::mt19937 random(11);
  int rejected = 0, failing = 0, applied = 0;
  for (int round = 0; round < 800; ++round) {
    const std::string script = random_script(random);
    SCOPED_TRACE(script);

    testing::TempDir by_lines;
    lay_out(by_lines);
    by_lines.write("fix.hxp", in_folder(script, by_lines));
    PatchContext context;
    context.script_dir = context.target_dir = by_lines.program_path();
    OpenEachTime files;
    RecordingReporter expected;
    run_script(context, files, expected, by_lines.program_file("fix.hxp"));

    testing::TempDir whole;
    lay_out(whole);
    whole.write("fix.hxp", in_folder(script, whole));
    RecordingReporter heard;
    run_script_whole(platform::Name{whole.program_file("fix.hxp"), platform::NameEncoding::ansi}, whole.program_path(),
                     heard);

    ASSERT_EQ(heard.heard, expected.heard);
    for (const char* name : {"a", "b", "sub/a"}) EXPECT_EQ(whole.read(name), by_lines.read(name)) << name;
    EXPECT_FALSE(fs::exists(whole.path() / "fix.hxp-journal"));
    const std::string& end = expected.heard.back();
    if (end.starts_with("rejected"))
      ++rejected;
    else if (end != "applied 0")
      ++failing;
    else
      ++applied;
  }
  // The scripts must reach every case they test.
  EXPECT_GT(rejected, 50);
  EXPECT_GT(failing, 10);
  EXPECT_GT(applied, 50);
  std::printf("%d rejected, %d with failures in the apply pass, %d applied\n", rejected, failing, applied);
}

}  // namespace
}  // namespace hexpoke::hxp
