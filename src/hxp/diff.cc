#include "hxp/diff.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "hxp/exclude.h"
#include "hxp/findings.h"
#include "patch/fingerprint.h"
#include "hxp/progress.h"
#include "hxp/scratch.h"
#include "hxp/script_text.h"
#include "platform/file.h"
#include "platform/native_paths.h"
#include "platform/tree.h"

namespace hexpoke::hxp {
namespace {

using platform::DirectoryEntry;
using platform::EntryKind;
using platform::FileId;

// The last address a script can hold. A file may be larger: only a byte
// past it that the script would have to write cannot be.
constexpr std::uint64_t kLastScriptAddress = 0xFFFFFFFF;
// Both inputs are read in blocks of this size, so memory stays the same
// whatever the files' sizes.
constexpr std::size_t kBlockSize = 256 * 1024;
// The change lines of a pair wait until its fingerprints are known, which
// is once both files have been read; past this size they wait in a scratch
// file, so that memory stays the same however many bytes differ.
constexpr std::size_t kPendingInMemory = 1024 * 1024;

constexpr std::string_view kChangedWhileRead = "could not be read to its end, or changed while it was read";

// One original file and the modified file it becomes.
struct FilePair {
  std::string value;     // the FILE value: the path relative to the script, with '\'
  std::string original;  // both paths in program form
  std::string modified;
  std::uint64_t original_size = 0;
  std::uint64_t modified_size = 0;
  std::optional<FileId> modified_id;
};

// Paths and names are in the encoding of the script being made: the
// program's own, or UTF-8 where a name needs it (platform/names.h).
using platform::NameEncoding;

std::string join(std::string_view directory, std::string_view name, NameEncoding encoding) {
  return platform::path_rules(encoding).join_path(directory, name);
}

// The last component of a program-form path, by the platform's rules (on
// Windows either separator, and never the second byte of a double-byte
// character).
std::string_view base_name(std::string_view path, NameEncoding encoding) {
  std::size_t separator = platform::path_rules(encoding).last_separator(path);
  return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

std::string shown(std::string_view path) { return platform::native_path(path); }


// Where an entry stands below the folders compared: its FILE value, with
// '\' between directories, and the path that --exclude patterns match,
// with '/'.
struct Place {
  std::string value;
  std::string match;
  NameEncoding encoding = NameEncoding::ansi;

  Place inner(std::string_view name) const {
    return {value.empty() ? std::string(name) : join(value, name, encoding),
            match.empty() ? std::string(name) : match + '/' + std::string(name), encoding};
  }
};

// Reads a file block by block from the start, each block whole.
class BlockReader {
 public:
  BlockReader(std::string_view path, std::uint64_t size, NameEncoding encoding)
      : file_(path, platform::OpenMode::read, encoding), size_(size) {
    if (!file_.is_open()) failure_ = file_.open_error().text();
  }
  // The next block of at most the buffer's size; empty at the end. Nothing
  // when the file cannot be read or has fewer bytes than it had, and
  // failure() says why.
  std::optional<std::span<const char>> next(std::vector<char>& buffer);
  // After the last block: whether the file still has the size it had.
  bool ends_where_it_did();
  const std::string& failure() const { return failure_; }

 private:
  platform::File file_;
  std::uint64_t size_;
  std::uint64_t offset_ = 0;
  std::string failure_;
};

std::optional<std::span<const char>> BlockReader::next(std::vector<char>& buffer) {
  if (!failure_.empty()) return std::nullopt;
  std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size_ - offset_));
  platform::Result<std::size_t> got = file_.read_at(offset_, std::span(buffer.data(), want));
  if (!got) failure_ = got.error().text();
  else if (*got != want) failure_ = kChangedWhileRead;
  if (!failure_.empty()) return std::nullopt;
  offset_ += want;
  return std::span<const char>(buffer.data(), want);
}

bool BlockReader::ends_where_it_did() {
  if (!failure_.empty()) return false;
  if (file_.size() != size_) failure_ = kChangedWhileRead;
  return failure_.empty();
}

// Finds the pairs of files of both inputs and everything that keeps them from
// becoming a script, before anything is read or written.
class Planner {
 public:
  // In the program's encoding, or in UTF-8: the names as a script with the
  // byte-order mark holds them.
  Planner(const DiffOptions& options, NameEncoding encoding, Diagnostics& diagnostics)
      : excludes_(patterns_in(encoding, options.excludes), rules_in(encoding)), output_(options.output),
        encoding_(encoding), diagnostics_(diagnostics) {}

