// The documentation works as it stands.
//
// Every patch script that the README and the manual pages show, saved as a
// file beside target files made to fit it and run, is applied without a
// single error report. The scripts are the README's ```hxp blocks and the
// manual pages' .EX blocks that follow a line `.\" patch script`.
//
// Every command block of README.md, HACKING.md and examples/README.md,
// fenced as ```sh, runs as written, one after another as a reader runs them, in a fresh copy
// of the source tree with the built programs on the PATH and no terminal (so
// the key wait ends at once): it succeeds, leaves the shell where it started,
// and prints what the ```text block after a line `<!-- output -->` shows. A
// block right after `<!-- command: NAME -->` is run by .ci/steps/00-readme.sh
// instead, one after `<!-- not run: REASON -->` is not run, for the reason
// given. Forms to fill in with names of one's own are plain ``` blocks.
//
// Every link of those documents to a file of the source tree, or to a
// section, leads to one that is there.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/messages.h"
#include "support/program.h"
#include "support/reference_converter.h"
#include "support/temp_dir.h"
#include "support/terminal_session.h"

namespace hexpoke::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kSource = HEXPOKE_SOURCE_DIR;

struct DocScript {
  std::string where;  // the document and the line of the block
  std::string text;
};

std::vector<std::string> read_lines(const fs::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string place(const fs::path& path, std::size_t index) {
  return fs::relative(path, kSource).string() + ":" + std::to_string(index + 1);
}

// A fenced block of a Markdown file.
struct Fence {
  std::string where;   // the document and the line of its opening fence
  std::string info;    // what follows the opening ```: "sh", "hxp", "text" or ""
  std::string marker;  // the HTML comment on the line before it, without <!-- -->
  std::string text;
};

std::string trimmed(const std::string& text) {
  const std::size_t start = text.find_first_not_of(" \t");
  if (start == std::string::npos) return "";
  return text.substr(start, text.find_last_not_of(" \t") - start + 1);
}

// The fenced blocks of a Markdown file; a block indented inside a list loses
// its fence's indentation.
std::vector<Fence> markdown_fences(const fs::path& path) {
  const std::vector<std::string> lines = read_lines(path);
  std::vector<Fence> fences;
  std::string previous;  // the last line that was not blank
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::size_t indent = lines[i].find_first_not_of(' ');
    if (indent == std::string::npos) continue;
    const std::string line = trimmed(lines[i]);
    if (!line.starts_with("```")) {
      previous = line;
      continue;
    }
    Fence fence{place(path, i), line.substr(3), "", ""};
    if (previous.starts_with("<!--") && previous.ends_with("-->"))
      fence.marker = trimmed(previous.substr(4, previous.size() - 7));
    while (++i < lines.size() && trimmed(lines[i]) != "```") {
      const std::string& text = lines[i];
      fence.text += text.substr(std::min({indent, text.find_first_not_of(' '), text.size()})) + "\n";
    }
    fences.push_back(fence);
    previous = "```";
  }
  return fences;
}

std::vector<DocScript> markdown_scripts(const fs::path& path) {
  std::vector<DocScript> scripts;
  for (const Fence& fence : markdown_fences(path))
    if (fence.info == "hxp") scripts.push_back({fence.where, fence.text});
  return scripts;
}

// The text that man shows for a line of roff: \- \e \(rs \& resolved.
std::string unescape_roff(const std::string& line) {
  std::string text;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '\\' || i + 1 == line.size()) {
      text += line[i];
    } else if (line.compare(i, 4, "\\(rs") == 0) {
      text += '\\';
      i += 3;
    } else {
      const char escaped = line[++i];
      if (escaped == '-') text += '-';
      if (escaped == 'e') text += '\\';
      if (escaped != '-' && escaped != 'e' && escaped != '&') ADD_FAILURE() << "unknown escape in " << line;
    }
  }
  return text;
}

