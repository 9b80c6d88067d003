// hxp apply and hxp recover against power cuts. A kill keeps every write the
// kernel has accepted; a power cut keeps only what was flushed, and of the
// rest any part, in any order. So: the changes that a run makes to its folder
// are recorded (crash_recorder.cc, preloaded into the program), every state
// that a power cut at any moment may leave on a POSIX file system is built
// from that record, and hxp recover is run on each. Every target must then be
// all as it was or all as the script makes it, byte for byte and size for
// size, all of them on the same side; recover must end with status 0 and the
// journal must be gone. Then the same for recover itself, cut at every step
// of a recovery and run again.
//
// What a POSIX file system promises after a power cut, and the model here:
// - a write or a cut (truncate) of a file is on the disk once a later flush
//   (fsync, fdatasync) of that file has ended; until then it may be lost,
//   and a write may be torn at 512-byte sectors;
// - a new name (create, link), a removed name or a rename is on the disk once
//   a later flush of its folder has ended; a rename is whole or not at all;
// - anything else may or may not have reached the disk, independently.
// For every moment of the run, the states built are: everything that is not
// on the disk kept; all of it lost; each change lost alone; each kept alone;
// and each write torn at a 512-byte sector boundary, only its first sectors
// kept or only its last.
//
// A state is built in the very folder that was recorded (a journal may hold
// full paths, and a state built elsewhere would let recover reach the
// recorded files), every file created anew: recover sees new inodes, as after
// a reboot, and has to decide from the bytes.
//
// The test knows nothing of the journal but its name: the record and the
// model follow whatever the program does with its files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/program.h"
#include "support/temp_dir.h"

#ifndef HEXPOKE_CRASH_RECORDER
#define HEXPOKE_CRASH_RECORDER ""
#endif

namespace hexpoke::testing {
namespace {

namespace fs = std::filesystem;

// The files of a folder by their path from it.
using Files = std::map<std::string, std::string>;

constexpr std::uint64_t kSector = 512;

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Files files_in(const fs::path& root) {
  Files files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
    if (!entry.is_directory()) files[fs::relative(entry.path(), root).string()] = read_all(entry.path());
  return files;
}

std::string folder_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// ---- The record, read into changes --------------------------------------------

// One change that the program made, as the model knows it: files by a number
// of the model's own, folders by their path.
struct Change {
  enum Kind { write, resize, name, unname, rename, flush_file, flush_folder, flush_all } kind;
  int file = -1;
  std::string folder;          // where a name changes; the folder flushed
  std::string path, to;        // the name given, removed, or renamed (to)
  std::uint64_t offset = 0;    // of a write; the size of a resize
  std::string bytes;           // of a write
};

// What a run did to its folder: the files it started with, and its changes.
struct Recording {
  Files before;
  std::map<int, std::string> first_names;  // each file's name, for messages
  std::vector<Change> changes;
  std::string problem;  // a record that the model cannot follow
};

class RecordReader {
 public:
  explicit RecordReader(const Files& before) {
    recording_.before = before;
    for (const auto& [path, bytes] : before) names_[path] = new_file(path);
  }