  // The inputs are paths, each in the encoding of its name.
  void plan(const platform::Name& original, const platform::Name& modified);
  ExitStatus status() const { return trouble_ ? kTrouble : refused_ ? kRefused : kSuccess; }
  const std::vector<FilePair>& pairs() const { return pairs_; }
  // The inputs in the planner's encoding.
  const std::string& original() const { return original_; }
  const std::string& modified() const { return modified_; }
  // In the program's encoding: whether a name was met that it cannot hold
  // but UTF-8 can, so that only a UTF-8 script can name every file.
  bool needs_utf8() const { return needs_utf8_; }
  NameEncoding encoding() const { return encoding_; }

 private:
  void refuse(std::string_view path, std::string_view why);
  void trouble(std::string_view path, std::string_view why);
  bool is_output(const std::optional<FileId>& id) const { return output_ && id && *id == *output_; }
  void refuse_output(std::string_view path);

  std::vector<DirectoryEntry> entries_to_compare(std::string_view directory, const Place& place,
                                                 std::vector<DirectoryEntry> entries);
  void walk(const Place& place, std::string_view original, std::string_view modified);
  void pair_trees(const Place& place, std::string_view original, std::string_view modified);
  void only_on_one_side(std::string_view path, std::string_view other_side, const DirectoryEntry& entry);
  void pair_entries(const Place& place, std::string_view original, std::string_view modified,
                    const DirectoryEntry& a, const DirectoryEntry& b);
  void pair_files(std::string value, std::string original, std::string modified, const DirectoryEntry& a,
                  const DirectoryEntry& b);
  void another_name(const FilePair& first, std::string_view original, std::string_view modified,
                    const DirectoryEntry& b);
  std::optional<bool> same_bytes(std::string_view a, std::string_view b, std::uint64_t size);
  std::vector<DirectoryEntry> named_in_encoding(std::vector<DirectoryEntry> entries);

  static std::vector<std::string> patterns_in(NameEncoding encoding, const std::vector<platform::Name>& patterns) {
    std::vector<std::string> converted;
    for (const platform::Name& pattern : patterns)
      converted.push_back(platform::path_in(encoding, pattern).value_or(pattern.text));
    return converted;
  }
  static platform::NameRules rules_in(NameEncoding encoding) {
    platform::NameRules rules = platform::name_rules();
    if (encoding == NameEncoding::utf8) rules.is_lead_byte = nullptr;  // UTF-8 has no double-byte characters
    return rules;
  }

