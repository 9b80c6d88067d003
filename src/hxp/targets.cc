#include "hxp/targets.h"

namespace hexpoke::hxp {

const Lookup& TargetTable::find(std::string_view path, const PatchContext& context) {
  if (last_ && path == last_path_) return *last_;
  last_path_.assign(path);
  auto known = by_path_.find(last_path_);
  if (known != by_path_.end()) return *(last_ = &known->second);

  Lookup lookup;
  platform::File file(path, platform::OpenMode::read, encoding_);
  std::optional<platform::FileIdentity> identity = file.is_open() ? file.identity() : std::nullopt;
  if (!file.is_open()) {
    lookup.error = file.open_error();
  } else if (file.kind() == platform::FileKind::other || !identity) {
    lookup.not_a_file = true;
  } else {
    auto [entry, added] = by_id_.try_emplace(identity->id, size());
    if (added) {
      Target target;
      target.path.assign(path);
      target.directory = context.target_dir;
      target.name = context.target_name;
      target.encoding = encoding_;
      target.id = identity->id;
      target.kind = file.kind();
      // A device has no plain size: the position of its end tells.
      target.size = target.kind == platform::FileKind::regular ? identity->size : file.size().value_or(0);
      targets_.push_back(std::move(target));
    }
    lookup.target = entry->second;
  }
  return *(last_ = &by_path_.emplace(last_path_, lookup).first->second);
}

bool GatheringFiles::exists(std::string_view path) {
  last_ = &table_.find(path, context_);
  return last_->target.has_value();
}

std::optional<std::uint64_t> GatheringFiles::size(std::string_view path) {
  last_ = &table_.find(path, context_);
  if (!last_->target) return std::nullopt;
  return table_[*last_->target].size;
}

std::optional<std::uint8_t> GatheringFiles::byte_at(std::string_view path, std::uint64_t offset) {
  platform::File file(path, platform::OpenMode::read, table_.encoding());
  if (!file.is_open()) return std::nullopt;
  return file.read_byte_at(offset);
}

Comparison GatheringFiles::compare_byte(std::string_view path, std::uint64_t, std::uint8_t,
                                        std::optional<std::uint8_t>& found) {
  last_ = &table_.find(path, context_);
  found.reset();
  return Comparison::deferred;
}

}  // namespace hexpoke::hxp