  Recording read(const std::string& record) {
    std::istringstream in(record);
    for (std::string line; problem().empty() && std::getline(in, line);) {
      std::istringstream fields(line);
      std::string kind;
      fields >> kind;
      if (kind == "W") {
        unsigned long inode;
        std::uint64_t offset, count;
        fields >> inode >> offset >> count;
        std::string bytes(count, '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(count));
        add({Change::write, file_of(inode), "", "", "", offset, bytes});
      } else if (!line.empty()) {
        follow(kind, fields, line);
      }
    }
    return recording_;
  }

 private:
  const std::string& problem() const { return recording_.problem; }
  void fail(const std::string& why) {
    if (recording_.problem.empty()) recording_.problem = why;
  }

  int new_file(const std::string& name) {
    int file = next_file_++;
    recording_.first_names[file] = name;
    return file;
  }

  void add(Change change) { recording_.changes.push_back(std::move(change)); }

  int file_of(unsigned long inode) {
    auto known = inodes_.find(inode);
    if (known != inodes_.end() && known->second >= 0) return known->second;
    fail("a change of inode " + std::to_string(inode) + ", never seen opened or named");
    return -1;
  }

  std::string rest_of(std::istringstream& fields) {
    std::string rest;
    std::getline(fields >> std::ws, rest);
    return rest;
  }

  void follow(const std::string& kind, std::istringstream& fields, const std::string& line) {
    unsigned long inode = 0;
    if (kind == "O") {
      int fd;
      char what;
      fields >> fd >> inode >> what;
      opened(inode, what, rest_of(fields));
    } else if (kind == "T") {
      int fd;
      fields >> fd >> inode;
      inodes_[inode] = new_file("an unnamed file in " + rest_of(fields));
    } else if (kind == "X") {
      std::uint64_t size;
      fields >> inode >> size;
      add({Change::resize, file_of(inode), "", "", "", size, ""});
    } else if (kind == "F") {
      fields >> inode;
      auto folder = folder_inodes_.find(inode);
      if (folder != folder_inodes_.end())
        add({Change::flush_folder, -1, folder->second, "", "", 0, ""});
      else
        add({Change::flush_file, file_of(inode), "", "", "", 0, ""});
    } else if (kind == "S") {
      add({Change::flush_all, -1, "", "", "", 0, ""});
    } else if (kind == "L") {
      fields >> inode;
      std::string path = rest_of(fields);
      int file = file_of(inode);
      if (names_.count(path)) return fail("a link over the existing name " + path);
      names_[path] = file;
      add({Change::name, file, folder_of(path), path, "", 0, ""});
    } else if (kind == "R") {
      std::string paths = rest_of(fields);
      std::size_t tab = paths.find('\t');
      std::string from = paths.substr(0, tab), to = tab == std::string::npos ? "" : paths.substr(tab + 1);
      auto moved = names_.find(from);
      if (moved == names_.end()) return fail("a rename of " + from + ", which the model does not hold");
      int file = moved->second;
      names_.erase(moved);
      names_[to] = file;
      add({Change::rename, file, folder_of(from), from, to, 0, ""});
    } else if (kind == "U") {
      std::string path = rest_of(fields);
      if (!names_.erase(path)) return fail("the removal of " + path + ", which the model does not hold");
      add({Change::unname, -1, folder_of(path), path, "", 0, ""});
    } else {
      fail("the record cannot be followed: " + line);
    }
  }

  // An open binds the inode to the file that the name holds; an open that
  // created its file gives it the name.
  void opened(unsigned long inode, char what, const std::string& path) {
    if (what == 'd') {
      folder_inodes_[inode] = path;
      return;
    }
    auto named = names_.find(path);
    if (what == 'n') {
      if (named != names_.end()) return fail("an open that created " + path + ", a name the model holds");
      int file = new_file(path);
      inodes_[inode] = names_[path] = file;
      add({Change::name, file, folder_of(path), path, "", 0, ""});
      return;
    }
    if (named == names_.end()) return fail("an open of " + path + ", which the model does not hold");
    auto bound = inodes_.find(inode);
    if (bound != inodes_.end() && bound->second != named->second)
      return fail("an open of " + path + " reaches inode " + std::to_string(inode) + " of another file");
    inodes_[inode] = named->second;
    if (what == 't') add({Change::resize, named->second, "", "", "", 0, ""});
  }

  Recording recording_;
  std::map<std::string, int> names_;  // the names as the program sees them
  std::map<unsigned long, int> inodes_;
  std::map<unsigned long, std::string> folder_inodes_;
  int next_file_ = 0;
};

// ---- States after a power cut ----------------------------------------------------

// A state a power cut may leave: the changes before `point` that reached the
// disk (kept), one of them perhaps torn (only the bytes from `from` to `to`
// of that write).
struct Cut {
  std::size_t point = 0;
  std::vector<bool> kept;
  std::optional<std::size_t> torn;
  std::uint64_t from = 0, to = 0;
};

class Model {
 public:
  explicit Model(Recording recording) : recording_(std::move(recording)) {}

