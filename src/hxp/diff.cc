#include "hxp/diff.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "hxp/progress.h"
#include "hxp/script_text.h"
#include "platform/file.h"
#include "platform/native_paths.h"
#include "platform/tree.h"

namespace hexpoke::hxp {
namespace {

using platform::DirectoryEntry;
using platform::EntryKind;

// The largest file a script can address: addresses end at FFFFFFFF.
constexpr std::uint64_t kMaxScriptFileSize = std::uint64_t{1} << 32;
// Both inputs are read in blocks of this size, so memory stays the same
// whatever the files' sizes.
constexpr std::size_t kBlockSize = 256 * 1024;

// One original file and the modified file it becomes.
struct FilePair {
  std::string value;     // the FILE value: the path relative to the script, with '\'
  std::string original;  // both paths in program form
  std::string modified;
  std::uint64_t original_size = 0;
  std::uint64_t modified_size = 0;
};

std::string join(std::string_view directory, std::string_view name) {
  return platform::path_rules().join_path(directory, name);
}

// The last component of a program-form path, by the platform's rules (on
// Windows either separator, and never the second byte of a double-byte
// character).
std::string_view base_name(std::string_view path) {
  std::size_t separator = platform::path_rules().last_separator(path);
  return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

std::string shown(std::string_view path) { return platform::native_path(path); }

// Finds the pairs of files of both inputs and everything that keeps them from
// becoming a script.
class Planner {
 public:
  explicit Planner(Diagnostics& diagnostics) : diagnostics_(diagnostics) {}

  void plan(std::string_view original, std::string_view modified);
  ExitStatus status() const { return trouble_ ? kTrouble : refused_ ? kRefused : kSuccess; }
  const std::vector<FilePair>& pairs() const { return pairs_; }

 private:
  void refuse(std::string_view path, std::string_view why);
  void cannot_read(std::string_view path, const platform::SystemError& error);
  void pair_files(std::string value, std::string original, std::string modified, const DirectoryEntry& a,
                  const DirectoryEntry& b);
  void pair_trees(std::string_view value, std::string_view original, std::string_view modified);
  void pair_entries(std::string_view value, std::string_view original, std::string_view modified,
                    const DirectoryEntry& a, const DirectoryEntry& b);

  Diagnostics& diagnostics_;
  std::vector<FilePair> pairs_;
  bool refused_ = false;
  bool trouble_ = false;
};

void Planner::refuse(std::string_view path, std::string_view why) {
  diagnostics_.error(shown(path) + ": " + std::string(why));
  refused_ = true;
}

void Planner::cannot_read(std::string_view path, const platform::SystemError& error) {
  diagnostics_.error(shown(path) + ": " + error.text());
  trouble_ = true;
}

void Planner::plan(std::string_view original, std::string_view modified) {
  platform::Result<DirectoryEntry> a = platform::examine(original);
  if (!a) return cannot_read(original, a.error());
  platform::Result<DirectoryEntry> b = platform::examine(modified);
  if (!b) return cannot_read(modified, b.error());
  if (a->kind == EntryKind::directory && b->kind == EntryKind::directory)
    return pair_trees("", original, modified);
  if (a->kind == EntryKind::directory || b->kind == EntryKind::directory)
    return refuse(a->kind == EntryKind::directory ? modified : original,
                  "not a directory, while " + shown(a->kind == EntryKind::directory ? original : modified) +
                      " is one: compare two files or two directories");
  pair_files(std::string(base_name(original)), std::string(original), std::string(modified), *a, *b);
}

void Planner::pair_files(std::string value, std::string original, std::string modified,
                         const DirectoryEntry& a, const DirectoryEntry& b) {
  if (a.kind != EntryKind::file) return refuse(original, "not a plain file");
  if (b.kind != EntryKind::file) return refuse(modified, "not a plain file");
  if (!a.representable) return refuse(original, "a name that cannot be written in the script's encoding");
  if (std::optional<std::string_view> problem = file_value_problem(value))
    return refuse(original, "its name cannot stand in a script: " + std::string(*problem));
  if (b.size < a.size)
    return refuse(modified, "shorter than " + shown(original) + " (" + std::to_string(b.size) + " < " +
                                std::to_string(a.size) + " bytes): a script cannot make a file shorter");
  if (b.size > kMaxScriptFileSize)
    return refuse(modified, "larger than 4 GiB: script addresses end at FFFFFFFF");
  pairs_.push_back({std::move(value), std::move(original), std::move(modified), a.size, b.size});
}

void Planner::pair_trees(std::string_view value, std::string_view original, std::string_view modified) {
  platform::Result<std::vector<DirectoryEntry>> a = platform::list_directory(original);
  if (!a) return cannot_read(original, a.error());
  platform::Result<std::vector<DirectoryEntry>> b = platform::list_directory(modified);
  if (!b) return cannot_read(modified, b.error());
  // Both lists are sorted by name: walk them side by side.
  auto in_a = a->begin();
  auto in_b = b->begin();
  while (in_a != a->end() || in_b != b->end()) {
    if (in_b == b->end() || (in_a != a->end() && in_a->name < in_b->name)) {
      refuse(join(original, in_a->name), "present only on this side; no file of " + shown(modified) + " matches it");
      ++in_a;
    } else if (in_a == a->end() || in_b->name < in_a->name) {
      refuse(join(modified, in_b->name), "present only on this side; no file of " + shown(original) + " matches it");
      ++in_b;
    } else {
      pair_entries(value, original, modified, *in_a++, *in_b++);
    }
  }
}

void Planner::pair_entries(std::string_view value, std::string_view original, std::string_view modified,
                           const DirectoryEntry& a, const DirectoryEntry& b) {
  std::string inner_value = value.empty() ? a.name : join(value, a.name);
  std::string inner_original = join(original, a.name);
  std::string inner_modified = join(modified, b.name);
  if (a.kind == EntryKind::directory && b.kind == EntryKind::directory) {
    if (!a.representable) return refuse(inner_original, "a name that cannot be written in the script's encoding");
    return pair_trees(inner_value, inner_original, inner_modified);
  }
  if (a.kind == EntryKind::directory || b.kind == EntryKind::directory)
    return refuse(inner_original, "a directory on one side and not on the other");
  pair_files(std::move(inner_value), std::move(inner_original), std::move(inner_modified), a, b);
}

// Reads a file block by block from the start, each block whole.
class BlockReader {
 public:
  BlockReader(std::string_view path, std::uint64_t size) : file_(path, platform::OpenMode::read), size_(size) {}
  bool is_open() const { return file_.is_open(); }
  // The next block of at most kBlockSize bytes; empty at the end, nothing
  // when the file could not be read or no longer has the size it had.
  std::optional<std::span<const char>> next(std::vector<char>& buffer);

 private:
  platform::File file_;
  std::uint64_t size_;
  std::uint64_t offset_ = 0;
};

std::optional<std::span<const char>> BlockReader::next(std::vector<char>& buffer) {
  std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size_ - offset_));
  platform::Result<std::size_t> got = file_.read_at(offset_, std::span(buffer.data(), want));
  if (!got || *got != want) return std::nullopt;
  offset_ += want;
  return std::span<const char>(buffer.data(), want);
}

// Writes the change lines of one pair of files.
class PairWriter {
 public:
  PairWriter(const FilePair& pair, ScriptText& script) : pair_(pair), script_(script) {}
  // False when a file could not be read, or changed while it was read.
  bool write(std::vector<char>& original_block, std::vector<char>& modified_block, Progress& progress);