std::vector<DocScript> manual_page_scripts(const fs::path& path) {
  const std::vector<std::string> lines = read_lines(path);
  std::vector<DocScript> scripts;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i] != ".\\\" patch script" || lines[i + 1] != ".EX") continue;
    DocScript script{place(path, i), ""};
    for (i += 2; i < lines.size() && lines[i] != ".EE"; ++i) {
      if (!lines[i].empty() && (lines[i][0] == '.' || lines[i][0] == '\''))
        ADD_FAILURE() << place(path, i) << ": a roff request inside a script";
      script.text += unescape_roff(lines[i]) + "\n";
    }
    scripts.push_back(script);
  }
  return scripts;
}

std::vector<DocScript> documented_scripts() {
  std::vector<DocScript> scripts = markdown_scripts(kSource / "README.md");
  for (const fs::directory_entry& entry : fs::directory_iterator(kSource / "doc")) {
    if (entry.path().extension() != ".1") continue;
    for (DocScript& script : manual_page_scripts(entry.path())) scripts.push_back(script);
  }
  return scripts;
}

// A target file as a script needs it: long enough for every byte that must
// exist (the byte of a CHANGE line, and of an address line with an old value),
// holding the first old value that a line states for each byte, zeros
// elsewhere.
struct Target {
  std::size_t size = 0;
  std::map<std::size_t, int> bytes;
};

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The fields of a line as the program cuts them: at blanks, tabs, commas and
// '=', and the first also at ':'.
std::vector<std::string> fields_of(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  for (char c : line + " ") {
    const bool separator = c == ' ' || c == '\t' || c == ',' || c == '=' || (fields.empty() && c == ':');
    if (!separator) {
      field += c;
    } else if (!field.empty()) {
      fields.push_back(field);
      field.clear();
    }
  }
  return fields;
}

// The value of a PATH or FILE line: after the first '=', without the blanks
// around it, with '\' as a directory separator.
fs::path value_of(const std::string& line) {
  std::string value = line.substr(line.find('=') + 1);
  value.erase(0, value.find_first_not_of(" \t"));
  value.erase(value.find_last_not_of(" \t") + 1);
  std::replace(value.begin(), value.end(), '\\', '/');
  return value;
}

std::map<fs::path, Target> targets_of(const std::string& script) {
  std::map<fs::path, Target> targets;
  fs::path directory, file;
  std::istringstream in(script);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields = fields_of(line);
    if (fields.empty() || fields[0][0] == '#') continue;
    const std::string keyword = upper(fields[0]);
    if (keyword == "PATH") {
      directory = value_of(line);
      file.clear();
    } else if (keyword == "FILE") {
      file = directory / value_of(line);
    } else if (keyword != "CHECK" && !file.empty()) {
      const bool change = keyword == "CHANGE";
      if (change) fields.erase(fields.begin());
      if (fields.size() < 2) continue;
      const std::size_t address = std::stoul(fields[0], nullptr, 16);
      const bool has_old = fields.size() == 3;
      Target& target = targets[file];
      if (change || has_old) target.size = std::max(target.size, address + 1);
      if (has_old) target.bytes.try_emplace(address, std::stoi(fields[1], nullptr, 16));
    }
  }
  return targets;
}

// Whether a PATH or FILE value is one that a reader would type: inside the
// script's directory, and without a run of blanks, which the program would
// take as part of the name (an explanation written after the value).
bool plain_name(const fs::path& path) {
  return path.is_relative() && path.string().find("  ") == std::string::npos &&
         std::none_of(path.begin(), path.end(), [](const fs::path& part) { return part == ".."; });
}

TEST(DocumentedScripts, TheReadmeAndTheManualPageShowScripts) {
  EXPECT_FALSE(markdown_scripts(kSource / "README.md").empty());
  EXPECT_FALSE(manual_page_scripts(kSource / "doc" / "hexpoke.1").empty());
}