  Excludes excludes_;
  std::optional<FileId> output_;
  NameEncoding encoding_;
  Diagnostics& diagnostics_;
  std::string original_, modified_;
  bool needs_utf8_ = false;
  std::vector<FilePair> pairs_;
  // The pair of every original file, by what the file is; and the pairs
  // of folders walked, so that no file or folder is taken twice.
  std::map<FileId, std::size_t> pair_of_original_;
  std::set<std::pair<FileId, FileId>> folders_walked_;
  // Pairs of entries of which one is a link, taken once everything reached
  // without links has been, so that the script names a file by its own
  // path where it has one.
  struct LinkedPair {
    Place place;
    std::string original, modified;
    DirectoryEntry a, b;
  };
  std::vector<LinkedPair> by_links_;
  bool refused_ = false;
  bool trouble_ = false;
};

void Planner::refuse(std::string_view path, std::string_view why) {
  diagnostics_.error(shown(path) + ": " + std::string(why));
  refused_ = true;
}

void Planner::trouble(std::string_view path, std::string_view why) {
  diagnostics_.error(shown(path) + ": " + std::string(why));
  trouble_ = true;
}

void Planner::refuse_output(std::string_view path) {
  trouble(path, "the script would be written over this input; nothing was read or written: choose another output");
}

void Planner::plan(const platform::Name& given_original, const platform::Name& given_modified) {
  std::optional<std::string> in_original = platform::path_in(encoding_, given_original);
  if (!in_original) return trouble(given_original.text, "its name has no UTF-8 form");
  std::optional<std::string> in_modified = platform::path_in(encoding_, given_modified);
  if (!in_modified) return trouble(given_modified.text, "its name has no UTF-8 form");
  original_ = std::move(*in_original);
  modified_ = std::move(*in_modified);
  std::string_view original = original_, modified = modified_;
  platform::Result<DirectoryEntry> a = platform::examine(original, encoding_);
  if (!a) return trouble(original, a.error().text());
  platform::Result<DirectoryEntry> b = platform::examine(modified, encoding_);
  if (!b) return trouble(modified, b.error().text());
  if (is_output(a->id)) return refuse_output(original);
  if (is_output(b->id)) return refuse_output(modified);
  if (a->kind == EntryKind::directory && b->kind == EntryKind::directory) {
    if (a->id && b->id) folders_walked_.insert({*a->id, *b->id});
    return walk(Place{{}, {}, encoding_}, original, modified);
  }
  if (a->kind == EntryKind::directory || b->kind == EntryKind::directory)
    return refuse(a->kind == EntryKind::directory ? modified : original,
                  "not a directory, while " + shown(a->kind == EntryKind::directory ? original : modified) +
                      " is one: compare two files or two directories");
  pair_files(std::string(base_name(original, encoding_)), std::string(original), std::string(modified), *a, *b);
}

// The entries as the planner's encoding names them. In the program's
// encoding a name that it cannot hold stays unrepresentable, and is
// noted when UTF-8 can hold it. In UTF-8 every entry goes by its UTF-8 name,
// in the order of those names.
std::vector<DirectoryEntry> Planner::named_in_encoding(std::vector<DirectoryEntry> entries) {
  if (encoding_ == NameEncoding::ansi) {
    for (const DirectoryEntry& entry : entries)
      if (!entry.representable && entry.utf8_name) needs_utf8_ = true;
    return entries;
  }
  for (DirectoryEntry& entry : entries) {
    entry.representable = entry.utf8_name.has_value();
    if (entry.utf8_name) entry.name = *entry.utf8_name;
  }
  std::stable_sort(entries.begin(), entries.end(), [](const DirectoryEntry& a, const DirectoryEntry& b) {
    return platform::compare_names(a.name, b.name, NameEncoding::utf8) < 0;
  });
  return entries;
}

// The entries of a folder that are compared: those that no --exclude
// pattern leaves out and that are files or folders. The others are named
// in a warning.
std::vector<DirectoryEntry> Planner::entries_to_compare(std::string_view directory, const Place& place,
                                                        std::vector<DirectoryEntry> entries) {
  std::erase_if(entries, [&](const DirectoryEntry& entry) {
    if (excludes_.excludes(place.inner(entry.name).match, entry.kind == EntryKind::directory)) return true;
    if (entry.kind != EntryKind::other) return false;
    diagnostics_.warning(shown(join(directory, entry.name, encoding_)) + ": " +
                         (entry.link ? "a link that leads nowhere" : "neither a file nor a folder (a device, a pipe "
                                                                      "or a socket)") +
                         "; left out");
    return true;
  });
  return entries;
}

void Planner::walk(const Place& place, std::string_view original, std::string_view modified) {
  pair_trees(place, original, modified);
  while (!by_links_.empty()) {
    std::vector<LinkedPair> linked = std::move(by_links_);
    by_links_.clear();
    for (const LinkedPair& pair : linked) pair_entries(pair.place, pair.original, pair.modified, pair.a, pair.b);
  }
}

void Planner::pair_trees(const Place& place, std::string_view original, std::string_view modified) {
  platform::Result<std::vector<DirectoryEntry>> listed_a = platform::list_directory(original, encoding_);
  if (!listed_a) return trouble(original, listed_a.error().text());
  platform::Result<std::vector<DirectoryEntry>> listed_b = platform::list_directory(modified, encoding_);
  if (!listed_b) return trouble(modified, listed_b.error().text());
  std::vector<DirectoryEntry> a = entries_to_compare(original, place, named_in_encoding(std::move(*listed_a)));
  std::vector<DirectoryEntry> b = entries_to_compare(modified, place, named_in_encoding(std::move(*listed_b)));
  // Both lists are sorted by compare_names: walk them side by side.
  auto in_a = a.begin();
  auto in_b = b.begin();
  while (in_a != a.end() || in_b != b.end()) {
    int order = in_a == a.end() ? 1 : in_b == b.end() ? -1 : platform::compare_names(in_a->name, in_b->name, encoding_);
    if (order < 0) {
      only_on_one_side(join(original, in_a->name, encoding_), modified, *in_a);
      ++in_a;
    } else if (order > 0) {
      only_on_one_side(join(modified, in_b->name, encoding_), original, *in_b);
      ++in_b;
    } else if (in_a->link || in_b->link) {
      by_links_.push_back({place, std::string(original), std::string(modified), *in_a++, *in_b++});
    } else {
      pair_entries(place, original, modified, *in_a++, *in_b++);
    }
  }
}

void Planner::only_on_one_side(std::string_view path, std::string_view other_side, const DirectoryEntry& entry) {
  if (is_output(entry.id)) return;  // the script of an earlier run, which this run replaces
  refuse(path, "present only on this side; nothing in " + shown(other_side) +
                   " matches it (a script cannot create or remove a file: leave it out with --exclude)");
}

void Planner::pair_entries(const Place& place, std::string_view original, std::string_view modified,
                           const DirectoryEntry& a, const DirectoryEntry& b) {
  Place inner = place.inner(a.name);
  std::string inner_original = join(original, a.name, encoding_);
  std::string inner_modified = join(modified, b.name, encoding_);
  if (is_output(a.id)) return refuse_output(inner_original);
  if (is_output(b.id)) return refuse_output(inner_modified);
  if (a.kind == EntryKind::directory && b.kind == EntryKind::directory) {
    if (!a.representable) return refuse(inner_original, "a name that cannot be written in the script's encoding");
    // A pair of folders walked before, reached again by a link: its files
    // are in the script already. A loop of links ends here too.
    if (a.id && b.id && !folders_walked_.insert({*a.id, *b.id}).second) return;
    return pair_trees(inner, inner_original, inner_modified);
  }
  if (a.kind == EntryKind::directory || b.kind == EntryKind::directory)
    return refuse(inner_original, "a directory on one side and not on the other (leave it out with --exclude)");
  pair_files(std::move(inner.value), std::move(inner_original), std::move(inner_modified), a, b);
}

void Planner::pair_files(std::string value, std::string original, std::string modified, const DirectoryEntry& a,
                         const DirectoryEntry& b) {
  if (a.kind != EntryKind::file) return refuse(original, "not a plain file");
  if (b.kind != EntryKind::file) return refuse(modified, "not a plain file");
  if (a.id) {
    auto first = pair_of_original_.find(*a.id);
    if (first != pair_of_original_.end()) return another_name(pairs_[first->second], original, modified, b);
  }
  if (!a.representable) return refuse(original, "a name that cannot be written in the script's encoding");
  if (std::optional<std::string_view> problem = file_value_problem(value))
    return refuse(original, "its name cannot stand in a script: " + std::string(*problem));
  if (b.size < a.size)
    return refuse(modified, "shorter than " + shown(original) + " (" + counted(b.size, "byte") + ", not " +
                                format_count(a.size) + "): a script cannot make a file shorter");
  // A file that grows gets its last byte written, to give it its length.
  if (b.size > a.size && b.size - 1 > kLastScriptAddress)
    return refuse(modified, "grows to " + counted(b.size, "byte") + ": its last byte, at " + hex(b.size - 1, 8) +
                                ", lies past FFFFFFFF, the last address that a script can hold");
  if (a.id) pair_of_original_.emplace(*a.id, pairs_.size());
  pairs_.push_back({std::move(value), std::move(original), std::move(modified), a.size, b.size, b.id});
}

// Another name of an original file that is paired already (a hard link, or
// a link to it): the script changes the file once, which is right when the
// modified file is the same too, or has the same bytes.
void Planner::another_name(const FilePair& first, std::string_view original, std::string_view modified,
                           const DirectoryEntry& b) {
  if (first.modified_id && b.id && *first.modified_id == *b.id) return;
  if (b.size == first.modified_size) {
    std::optional<bool> same = same_bytes(first.modified, modified, b.size);
    if (!same || *same) return;
  }
  refuse(original, "the same file as " + shown(first.original) + ", but " + shown(modified) + " and " +
                       shown(first.modified) + " differ: a script cannot make one file into two");
}

std::optional<bool> Planner::same_bytes(std::string_view a, std::string_view b, std::uint64_t size) {
  BlockReader in_a(a, size, encoding_), in_b(b, size, encoding_);
  std::vector<char> block_a(kBlockSize), block_b(kBlockSize);
  for (std::uint64_t offset = 0; offset < size;) {
    std::optional<std::span<const char>> from_a = in_a.next(block_a);
    if (!from_a) break;
    std::optional<std::span<const char>> from_b = in_b.next(block_b);
    if (!from_b) break;
    if (std::memcmp(from_a->data(), from_b->data(), from_a->size()) != 0) return false;
    offset += from_a->size();
  }
  if (!in_a.failure().empty()) trouble(a, in_a.failure());
  if (!in_b.failure().empty()) trouble(b, in_b.failure());
  if (trouble_) return std::nullopt;
  return true;
}

// The change lines of one pair, held until its FILE line and fingerprints
// can be written before them: in memory, and past kPendingInMemory in a
// scratch file.
class PendingLines : public Sink {
 public:
  platform::SystemError write(std::string_view bytes) override;
  std::string_view name() const override { return "a scratch file"; }
  bool empty() const { return memory_.empty() && spilled_ == 0; }
  // Hands everything held to the script, in order, and starts empty again.
  platform::SystemError move_to(ScriptText& script);