 private:
  void changed_bytes(std::span<const char> a, std::span<const char> b, std::uint64_t offset);
  void grown_bytes(std::span<const char> b, std::uint64_t offset);
  void start_file();

  const FilePair& pair_;
  ScriptText& script_;
  bool started_ = false;
};

void PairWriter::start_file() {
  if (started_) return;
  script_.file(pair_.value);
  started_ = true;
}

bool PairWriter::write(std::vector<char>& original_block, std::vector<char>& modified_block, Progress& progress) {
  BlockReader original(pair_.original, pair_.original_size);
  BlockReader modified(pair_.modified, pair_.modified_size);
  if (!original.is_open() || !modified.is_open()) return false;
  for (std::uint64_t offset = 0; offset < pair_.modified_size;) {
    std::optional<std::span<const char>> b = modified.next(modified_block);
    std::optional<std::span<const char>> a = original.next(original_block);
    if (!a || !b) return false;
    progress.add(a->size() + b->size());
    changed_bytes(*a, b->first(a->size()), offset);
    grown_bytes(b->subspan(a->size()), offset + a->size());
    offset += b->size();
  }
  return true;
}

void PairWriter::changed_bytes(std::span<const char> a, std::span<const char> b, std::uint64_t offset) {
  // Equal stretches are skipped a run of bytes at a time; only a run that
  // differs is looked at byte by byte.
  constexpr std::size_t kRun = 64;
  std::size_t i = 0;
  while (i < a.size()) {
    while (i + kRun <= a.size() && std::memcmp(a.data() + i, b.data() + i, kRun) == 0) i += kRun;
    for (std::size_t end = std::min(a.size(), i + kRun); i < end; ++i) {
      if (a[i] == b[i]) continue;
      start_file();
      script_.change(static_cast<std::uint32_t>(offset + i), static_cast<std::uint8_t>(a[i]),
                     static_cast<std::uint8_t>(b[i]));
    }
  }
}

void PairWriter::grown_bytes(std::span<const char> b, std::uint64_t offset) {
  // The bytes between the old end and a written byte read as zeros once the
  // file has grown, so only the bytes that are not zero are written, and the
  // last one always, to give the file its length.
  for (std::size_t i = 0; i < b.size(); ++i) {
    std::uint64_t address = offset + i;
    if (b[i] == 0 && address + 1 != pair_.modified_size) continue;
    start_file();
    script_.grow(static_cast<std::uint32_t>(address), static_cast<std::uint8_t>(b[i]));
  }
}

}  // namespace

ExitStatus write_diff(std::string_view original, std::string_view modified, Sink& sink,
                      Diagnostics& diagnostics) {
  Planner planner(diagnostics);
  planner.plan(original, modified);
  if (planner.status() != kSuccess) return planner.status();

  ScriptText script(sink);
  script.comment("Made by hxp diff: the changes that turn the original into the modified version.");
  script.comment("original: " + shown(original));
  script.comment("modified: " + shown(modified));
  std::vector<char> original_block(kBlockSize);
  std::vector<char> modified_block(kBlockSize);
  // Progress in bytes read, of both sides.
  std::uint64_t total = 0;
  for (const FilePair& pair : planner.pairs()) total += pair.original_size + pair.modified_size;
  Progress& progress = diagnostics.progress();
  progress.start("diff", ProgressUnit::bytes, total);
  for (const FilePair& pair : planner.pairs()) {
    if (!PairWriter(pair, script).write(original_block, modified_block, progress)) {
      diagnostics.error(shown(pair.original) + " or " + shown(pair.modified) +
                        ": could not be read to its end, or changed while it was read");
      return kTrouble;
    }
  }
  progress.finish();
  if (platform::SystemError error = script.finish()) {
    diagnostics.error(std::string(sink.name()) + ": cannot write: " + error.text());
    return kTrouble;
  }
  return kSuccess;
}

}  // namespace hexpoke::hxp