TEST(DocumentedScripts, EachIsAppliedAsItStands) {
  for (const DocScript& script : documented_scripts()) {
    SCOPED_TRACE(script.where + "\n" + script.text);
    TempDir dir;
    for (const auto& [file, target] : targets_of(script.text)) {
      ASSERT_TRUE(plain_name(file)) << file << ": outside the script's directory, or an explanation after the name";
      std::string bytes(target.size, '\0');
      for (auto [address, value] : target.bytes) bytes[address] = static_cast<char>(value);
      fs::create_directories((dir.path() / file).parent_path());
      dir.write(file.string(), bytes);
    }
    dir.write("shown.hxp", script.text);
    RunOptions options;
    options.cwd = dir.path();
    EXPECT_EQ(run_checked({"shown.hxp"}, options), white(kDone) + prompt());
  }
}

// A command block that runs as written, with the output shown after it.
struct DocCommand {
  std::string where;
  std::string text;
  std::optional<std::string> output;
};

// The ```sh blocks of a Markdown file that run here, in order. Fails the
// test for a block whose marking does not fit the rules above.
std::vector<DocCommand> documented_commands(const fs::path& path) {
  std::vector<DocCommand> commands;
  bool after_run = false;  // whether the fence before is a ```sh block that runs here
  for (const Fence& fence : markdown_fences(path)) {
    const bool elsewhere = fence.marker.starts_with("command:");
    const bool not_run = fence.marker.starts_with("not run:");
    const bool output = fence.marker == "output";
    if (fence.info != "sh" && fence.info != "hxp" && fence.info != "text" && !fence.info.empty())
      ADD_FAILURE() << fence.where << ": fence commands as ```sh, output as ```text, forms as ```, not ```"
                    << fence.info;
    if ((elsewhere || not_run) && fence.info != "sh") ADD_FAILURE() << fence.where << ": a mark for a ```sh block";
    if (not_run && trimmed(fence.marker.substr(8)).empty())
      ADD_FAILURE() << fence.where << ": say why the block is not run";
    if (output && (fence.info != "text" || !after_run)) {
      ADD_FAILURE() << fence.where << ": an output block belongs right after a ```sh block that runs";
    } else if (output) {
      commands.back().output = fence.text;
    }
    after_run = fence.info == "sh" && !elsewhere && !not_run;
    if (after_run) commands.push_back({fence.where, fence.text, std::nullopt});
  }
  return commands;
}

// A copy of the source tree as a clone holds it: without the build
// directories and git's own files.
void copy_source_tree(const fs::path& to) {
  fs::create_directories(to);
  for (const fs::directory_entry& entry : fs::directory_iterator(kSource)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("build") || name.starts_with(".git")) continue;
    fs::copy(entry.path(), to / name, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  }
}

bool valid_utf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const std::size_t length = byte < 0x80          ? 1
                               : (byte >> 5) == 0x06 ? 2
                               : (byte >> 4) == 0x0E ? 3
                               : (byte >> 3) == 0x1E ? 4
                                                     : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
}

// What a UTF-8 terminal shows of each output captured in a file, colours
// left out: hexpoke's lines are Shift_JIS there (on a terminal it writes
// UTF-8 itself), every other line is already as shown. One conversion for
// all of them.
std::vector<std::string> as_shown(const std::vector<std::string>& outputs) {
  std::vector<std::vector<std::string>> lines(outputs.size());
  std::vector<std::string> sjis_lines;
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    std::istringstream in(outputs[i]);
    for (std::string line; std::getline(in, line);) {
      lines[i].push_back(line);
      if (!valid_utf8(line)) sjis_lines.push_back(line);
    }
  }
  std::vector<std::string> converted;
  if (!sjis_lines.empty()) converted = reference_conversion(sjis_lines, "shift_jis", "utf-8");
  std::vector<std::string> shown(outputs.size());
  std::size_t next = 0;
  for (std::size_t i = 0; i < outputs.size(); ++i)
    for (const std::string& line : lines[i]) shown[i] += text_of(valid_utf8(line) ? line : converted[next++]) + "\n";
  return shown;
}

class DocumentedCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testing_windows_program() || std::getenv("HEXPOKE_RUNNER"))
      GTEST_SKIP() << "the documented commands run the Linux programs";
  }
};

TEST_F(DocumentedCommands, TheReadmeAndTheExamplesShowCommandsThatRun) {
  EXPECT_FALSE(documented_commands(kSource / "README.md").empty());
  EXPECT_FALSE(documented_commands(kSource / "examples" / "README.md").empty());
}

TEST_F(DocumentedCommands, EachRunsAsWrittenOnAFreshCopy) {
  const char* programs[][2] = {{"hexpoke", HEXPOKE_PROGRAM}, {"hxp", HXP_PROGRAM}};
  std::vector<DocCommand> shown;  // the blocks that show their output
  std::vector<std::string> outputs;
  for (const fs::path& document : {fs::path("README.md"), fs::path("HACKING.md"), fs::path("examples") / "README.md"}) {
    TempDir scratch;
    const fs::path copy = scratch.path() / "source", bin = scratch.path() / "bin", tmp = scratch.path() / "tmp";
    copy_source_tree(copy);
    fs::create_directories(bin);
    fs::create_directories(tmp);
    for (auto [name, program] : programs) fs::create_symlink(fs::absolute(program), bin / name);
    for (const DocCommand& command : documented_commands(kSource / document)) {
      // Each block in a shell of its own, which stops at the first command
      // that fails, and afterwards must still stand where it started. A
      // session of its own has no terminal, and the time limit ends the
      // whole session.
      scratch.write("block.sh", command.text +
                                    "[ \"$PWD\" = \"$DOCS_TOP\" ] || "
                                    "{ echo \"the block leaves the shell in $PWD\"; exit 99; }\n");
      const std::string run = "cd '" + copy.string() + "' && DOCS_TOP='" + copy.string() + "' PATH='" +
                              bin.string() + "':\"$PATH\" TMPDIR='" + tmp.string() +
                              "' LC_ALL=C setsid -w timeout 60 bash -eu '" + scratch.file("block.sh") +
                              "' </dev/null >'" + scratch.file("output") + "' 2>&1";
      const int status = std::system(run.c_str());
      const std::string output = scratch.read("output");
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
          << command.where << ": the block failed:\n" << command.text << "its output:\n" << output;
      if (command.output) {
        shown.push_back(command);
        outputs.push_back(output);
      }
    }
  }
  outputs = as_shown(outputs);
  for (std::size_t i = 0; i < shown.size(); ++i)
    EXPECT_EQ(outputs[i], *shown[i].output) << shown[i].where << ": the block prints other output:\n" << shown[i].text;
}

// The anchor of a heading, as GitHub makes it: lower case, blanks as
// hyphens, other punctuation left out.
std::string anchor_of(const std::string& heading) {
  std::string anchor;
  for (char c : heading) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || c == '-' || c == '_' || byte >= 0x80) {
      anchor += static_cast<char>(std::tolower(byte));
    } else if (c == ' ') {
      anchor += '-';
    }
  }
  return anchor;
}

// The lines of a Markdown file outside its fenced blocks, with their places.
std::vector<std::pair<std::string, std::string>> prose_lines(const fs::path& path) {
  const std::vector<std::string> lines = read_lines(path);
  std::vector<std::pair<std::string, std::string>> prose;
  bool fenced = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (trimmed(lines[i]).starts_with("```")) {
      fenced = !fenced;
    } else if (!fenced) {
      prose.emplace_back(place(path, i), lines[i]);
    }
  }
  return prose;
}

std::set<std::string> anchors_of(const fs::path& path) {
  std::set<std::string> anchors;
  for (const auto& [where, line] : prose_lines(path)) {
    const std::size_t level = line.find_first_not_of('#');
    if (level > 0 && level != std::string::npos && line[level] == ' ') anchors.insert(anchor_of(line.substr(level + 1)));
  }
  return anchors;
}

