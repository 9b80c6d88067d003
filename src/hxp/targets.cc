/*
 * Keeps one open handle for each distinct file a script names, keyed by file identity so that two
 * spellings of one file share a target index. find() opens a path the first time it is met (open()
 * chooses read, update or locked update from the table's access) and stores the Lookup under that
 * spelling. GatheringFiles answers the gather pass's questions through find(), defers byte
 * comparisons and never writes.
 */
#include "hxp/targets.h"

namespace hexpoke::hxp {

// Opens the path as the table's access asks: for writing where it can be
// (else for reading, with why not kept in the target), locked for an apply.
platform::File TargetTable::open(std::string_view path, Target& target) const {
  using platform::OpenMode;
  if (access_ == TargetAccess::read) return platform::File(path, OpenMode::read, encoding_);
  platform::File file(path, OpenMode::update, encoding_);
  if (!file.is_open()) {
    target.not_writable = file.open_error();
    // A path that does not exist would fail for reading too, so the failed handle is returned and
    // find() reports its error.
    if (file.open_error().kind() == platform::ErrorKind::not_found) return file;
    file = platform::File(path, OpenMode::read, encoding_);
    // Neither mode opened it: the read failure becomes the lookup's error rather than a
    // writability finding.
    if (!file.is_open()) target.not_writable = {};
    return file;
  }
  // Kind other is skipped because find() marks it not_a_file anyway.
  if (access_ == TargetAccess::write_locked && file.kind() != platform::FileKind::other) {
    platform::Result<bool> locked = file.try_lock();
    if (!locked)
      target.not_writable = locked.error();
    else if (!*locked)
      target.locked_elsewhere = true;
  }
  return file;
}

const Lookup& TargetTable::find(std::string_view path, const PatchContext& context, LineNumber line) {
  if (last_ && path == last_path_) return *last_;
  last_path_.assign(path);
  auto known = by_path_.find(last_path_);
  // A spelling met before keeps its first Lookup, even if the path now leads elsewhere.
  if (known != by_path_.end()) return *(last_ = &known->second);

  Lookup lookup;
  Target target;
  platform::File file = open(path, target);
  std::optional<platform::FileIdentity> identity = file.is_open() ? file.identity() : std::nullopt;
  if (!file.is_open()) {
    lookup.error = file.open_error();
  } else if (file.kind() == platform::FileKind::other || !identity) {
    lookup.not_a_file = true;
  } else {
    // size() is the index push_back will give the new target; with two targets, a new id gets 2. A
    // second spelling of a known id reuses that index, and its new handle is not kept.
    auto [entry, added] = by_id_.try_emplace(identity->id, size());
    if (added) {
      target.path.assign(path);
      target.named_line = line;
      target.directory = context.target_dir;
      target.name = context.target_name;
      target.encoding = encoding_;
      target.id = identity->id;
      target.kind = file.kind();
      // A device has no plain size: the position of its end tells.
      target.size = target.kind == platform::FileKind::regular ? identity->size : file.size().value_or(0);
      targets_.push_back(std::move(target));
      files_.push_back(std::move(file));
    }
    lookup.target = entry->second;
  }
  // References to unordered_map elements survive rehashing, so last_ and returned references stay
  // valid as paths are added.
  return *(last_ = &by_path_.emplace(last_path_, lookup).first->second);
}

bool TargetTable::still_named(std::uint32_t index) const {
  const Target& target = targets_[index];
  platform::Result<platform::DirectoryEntry> entry = platform::examine(target.path, target.encoding);
  return entry && entry->id && *entry->id == target.id;
}

bool GatheringFiles::exists(std::string_view path) {
  last_ = &table_.find(path, context_, line_);
  return last_->target.has_value();
}

std::optional<std::uint64_t> GatheringFiles::size(std::string_view path) {
  last_ = &table_.find(path, context_, line_);
  if (!last_->target) return std::nullopt;
  return table_[*last_->target].size;
}

// last_ is not updated, so last() still describes the previous exists, size or compare_byte call.
std::optional<std::uint8_t> GatheringFiles::byte_at(std::string_view path, std::uint64_t offset) {
  const Lookup& lookup = table_.find(path, context_, line_);
  if (!lookup.target) return std::nullopt;
  return table_.file(*lookup.target).read_byte_at(offset);
}

Comparison GatheringFiles::compare_byte(std::string_view path, std::uint64_t, std::uint8_t,
                                        std::optional<std::uint8_t>& found) {
  last_ = &table_.find(path, context_, line_);
  found.reset();
  return Comparison::deferred;
}

}  // namespace hexpoke::hxp