  std::size_t size() const { return recording_.changes.size(); }

  // The files of the folder as the state holds them.
  Files replay(const Cut& cut) const {
    std::map<int, std::string> contents;
    std::map<std::string, int> names;
    int file = 0;
    for (const auto& [path, bytes] : recording_.before) {
      contents[file] = bytes;
      names[path] = file++;
    }
    for (std::size_t i = 0; i < cut.point; ++i) {
      if (!cut.kept[i]) continue;
      const Change& change = recording_.changes[i];
      switch (change.kind) {
        case Change::write: {
          std::uint64_t from = 0, to = change.bytes.size();
          if (cut.torn == i) from = cut.from, to = cut.to;
          std::string& bytes = contents[change.file];
          if (bytes.size() < change.offset + to) bytes.resize(change.offset + to, '\0');
          bytes.replace(change.offset + from, to - from, change.bytes, from, to - from);
          break;
        }
        case Change::resize:
          contents[change.file].resize(change.offset, '\0');
          break;
        case Change::name:
          names[change.path] = change.file;
          break;
        case Change::unname:
          names.erase(change.path);
          break;
        case Change::rename:
          names.erase(change.path);
          names[change.to] = change.file;
          break;
        default:
          break;
      }
    }
    Files files;
    for (const auto& [path, file_number] : names) files[path] = contents[file_number];
    return files;
  }

  // Whether change i is on the disk at a cut at point: a later flush of what
  // it changed has ended before the cut.
  bool on_disk(std::size_t i, std::size_t point) const {
    const Change& change = recording_.changes[i];
    bool file_flushed = false, from_flushed = false, to_flushed = false;
    std::string to_folder = change.kind == Change::rename ? folder_of(change.to) : change.folder;
    for (std::size_t j = i + 1; j < point; ++j) {
      const Change& flush = recording_.changes[j];
      if (flush.kind == Change::flush_all) return true;
      if (flush.kind == Change::flush_file && flush.file == change.file) file_flushed = true;
      if (flush.kind == Change::flush_folder && flush.folder == change.folder) from_flushed = true;
      if (flush.kind == Change::flush_folder && flush.folder == to_folder) to_flushed = true;
    }
    switch (change.kind) {
      case Change::write:
      case Change::resize:
        return file_flushed;
      case Change::name:
      case Change::unname:
        return from_flushed;
      case Change::rename:
        return from_flushed && to_flushed;
      default:
        return true;  // a flush changes nothing
    }
  }

  // Every state to try at a cut at point.
  std::vector<Cut> cuts_at(std::size_t point) const {
    std::vector<std::size_t> loose;  // the changes that may or may not be there
    for (std::size_t i = 0; i < point; ++i)
      if (!on_disk(i, point)) loose.push_back(i);
    Cut all{point, std::vector<bool>(point, true), std::nullopt, 0, 0};
    Cut none = all;
    for (std::size_t i : loose) none.kept[i] = false;
    std::vector<Cut> cuts = {all, none};
    for (std::size_t i : loose) {
      Cut lost = all, alone = none;
      lost.kept[i] = false;
      alone.kept[i] = true;
      cuts.push_back(lost);
      cuts.push_back(alone);
      const Change& change = recording_.changes[i];
      if (change.kind != Change::write) continue;
      // Torn at the sector boundary nearest its middle: only the sectors
      // before it kept, or only those after it. (Each boundary more would
      // add two states for every write and find little more: recover sees
      // a mixture of old and new bytes either way.)
      std::uint64_t start = change.offset, end = change.offset + change.bytes.size();
      std::uint64_t first = (start / kSector + 1) * kSector, last = (end - 1) / kSector * kSector;
      if (first > last) continue;
      std::uint64_t middle = (first + last) / 2 / kSector * kSector;
      Cut head = all, tail = all;
      head.torn = tail.torn = i;
      head.from = 0, head.to = middle - start;
      tail.from = middle - start, tail.to = end - start;
      cuts.push_back(head);
      cuts.push_back(tail);
    }
    return cuts;
  }