TEST(DocumentLinks, LeadToFilesAndSectionsThatAreThere) {
  // A link into the source tree, [text](path#section), from the guides and
  // the examples' README: moving a section from one guide to the other must
  // take its links along.
  const std::regex link(R"(\]\(([^)\s]+)\))");
  std::size_t links = 0;
  for (const fs::path& document : {kSource / "README.md", kSource / "HACKING.md", kSource / "examples" / "README.md"}) {
    ASSERT_TRUE(fs::exists(document)) << document;
    for (const auto& [where, line] : prose_lines(document)) {
      for (std::sregex_iterator it(line.begin(), line.end(), link), end; it != end; ++it) {
        const std::string target = (*it)[1];
        if (target.starts_with("http:") || target.starts_with("https:") || target.starts_with("mailto:")) continue;
        ++links;
        const std::size_t hash = target.find('#');
        const fs::path file = hash == 0 ? document : document.parent_path() / target.substr(0, hash);
        if (!fs::exists(file)) {
          ADD_FAILURE() << where << ": " << target << " leads to no file";
        } else if (hash != std::string::npos && !anchors_of(file).contains(target.substr(hash + 1))) {
          ADD_FAILURE() << where << ": " << target << " leads to no section of " << file.filename();
        }
      }
    }
  }
  EXPECT_GT(links, 0u);
}

TEST(WindowsSteps, TheExamplesRunInCmdExeAsWritten) {
  // The plain blocks of the section "On Windows" in examples/README.md, one
  // after another in one cmd.exe, started in a folder laid out as the .zip
  // is: the programs beside examples/.
  if (!testing_windows_program()) GTEST_SKIP() << "cmd.exe runs under Wine, beside the Windows programs";
  const fs::path readme = kSource / "examples" / "README.md";
  const std::vector<std::string> lines = read_lines(readme);
  const auto heading = std::find(lines.begin(), lines.end(), "## On Windows");
  ASSERT_NE(heading, lines.end()) << "examples/README.md has no section On Windows";
  const auto next = std::find_if(heading + 1, lines.end(), [](const std::string& line) { return line.starts_with("## "); });
  const std::size_t section = static_cast<std::size_t>(heading - lines.begin()) + 1;
  const std::size_t section_end = static_cast<std::size_t>(next - lines.begin()) + 1;
  std::string steps;
  for (const Fence& fence : markdown_fences(readme)) {
    const std::size_t line = std::stoul(fence.where.substr(fence.where.rfind(':') + 1));
    if (!fence.info.empty() || line < section || line >= section_end) continue;
    std::istringstream in(fence.text);
    for (std::string step; std::getline(in, step);) steps += step + "\r\n";
  }
  ASSERT_FALSE(steps.empty());
  TempDir package;
  fs::copy(kSource / "examples", package.path() / "examples", fs::copy_options::recursive);
  for (const char* variable : {"HEXPOKE_PROGRAM", "HXP_PROGRAM"})
    fs::copy_file(std::getenv(variable), package.path() / fs::path(std::getenv(variable)).filename());
  package.write("steps.bat", steps);
  RunOptions options;
  options.cwd = package.path();
  options.timeout = std::chrono::seconds(60);
  RunResult run = run_platform_program("cmd", {"/c", "steps.bat"}, options);
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  const std::string shown = run.out + run.err;  // cmd.exe's echo and type; hxp's messages
  for (const char* text : {"Hello, World!", "fix.hxp: applied: 2 files", "lives=5", "unfix.hxp: applied: 2 files"})
    EXPECT_NE(shown.find(text), std::string::npos) << text << " in\n" << shown;
  EXPECT_EQ(shown.find("not recognized"), std::string::npos) << shown;
}

}  // namespace
}  // namespace hexpoke::testing
