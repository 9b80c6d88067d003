// The example scripts in examples/, each run on a copy the way examples/README.md
// tells: from inside its directory, by its bare name; and the folders of the
// release example, from which hxp makes the script.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "e2e/messages.h"
#include "support/program.h"
#include "support/temp_dir.h"

namespace hexpoke::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kExamples = fs::path(HEXPOKE_SOURCE_DIR) / "examples";

struct Example {
  const char* directory;
  std::string output;  // what the run prints before its prompt
  std::vector<std::pair<const char*, std::string>> files;  // their content afterwards
};

const std::vector<Example>& shipped_examples() {
  static const std::vector<Example> examples = {
      {"simple", white(kDone), {{"greeting.txt", "Hello, World!\n"}}},
      {"several-files",
       white(kDone),
       {{"game.cfg", "lives=9\nlevel=1\n"},
        {"saves/slot 1.sav", "gold=9900\n"},
        {"saves/slot 2.sav", "gold=9250\n"}}},
      {"check-off", white(kDone), {{"settings.txt", "volume=9\nspeed=4\n"}}},
      {"rejected",
       red(kOldValueMismatch, 6) + red(kAddressOutOfFile, 7) + red(kBadCheck, 8) +
           red(kBadNewValue, 9) + green(kNothingRewritten),
       {{"data.txt", "ABCD\n"}}},
  };
  return examples;
}

TEST(ShippedExamples, EachDoesWhatItsCommentsSay) {
  for (const Example& example : shipped_examples()) {
    SCOPED_TRACE(example.directory);
    TempDir copy;
    fs::copy(kExamples / example.directory, copy.path(), fs::copy_options::recursive);
    RunOptions options;
    options.cwd = copy.path();
    EXPECT_EQ(run_checked({"patch.hxp"}, options), example.output + prompt());
    for (const auto& [name, content] : example.files) EXPECT_EQ(copy.read(name), content) << name;
  }
}

TEST(ShippedExamples, TheReleaseFoldersMakeAScriptThatFitsItsOwnVersionOnly) {
  // release/ holds no script: hxp diff makes it from game-1.0 and game-1.1,
  // the saves left out; it fits a copy of 1.0 and not the older game-0.9.
  TempDir copy;
  fs::copy(kExamples / "release", copy.path(), fs::copy_options::recursive);
  RunOptions options;
  options.cwd = copy.path();
  RunResult diff = run_hxp({"diff", "game-1.0", "game-1.1", "--exclude", "saves", "-o", "game-1.0/fix.hxp"}, options);
  ASSERT_EQ(diff.exit_code, 0) << diff.err;
  EXPECT_EQ(copy.read("game-1.0/fix.hxp").find("slot1.sav"), std::string::npos);
  fs::copy_file(copy.path() / "game-1.0" / "fix.hxp", copy.path() / "game-0.9" / "fix.hxp");
  options.cwd = copy.path() / "game-0.9";
  EXPECT_EQ(run_hxp({"check", "fix.hxp"}, options).exit_code, 1);
  options.cwd = copy.path() / "game-1.0";
  RunResult apply = run_hxp({"apply", "fix.hxp"}, options);
  EXPECT_EQ(apply.exit_code, 0) << apply.err;
  for (const char* name : {"game.cfg", "data/level1.txt"})
    EXPECT_EQ(copy.read(std::string("game-1.0/") + name), copy.read(std::string("game-1.1/") + name)) << name;
  EXPECT_EQ(copy.read("game-1.0/saves/slot1.sav"), "gold=100\n");
}

TEST(ShippedExamples, EveryExampleIsRunAbove) {
  std::set<std::string> tested = {"release"};
  for (const Example& example : shipped_examples()) tested.insert(example.directory);
  for (const fs::directory_entry& entry : fs::directory_iterator(kExamples)) {
    if (entry.is_directory()) {
      EXPECT_TRUE(tested.count(entry.path().filename().string())) << entry.path();
    }
  }
}

}  // namespace
}  // namespace hexpoke::testing