  // The cut in words, for a failure.
  std::string describe(const Cut& cut) const {
    std::string text = "cut after " + std::to_string(cut.point) + " of " + std::to_string(size()) + " changes";
    if (cut.point > 0) text += " (the last: " + describe(recording_.changes[cut.point - 1]) + ")";
    for (std::size_t i = 0; i < cut.point; ++i) {
      if (!cut.kept[i]) text += "\n  lost: " + describe(recording_.changes[i]);
      if (cut.torn == i)
        text += "\n  torn, only bytes " + std::to_string(cut.from) + " to " + std::to_string(cut.to) +
                " kept: " + describe(recording_.changes[i]);
    }
    return text;
  }

  std::string describe(const Change& change) const {
    auto file = [&] {
      auto name = recording_.first_names.find(change.file);
      return name == recording_.first_names.end() ? std::string("?") : name->second;
    };
    switch (change.kind) {
      case Change::write:
        return "write of " + std::to_string(change.bytes.size()) + " bytes at " + std::to_string(change.offset) +
               " to " + file();
      case Change::resize:
        return file() + " cut to " + std::to_string(change.offset) + " bytes";
      case Change::name:
        return file() == change.path ? "the new file " + change.path : "the name " + change.path + " given to " + file();
      case Change::unname:
        return "the name " + change.path + " removed";
      case Change::rename:
        return "rename of " + change.path + " to " + change.to;
      case Change::flush_file:
        return "flush of " + file();
      case Change::flush_folder:
        return "flush of the folder " + change.folder;
      case Change::flush_all:
        return "flush of everything";
    }
    return "?";
  }

 private:
  Recording recording_;
};

std::size_t hash_of(const Files& files) {
  std::size_t hash = 0;
  for (const auto& [path, bytes] : files)
    for (std::size_t part : {std::hash<std::string>()(path), std::hash<std::string>()(bytes), bytes.size()})
      hash = hash * 1099511628211u ^ part;
  return hash;
}

// ---- The runs --------------------------------------------------------------------

constexpr char kScript[] = "patch.hxp";
constexpr char kJournal[] = "patch.hxp-journal";

// Three targets of three pages of 64 KiB and a few bytes; a stretch of seven
// bytes changes every 19,997 bytes and across each boundary of two pages, so
// that a page is written in several stretches and a stretch in two pages;
// the last file grows into a page of its own.
constexpr int kTargets = 3;
constexpr std::size_t kTargetSize = 3 * 64 * 1024;

std::string target_name(int target) { return "t" + std::to_string(target) + ".bin"; }

class HxpPowerCut : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("HEXPOKE_RUNNER") || testing_windows_program())
      GTEST_SKIP() << "the program runs under a runner, which a preloaded library cannot record";
    if (!fs::exists(HEXPOKE_CRASH_RECORDER)) GTEST_SKIP() << "the recording library was not built";
    root = dir.path() / "root";
    fs::create_directories(dir.path() / "original");
    fs::create_directories(dir.path() / "modified");
    for (int target = 0; target < kTargets; ++target) {
      std::string bytes = counting_bytes(kTargetSize + static_cast<std::size_t>(target) * 3);
      std::string changed = bytes;
      auto change_stretch = [&](std::size_t at) {
        for (std::size_t i = at; i < std::min(at + 7, changed.size()); ++i) changed[i] = static_cast<char>(~changed[i]);
      };
      for (std::size_t at = static_cast<std::size_t>(target); at < changed.size(); at += 19997) change_stretch(at);
      for (std::size_t page = 64 * 1024; page < changed.size(); page += 64 * 1024) change_stretch(page - 3);
      if (target == kTargets - 1) changed += std::string(999, '\x5A') + '\x01';
      dir.write("original/" + target_name(target), bytes);
      dir.write("modified/" + target_name(target), changed);
    }
    RunOptions options;
    options.cwd = dir.path();
    RunResult diff = run_hxp({"diff", "original", "modified", "-o", kScript}, options);
    ASSERT_EQ(diff.exit_code, 0) << diff.err;
    original = files_in(dir.path() / "original");
    modified = files_in(dir.path() / "modified");
    original[kScript] = modified[kScript] = dir.read(kScript);
  }

