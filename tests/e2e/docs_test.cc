// Every patch script that the README and the manual pages show works as it
// stands: saved as a file beside target files made to fit it and run, it is
// applied without a single error report. The scripts are the README's
// ```hxp blocks and the manual pages' .EX blocks that follow a line
// `.\" patch script`.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/messages.h"
#include "support/program.h"
#include "support/temp_dir.h"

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
  return path.filename().string() + ":" + std::to_string(index + 1);
}

// The ```hxp blocks of a Markdown file; a block indented inside a list loses
// its fence's indentation.
std::vector<DocScript> markdown_scripts(const fs::path& path) {
  const std::vector<std::string> lines = read_lines(path);
  std::vector<DocScript> scripts;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::size_t indent = lines[i].find_first_not_of(' ');
    if (indent == std::string::npos || lines[i].substr(indent) != "```hxp") continue;
    DocScript script{place(path, i), ""};
    while (++i < lines.size() && lines[i].find("```") == std::string::npos) {
      const std::string& line = lines[i];
      script.text += line.substr(std::min({indent, line.find_first_not_of(' '), line.size()})) + "\n";
    }
    scripts.push_back(script);
  }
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

}  // namespace
}  // namespace hexpoke::testing
