// The files a script changes, each known by what it is (its FileId), not by
// the spelling of the path that named it: two names of one file are one
// target, so that a byte changed under both is a byte changed twice.
//
// Each target is opened once, when the script first names it, and stays
// open: every decision about it (what it is, where it lies, whether it can
// be written, what it holds) is made on that handle, and hxp apply writes
// through it. A path that later names another file changes nothing here.
#ifndef HEXPOKE_HXP_TARGETS_H_
#define HEXPOKE_HXP_TARGETS_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "patch/fingerprint.h"
#include "patch/context.h"
#include "patch/target_files.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/names.h"
#include "platform/tree.h"
#include "report/message.h"

namespace hexpoke::hxp {

// How the targets are opened.
enum class TargetAccess {
  read,          // for reading only (undo)
  write,         // for writing where they can be (check: whether they can is a finding)
  write_locked,  // for writing, and locked against other runs (apply)
};

struct Target {
  // How the script named it first: the composed path (program form) and
  // the PATH and FILE values of that moment, which hxp undo writes again.
  // All three are in the encoding of the script's names, in which every
  // open of the target is made.
  std::string path;
  std::string directory;
  std::string name;
  platform::NameEncoding encoding = platform::NameEncoding::ansi;
  platform::FileId id;
  platform::FileKind kind = platform::FileKind::regular;
  std::uint64_t size = 0;        // when the gather pass opened it
  LineNumber first_line = 0;     // the first line that changes it
  std::optional<FingerprintPair> fingerprint;  // what the script says it is and becomes
  LineNumber fingerprint_line = 0;
  LineNumber named_line = 0;     // the line that first named it
  // Why it did not open for writing, when it was asked to and did not (it
  // is then open for reading).
  platform::SystemError not_writable;
  bool locked_elsewhere = false;  // another run holds its lock
  // The latest change line's address and new value: the value the script
  // leaves there, which the modified version holds (applied.h).
  std::uint32_t last_address = 0;
  std::uint8_t last_value = 0;

  // Found by the check of the files (verify.h).
  std::uint64_t changed = 0;     // bytes that end with a value a line wrote
  std::uint64_t final_size = 0;  // the size once the script is applied
  LineNumber first_growing_line = 0;  // the lines that write past the end, if any
  LineNumber last_growing_line = 0;
  std::optional<Fingerprint> current;  // the file as it is, where it was read whole
  std::optional<Fingerprint> result;   // what the script's lines make of it, where it was read whole
  std::optional<platform::FileIdentity> checked;  // the file as the check read it
  std::string full_path;  // where it lies, from its handle, for the journal; empty when unknown
};

// A path as the gather pass met it: the target it names, or why none.
struct Lookup {
  std::optional<std::uint32_t> target;
  platform::SystemError error;  // why it could not be opened for reading
  bool not_a_file = false;      // it opened, but has no bytes to address (a directory, a pipe)
};

class TargetTable {
 public:
  explicit TargetTable(TargetAccess access = TargetAccess::read) : access_(access) {}

  // The encoding of the paths that find() is given: that of the script's
  // names (platform/names.h), one for the whole script.
  void set_encoding(platform::NameEncoding encoding) { encoding_ = encoding; }
  platform::NameEncoding encoding() const { return encoding_; }

  // The target a composed path names, opening it the first time the path
  // is met. The context is the one of the line, kept for a new target.
  const Lookup& find(std::string_view path, const PatchContext& context, LineNumber line = 0);

  // The open file of a target.
  platform::File& file(std::uint32_t index) { return files_[index]; }
  const platform::File& file(std::uint32_t index) const { return files_[index]; }
  TargetAccess access() const { return access_; }
  // Whether the target's path still leads to the file that is open.
  bool still_named(std::uint32_t index) const;

  std::uint32_t size() const { return static_cast<std::uint32_t>(targets_.size()); }
  Target& operator[](std::uint32_t index) { return targets_[index]; }
  const Target& operator[](std::uint32_t index) const { return targets_[index]; }
  std::vector<Target>& all() { return targets_; }
  const std::vector<Target>& all() const { return targets_; }

 private:
  platform::File open(std::string_view path, Target& target) const;

  TargetAccess access_;
  platform::NameEncoding encoding_ = platform::NameEncoding::ansi;
  std::vector<Target> targets_;
  std::vector<platform::File> files_;  // one for each target
  std::unordered_map<std::string, Lookup> by_path_;
  std::map<platform::FileId, std::uint32_t> by_id_;
  // Lines on one file follow each other: the latest path is looked at first.
  std::string last_path_;
  const Lookup* last_ = nullptr;
};

// The target files of the gather pass: whether a path names a file and its
// size come from the table; comparisons of old values are deferred, to be
// made in address order once every line has been read (verify.h). Nothing
// is written.
class GatheringFiles : public TargetFiles {
 public:
  GatheringFiles(TargetTable& table, const PatchContext& context) : table_(table), context_(context) {}
  // The line being interpreted, which names any target met first now.
  void set_line(LineNumber line) { line_ = line; }

  bool exists(std::string_view path) override;
  std::optional<std::uint64_t> size(std::string_view path) override;
  // Read at once: only for the rare line whose comparison cannot wait.
  std::optional<std::uint8_t> byte_at(std::string_view path, std::uint64_t offset) override;
  Comparison compare_byte(std::string_view path, std::uint64_t offset, std::uint8_t expected,
                          std::optional<std::uint8_t>& found) override;
  WriteResult write(std::string_view, std::uint64_t, std::uint8_t) override { return WriteResult::cannot_open; }

  // What the latest path asked about was.
  const Lookup& last() const { return *last_; }

 private:
  TargetTable& table_;
  const PatchContext& context_;
  LineNumber line_ = 0;
  const Lookup* last_ = nullptr;
};

}  // namespace hexpoke::hxp

#endif  // HEXPOKE_HXP_TARGETS_H_