  // Lays the state out in the recorded folder, every file new. With
  // HEXPOKE_POWER_CUT_SAME_INODES=1 the files that stand at a name are
  // rewritten in place instead, keeping their inodes: a way to tell, by
  // hand, a fault in what recover does with the bytes from one in how it
  // knows its files.
  void lay_out(const Files& files) {
    const char* same_inodes = std::getenv("HEXPOKE_POWER_CUT_SAME_INODES");
    if (same_inodes && std::string(same_inodes) == "1" && fs::exists(root)) {
      for (const auto& [path, bytes] : files_in(root))
        if (!files.count(path)) fs::remove(root / path);
    } else {
      fs::remove_all(root);
    }
    fs::create_directories(root);
    for (const auto& [path, bytes] : files) {
      fs::create_directories((root / path).parent_path());
      std::ofstream out(root / path, std::ios::binary);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
  }

  // What a program needs in its environment to record its changes of the
  // folder into the log.
  std::vector<std::string> recording_environment(const fs::path& log) const {
    const char* asan = std::getenv("ASAN_OPTIONS");
    return {std::string("LD_PRELOAD=") + HEXPOKE_CRASH_RECORDER, "HXP_RECORD_ROOT=" + root.string(),
            "HXP_RECORD_LOG=" + log.string(),
            // A program built with AddressSanitizer by g++ wants its runtime
            // loaded before any other library; the preloaded one comes first.
            std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0"};
  }

  // The changes of a run that started on the files `before`, read from its
  // log. The model, everything kept, must come to what the run left.
  Recording read_record(const Files& before, const fs::path& log) const {
    Recording recording = RecordReader(before).read(read_all(log));
    if (recording.problem.empty()) {
      Model model(recording);
      Cut whole{model.size(), std::vector<bool>(model.size(), true), std::nullopt, 0, 0};
      if (model.replay(whole) != files_in(root))
        recording.problem = "the record, replayed whole, does not give the files that the run left";
    }
    return recording;
  }

  // Runs hxp in the folder as it stands, recording its changes.
  Recording record(const std::vector<std::string>& arguments, RunResult& result) {
    Files before = files_in(root);
    // Each recorded file keeps a second name until the test ends, so that no
    // file laid out later gets its inode number by chance.
    fs::create_directories(dir.path() / "held");
    for (const auto& [path, bytes] : before)
      fs::create_hard_link(root / path, dir.path() / "held" / std::to_string(held_++));
    fs::path log = dir.path() / "record";
    fs::remove(log);
    RunOptions options;
    options.cwd = root;
    options.environment = recording_environment(log);
    result = run_hxp(arguments, options);
    return read_record(before, log);
  }

  // Whether the files after a recover are what they must be; else what is wrong.
  std::string judge(const RunResult& recover) {
    Files after = files_in(root);
    std::string wrong;
    if (recover.exit_code != 0)
      wrong += "recover ended with status " + std::to_string(recover.exit_code) + ", signal " +
               std::to_string(recover.signal) + "\n";
    if (after.count(kJournal)) wrong += "the journal is still there\n";
    int old_ones = 0, new_ones = 0;
    for (const auto& [path, bytes] : after) {
      if (path == kJournal) continue;
      auto was = original.find(path);
      if (was == original.end()) {
        wrong += path + " is left over\n";
      } else if (path != kScript) {
        if (bytes == was->second) ++old_ones;
        if (bytes == modified.at(path)) ++new_ones;
        if (bytes != was->second && bytes != modified.at(path))
          wrong += path + " is neither as it was nor as the script makes it (" + std::to_string(bytes.size()) +
                   " bytes)\n";
      } else if (bytes != was->second) {
        wrong += "the script changed\n";
      }
    }
    for (const auto& [path, bytes] : original)
      if (!after.count(path)) wrong += path + " is gone\n";
    if (wrong.empty() && old_ones != kTargets && new_ones != kTargets)
      wrong += std::to_string(old_ones) + " targets as they were, " + std::to_string(new_ones) +
               " as the script makes them\n";
    return wrong.empty() ? "" : wrong + "recover said:\n" + recover.err;
  }

  // Builds every state of a power cut during the recorded run of `what`,
  // runs hxp recover on each distinct one, judges what it leaves, and says
  // how many were tried.
  void cut_everywhere(const Model& model, const std::string& what) {
    std::size_t built = 0, tried = 0, failed = 0;
    std::set<std::size_t> seen;
    for (std::size_t point = 0; point <= model.size(); ++point) {
      for (const Cut& cut : model.cuts_at(point)) {
        ++built;
        Files state = model.replay(cut);
        if (!seen.insert(hash_of(state)).second) continue;
        ++tried;
        lay_out(state);
        RunOptions options;
        options.cwd = root;
        RunResult recover = run_hxp({"recover", kScript}, options);
        if (std::string wrong = judge(recover); !wrong.empty()) {
          // The first few in full; the rest are counted.
          if (++failed <= 5) ADD_FAILURE() << model.describe(cut) << "\n" << wrong;
        }
      }
    }
    EXPECT_EQ(failed, 0u) << "of " << tried << " states";
    std::printf("power cuts of %s: %zu states tried, %s (%zu changes, %zu states built)\n", what.c_str(), tried,
                failed == 0 ? "every one recovered" : (std::to_string(failed) + " not recovered").c_str(),
                model.size(), built);
  }

  // Records hxp apply on the original files.
  Recording record_apply() {
    lay_out(original);
    RunResult apply;
    Recording applied = record({"apply", kScript}, apply);
    EXPECT_EQ(apply.exit_code, 0) << apply.err;
    EXPECT_EQ(files_in(root), modified);
    return applied;
  }

  TempDir dir;
  fs::path root;
  Files original, modified;
  int held_ = 0;
};

TEST_F(HxpPowerCut, EveryStateOfAnApplyCutShortRecovers) {
  Recording applied = record_apply();
  ASSERT_EQ(applied.problem, "");
  cut_everywhere(Model(applied), "hxp apply");
}

// From a state in the middle of the targets' writes (everything up to the
// middle write kept), recover is recorded, and every state of a cut during
// it is recovered again.
TEST_F(HxpPowerCut, EveryStateOfARecoverCutShortRecovers) {
  Recording applied = record_apply();
  ASSERT_EQ(applied.problem, "");
  std::vector<std::size_t> target_writes;
  for (std::size_t i = 0; i < applied.changes.size(); ++i) {
    const Change& change = applied.changes[i];
    const std::string& name = applied.first_names[change.file];
    if (change.kind == Change::write && original.count(name) && name != kScript) target_writes.push_back(i);
  }
  ASSERT_GE(target_writes.size(), 2u);
  std::size_t middle = target_writes[target_writes.size() / 2] + 1;
  lay_out(Model(applied).replay({middle, std::vector<bool>(middle, true), std::nullopt, 0, 0}));
  RunResult recover;
  Recording recovered = record({"recover", kScript}, recover);
  ASSERT_EQ(judge(recover), "");
  ASSERT_EQ(recovered.problem, "");
  cut_everywhere(Model(recovered), "hxp recover");
}

// The record and the model follow what a transaction may do with its files
// beyond what hxp does today: an unnamed file written, flushed and then
// linked into place; a file created and renamed over another; a write by a
// duplicated descriptor, a cut, an append. A name given is on the disk only
// once its folder is flushed, and a cut may lose a write but keep a later
// cut. A change that they cannot follow fails the record.
TEST_F(HxpPowerCut, TheRecordFollowsUnnamedFilesLinksRenamesAndCuts) {
  constexpr char kTransaction[] = R"(import ctypes, os
fd = os.open(".", os.O_TMPFILE | os.O_RDWR, 0o600)
os.write(fd, b"journal!")
os.pwrite(fd, b"J", 0)
os.fdatasync(fd)
libc = ctypes.CDLL(None, use_errno=True)
if libc.linkat(-100, b"/proc/self/fd/%d" % fd, -100, b"j", 0x400) != 0:  # AT_FDCWD, AT_SYMLINK_FOLLOW
    raise OSError(ctypes.get_errno(), "linkat")
folder = os.open(".", os.O_RDONLY | os.O_DIRECTORY)
os.fsync(folder)
a = os.open("a.bin", os.O_RDWR)
copy = os.dup(a)
os.lseek(copy, 1, os.SEEK_SET)
os.write(copy, b"XYZW")
os.ftruncate(a, 2)
os.fsync(a)
new = os.open("new.tmp", os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
os.write(new, b"new")
os.fsync(new)
os.rename("new.tmp", "b.bin")
os.replace("b.bin", "a.bin")
os.fsync(folder)
os.unlink("j")
log = os.open("log.txt", os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o644)
os.write(log, b"12")
os.write(log, b"34")
)";
  auto run_python = [&](const std::string& code, const Files& before) {
    lay_out(before);
    dir.write("script.py", code);
    fs::path log = dir.path() / "record";
    fs::remove(log);
    std::string command = "cd '" + root.string() + "' && env";
    for (const std::string& setting : recording_environment(log)) command += " '" + setting + "'";
    command += " python3 '" + dir.file("script.py") + "'";
    int status = std::system(command.c_str());
    EXPECT_EQ(status, 0) << command;
    return read_record(before, log);
  };
  Recording recording = run_python(kTransaction, {{"a.bin", "abc"}});
  ASSERT_EQ(recording.problem, "");
  EXPECT_EQ(files_in(root), (Files{{"a.bin", "new"}, {"log.txt", "1234"}}));

  Model model(recording);
  std::size_t linked = 0;
  while (linked < model.size() && recording.changes[linked].kind != Change::name) ++linked;
  ASSERT_LT(linked, model.size());
  std::set<std::string> journals, a_files;
  bool name_lost = false;
  for (std::size_t point = 0; point <= model.size(); ++point) {
    for (const Cut& cut : model.cuts_at(point)) {
      Files state = model.replay(cut);
      if (state.count("j")) journals.insert(state["j"]);
      if (point == linked + 1 && !state.count("j")) name_lost = true;  // not yet flushed
      a_files.insert(state["a.bin"]);
    }
  }
  EXPECT_EQ(journals, std::set<std::string>{"Journal!"});  // flushed before it was named
  EXPECT_TRUE(name_lost);
  EXPECT_EQ(a_files, (std::set<std::string>{"abc", "aXYZW", "aX", "ab", "new"}));

  EXPECT_NE(run_python("import os\nos.mkdir('sub')\n", {}).problem.find("mkdir of sub"), std::string::npos);
}

}  // namespace
}  // namespace hexpoke::testing
