// The run that ships against the reference it replaces. The input is a
// script; three copies of a small folder of targets get it, and:
//   - the line-by-line reference run (script/run.h) runs it in the first;
//   - hexpoke's run on the transaction (run_script_whole) in the second,
//     with every buffer a few bytes long, so that each script crosses the
//     boundaries of blocks, pages and journal streams that large files do;
//   - hxp apply in the third, with the same buffers.
// hexpoke's run must tell every report the reference tells, in the same
// order, and leave every byte as the reference leaves it, and no journal.
// hxp apply must either apply the script to exactly the bytes of a clean
// reference run, or refuse it and change nothing.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "hxp/apply/hexpoke_run.h"
#include "hxp/diagnostics.h"
#include "hxp/script_commands.h"
#include "patch/buffer_sizes.h"
#include "patch/target_files.h"
#include "platform/native_paths.h"
#include "script/run.h"

namespace {

using namespace hexpoke;
namespace fs = std::filesystem;

[[noreturn]] void fail(const std::string& what, const std::string& detail = {}) {
  std::cerr << "run_fuzz: " << what << "\n" << detail << "\n";
  std::abort();
}

class Recorder : public Reporter {
 public:
  void line_done(const Finding& finding, Pass pass) override {
    if (finding.code == MSG_DONE) return;
    heard += pass == Pass::validate ? "fault " + std::to_string(finding.line) + " " + std::to_string(finding.code) + "\n"
                                    : "failed " + std::to_string(finding.line) + "\n";
  }
  void write_failed(const Finding& finding) override {
    heard += "write failed " + std::to_string(finding.line) + " " + std::to_string(finding.code) + "\n";
  }
  void script_trouble(ScriptTrouble trouble) override {
    heard += "trouble " + std::to_string(static_cast<int>(trouble)) + "\n";
  }
  void rejected(std::uint64_t lines) override { heard += "rejected " + std::to_string(lines) + "\n"; }
  void applied(std::uint64_t failures) override { heard += "applied " + std::to_string(failures) + "\n"; }

  std::string heard;
};

class Quiet : public hxp::Diagnostics {
 public:
  void line(std::string_view) override {}
};

std::string counting(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i);
  return bytes;
}

const std::vector<std::pair<std::string, std::string>>& layout() {
  static const std::vector<std::pair<std::string, std::string>> files = {
      {"a.bin", counting(0x200)}, {"sub/b.bin", counting(0x10)}, {"ro.bin", "ro\n"}, {"sub/empty", ""}};
  return files;
}

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A folder of its own for each run, laid out anew for each input.
struct Folder {
  explicit Folder(const fs::path& root) : path(root) {}
  void lay_out(std::string_view script) const {
    fs::remove_all(path);
    fs::create_directories(path / "sub");
    for (const auto& [name, bytes] : layout()) write(path / name, bytes);
    write(path / "fix.hxp", script);
  }
  std::string state() const {
    std::string all;
    for (const auto& [name, bytes] : layout()) all += name + ":" + read(path / name) + "\n";
    return all;
  }
  std::string program_dir() const { return platform::program_path(path.string()); }
  std::string script() const { return platform::program_path((path / "fix.hxp").string()); }
  bool has_journal() const { return fs::exists(path / "fix.hxp-journal"); }

  fs::path path;
};

fs::path* root;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // In memory where it can be: every apply flushes its journal and files.
  std::string pattern = fs::is_directory("/dev/shm") ? "/dev/shm/hexpoke-run-fuzz-XXXXXX" : "/tmp/hexpoke-run-fuzz-XXXXXX";
  if (!mkdtemp(pattern.data())) fail("no scratch folder");
  root = new fs::path(pattern);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view script(reinterpret_cast<const char*>(data), size);
  // A PATH line may reach anywhere; the fuzzer's scripts stay in their folder.
  if (script.find("PATH") != std::string_view::npos || script.find("path") != std::string_view::npos) return 0;
  // Whether a script of hxp's is whole is judged by hexpoke's run alone.
  if (script.find("hxp") != std::string_view::npos) return 0;
  const Folder reference(*root / "reference"), whole(*root / "whole"), hxp_apply(*root / "hxp");
  for (const Folder* folder : {&reference, &whole, &hxp_apply}) folder->lay_out(script);

  ScopedBufferSizes small({5, 3, 7, 4, 1});
  Recorder expected;
  PatchContext context;
  context.script_dir = context.target_dir = reference.program_dir();
  OpenEachTime files;
  run_script(context, files, expected, reference.script());

  Recorder heard;
  hxp::run_script_whole(platform::Name{whole.script()}, whole.program_dir(), heard);
  if (heard.heard != expected.heard) fail("hexpoke's run tells another story", expected.heard + "---\n" + heard.heard);
  if (whole.state() != reference.state()) fail("hexpoke's run leaves other bytes");
  if (whole.has_journal()) fail("hexpoke's run left its journal");

  hxp::ScriptOptions options;
  options.quiet = true;
  options.outside = true;
  Quiet quiet;
  hxp::ExitStatus status = hxp::apply_script(platform::Name{hxp_apply.script()}, options, quiet);
  if (status == hxp::kSuccess) {
    bool clean = expected.heard.ends_with("applied 0\n");
    if (!clean || hxp_apply.state() != reference.state()) fail("hxp applied what the reference does not", expected.heard);
  } else {
    Folder untouched(*root / "untouched");
    untouched.lay_out(script);
    if (hxp_apply.state() != untouched.state()) fail("hxp refused the script and changed a file");
  }
  if (hxp_apply.has_journal()) fail("hxp apply left its journal");
  return 0;
}