 private:
  std::string memory_;
  std::optional<platform::File> scratch_;
  std::uint64_t spilled_ = 0;
};

platform::SystemError PendingLines::write(std::string_view bytes) {
  if (spilled_ == 0 && memory_.size() + bytes.size() <= kPendingInMemory) {
    if (memory_.capacity() < kPendingInMemory) memory_.reserve(kPendingInMemory);  // once, never doubled
    memory_ += bytes;
    return {};
  }
  if (spilled_ == 0 && !memory_.empty()) {
    if (platform::SystemError error = write_to_scratch(scratch_, 0, memory_)) return error;
    spilled_ = memory_.size();
    memory_.clear();
  }
  if (platform::SystemError error = write_to_scratch(scratch_, spilled_, bytes)) return error;
  spilled_ += bytes.size();
  return {};
}

platform::SystemError PendingLines::move_to(ScriptText& script) {
  std::string chunk(kBlockSize, '\0');
  for (std::uint64_t offset = 0; offset < spilled_;) {
    platform::Result<std::size_t> got = scratch_->read_at(offset, chunk);
    if (!got) return got.error();
    if (*got == 0) return platform::last_system_error();
    script.lines(std::string_view(chunk).substr(0, *got));
    offset += *got;
  }
  if (spilled_ != 0) {
    spilled_ = 0;
    if (platform::SystemError error = scratch_->truncate(0)) return error;
  }
  script.lines(memory_);
  memory_.clear();
  return {};
}

// Reads one pair of files once, block by block: their change lines and
// their fingerprints.
class PairReader {
 public:
  PairReader(const FilePair& pair, NameEncoding encoding, ScriptText& lines)
      : pair_(pair), encoding_(encoding), lines_(lines) {}
  // False when a file could not be read, or changed while it was read; the
  // failure names the file.
  bool read(std::vector<char>& original_block, std::vector<char>& modified_block, Progress& progress);
  const std::string& failed_path() const { return failed_path_; }
  const std::string& failure() const { return failure_; }
  // The failure is a byte that differs past the last address a script can
  // hold: no script can make the change, which is a refusal, not trouble.
  bool unaddressable() const { return unaddressable_; }
  FingerprintPair fingerprints() const { return {original_hash_.finish(), modified_hash_.finish()}; }

