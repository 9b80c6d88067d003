#include "hxp/change_log.h"

namespace hexpoke::hxp {

std::optional<LineNumber> ChangeLog::record(const Finding& finding, const PatchContext& context,
                                            TargetFiles& originals) {
  std::string_view path = finding.target.view();
  auto known = index_.find(path);
  if (known == index_.end()) {
    known = index_.emplace(std::string(path), files_.size()).first;
    files_.push_back({context.target_dir, context.target_name, std::string(path), originals.size(path), {}});
  }
  ChangedFile& file = files_[known->second];
  std::uint32_t address = *finding.address;
  auto [entry, first] = file.bytes.try_emplace(address);
  ChangedByte& byte = entry->second;
  std::optional<LineNumber> earlier;
  if (first) {
    byte.first_line = finding.line;
    byte.original = originals.byte_at(path, address);
  } else {
    earlier = byte.last_line;
  }
  byte.last_line = finding.line;
  byte.final_value = *finding.new_value;
  return earlier;
}

std::optional<LineNumber> ChangeLog::changed_by(std::string_view path, std::uint32_t address) const {
  auto known = index_.find(path);
  if (known == index_.end()) return std::nullopt;
  const auto& bytes = files_[known->second].bytes;
  auto byte = bytes.find(address);
  if (byte == bytes.end()) return std::nullopt;
  return byte->second.last_line;
}

}  // namespace hexpoke::hxp