 private:
  bool failed(const BlockReader& reader, const std::string& path);
  void changed_bytes(std::span<const char> a, std::span<const char> b, std::uint64_t offset);
  void grown_bytes(std::span<const char> b, std::uint64_t offset);
  // True, and the failure set, for a byte to write that no script can address.
  bool past_last_address(std::uint64_t address);

  const FilePair& pair_;
  NameEncoding encoding_;
  ScriptText& lines_;
  Hasher original_hash_;
  Hasher modified_hash_;
  std::string failed_path_;
  std::string failure_;
  bool unaddressable_ = false;
};

bool PairReader::failed(const BlockReader& reader, const std::string& path) {
  failed_path_ = path;
  failure_ = reader.failure();
  return false;
}

bool PairReader::read(std::vector<char>& original_block, std::vector<char>& modified_block, Progress& progress) {
  BlockReader original(pair_.original, pair_.original_size, encoding_);
  BlockReader modified(pair_.modified, pair_.modified_size, encoding_);
  for (std::uint64_t offset = 0; offset < pair_.modified_size;) {
    std::optional<std::span<const char>> a = original.next(original_block);
    if (!a) return failed(original, pair_.original);
    std::optional<std::span<const char>> b = modified.next(modified_block);
    if (!b) return failed(modified, pair_.modified);
    progress.add(a->size() + b->size());
    original_hash_.update(std::string_view(a->data(), a->size()));
    modified_hash_.update(std::string_view(b->data(), b->size()));
    changed_bytes(*a, b->first(a->size()), offset);
    grown_bytes(b->subspan(a->size()), offset + a->size());
    if (unaddressable_) {
      failed_path_ = pair_.modified;
      return false;
    }
    offset += b->size();
  }
  if (!original.ends_where_it_did()) return failed(original, pair_.original);
  if (!modified.ends_where_it_did()) return failed(modified, pair_.modified);
  return true;
}

bool PairReader::past_last_address(std::uint64_t address) {
  if (address <= kLastScriptAddress) return false;
  unaddressable_ = true;
  failure_ = "differs from " + shown(pair_.original) + " at " + hex(address, 8) +
             ", past FFFFFFFF, the last address that a script can hold";
  return true;
}

void PairReader::changed_bytes(std::span<const char> a, std::span<const char> b, std::uint64_t offset) {
  // Equal stretches are skipped a run of bytes at a time; only a run that
  // differs is looked at byte by byte.
  constexpr std::size_t kRun = 64;
  std::size_t i = 0;
  while (i < a.size()) {
    while (i + kRun <= a.size() && std::memcmp(a.data() + i, b.data() + i, kRun) == 0) i += kRun;
    for (std::size_t end = std::min(a.size(), i + kRun); i < end; ++i) {
      if (a[i] == b[i]) continue;
      if (past_last_address(offset + i)) return;
      lines_.change(static_cast<std::uint32_t>(offset + i), static_cast<std::uint8_t>(a[i]),
                    static_cast<std::uint8_t>(b[i]));
    }
  }
}

void PairReader::grown_bytes(std::span<const char> b, std::uint64_t offset) {
  // The bytes between the old end and a written byte read as zeros once the
  // file has grown, so only the bytes that are not zero are written, and the
  // last one always, to give the file its length.
  for (std::size_t i = 0; i < b.size(); ++i) {
    std::uint64_t address = offset + i;
    if (b[i] == 0 && address + 1 != pair_.modified_size) continue;
    if (past_last_address(address)) return;
    lines_.grow(static_cast<std::uint32_t>(address), static_cast<std::uint8_t>(b[i]));
  }
}

// Reads every pair and writes the script: for each pair that differs its
// FILE line, its fingerprints and its change lines.
// A script whose names are UTF-8 begins with the byte-order mark.
ExitStatus write_pairs(const Planner& planner, Sink& sink, Diagnostics& diagnostics) {
  const std::vector<FilePair>& pairs = planner.pairs();
  ScriptText script(sink);
  if (planner.encoding() == NameEncoding::utf8) script.byte_order_mark();
  script.comment("Made by hxp diff: the changes that turn the original into the modified version.");
  script.end_notice();
  script.comment("original: " + shown(planner.original()));
  script.comment("modified: " + shown(planner.modified()));
  std::vector<char> original_block(kBlockSize);
  std::vector<char> modified_block(kBlockSize);
  // Progress in bytes read, of both sides.
  std::uint64_t total = 0;
  for (const FilePair& pair : pairs) total += pair.original_size + pair.modified_size;
  Progress& progress = diagnostics.progress();
  progress.start("diff", ProgressUnit::bytes, total);
  PendingLines pending;
  for (const FilePair& pair : pairs) {
    ScriptText lines(pending);
    PairReader reader(pair, planner.encoding(), lines);
    if (!reader.read(original_block, modified_block, progress)) {
      diagnostics.error(shown(reader.failed_path()) + ": " + reader.failure());
      return reader.unaddressable() ? kRefused : kTrouble;
    }
    platform::SystemError held = lines.finish();
    if (!held && !pending.empty()) {
      script.file(pair.value);  // the planner made sure that it fits
      script.comment(fingerprint_comment(reader.fingerprints()));
      held = pending.move_to(script);
    }
    if (held) {
      diagnostics.error("cannot hold the lines of " + shown(pair.original) + " in " +
                        std::string(pending.name()) + ": " + held.text());
      return kTrouble;
    }
  }
  progress.finish();
  script.end();
  if (platform::SystemError error = script.finish()) {
    diagnostics.error(std::string(sink.name()) + ": cannot write: " + error.text());
    return kTrouble;
  }
  return kSuccess;
}

bool beyond_ascii(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// The pairs whose FILE values are no UTF-8: on POSIX, names in another
// encoding, which are bytes that no UTF-8 script can name.
std::vector<const FilePair*> not_utf8(const Planner& planner) {
  std::vector<const FilePair*> found;
  for (const FilePair& pair : planner.pairs())
    if (!platform::is_utf8(pair.value)) found.push_back(&pair);
  return found;
}

void warn_not_utf8(const std::vector<const FilePair*>& pairs, Diagnostics& diagnostics) {
  std::string names = shown(pairs.front()->original);
  if (pairs.size() > 1)
    names += " and " + format_count(pairs.size() - 1) + (pairs.size() == 2 ? " other name" : " other names");
  diagnostics.warning(names + (pairs.size() == 1 ? " is" : " are") +
                      " not UTF-8, so the script is written without the UTF-8 byte-order mark, its names as they "
                      "stand: it opens the files only where names are these bytes (not on Windows)");
}

// Finds the pairs, and the encoding of the script. A script that names a
// file beyond ASCII is written in UTF-8 with the byte-order mark, so that it
// opens the same files on Linux and on Windows in every code page; so is one
// that names a file that the program's encoding cannot hold. Either way the
// pairs are found again in UTF-8. A name that is no UTF-8 keeps the script
// in the program's encoding, with a warning. Inputs that the program's
// encoding cannot name (given in UTF-8), or patterns that it cannot hold, are
// walked in UTF-8 from the start, and their script is UTF-8 with the mark. The messages of the walk that
// counts are told.
std::unique_ptr<Planner> plan(const platform::Name& original, const platform::Name& modified,
                              const DiffOptions& options, Diagnostics& diagnostics) {
  CollectedDiagnostics told;
  NameEncoding inputs = platform::joined_encoding(original.encoding, modified.encoding);
  for (const platform::Name& pattern : options.excludes) inputs = platform::joined_encoding(inputs, pattern.encoding);
  auto planner = std::make_unique<Planner>(options, inputs, told);
  planner->plan(original, modified);
  if (inputs == NameEncoding::utf8) {
    diagnostics.set_name_encoding(NameEncoding::utf8);
    for (const std::string& line : told.lines) diagnostics.line(line);
    return planner;
  }
  bool names_beyond_ascii = std::any_of(planner->pairs().begin(), planner->pairs().end(),
                                        [](const FilePair& pair) { return beyond_ascii(pair.value); });
  if (planner->needs_utf8() || names_beyond_ascii) {
    CollectedDiagnostics told_in_utf8;
    auto in_utf8 = std::make_unique<Planner>(options, NameEncoding::utf8, told_in_utf8);
    in_utf8->plan(original, modified);
    std::vector<const FilePair*> strangers = not_utf8(*in_utf8);
    if (strangers.empty()) {
      planner = std::move(in_utf8);
      told.lines = std::move(told_in_utf8.lines);
    } else {
      warn_not_utf8(strangers, told);
    }
  }
  diagnostics.set_name_encoding(planner->encoding());
  for (const std::string& line : told.lines) diagnostics.line(line);
  return planner;
}

}  // namespace

ExitStatus write_diff(const platform::Name& original, const platform::Name& modified, const DiffOptions& options,
                      Sink& sink, Diagnostics& diagnostics) {
  std::unique_ptr<Planner> planner = plan(original, modified, options, diagnostics);
  if (planner->status() != kSuccess) return planner->status();
  return write_pairs(*planner, sink, diagnostics);
}

ExitStatus write_diff(const platform::Name& original, const platform::Name& modified, const DiffOptions& options,
                      Destination& destination, Diagnostics& diagnostics) {
  if (!destination.problem().empty()) {
    diagnostics.error(std::string(destination.name()) + ": " + destination.problem());
    return kTrouble;
  }
  std::unique_ptr<Planner> planner = plan(original, modified, options, diagnostics);
  if (planner->status() != kSuccess) return planner->status();
  return write_to(destination, diagnostics, [&](Sink& sink) { return write_pairs(*planner, sink, diagnostics); });
}

}  // namespace hexpoke::hxp
