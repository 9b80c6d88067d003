#include "hxp/change_log.h"

#include <algorithm>

namespace hexpoke::hxp {

std::size_t ChangeLog::file_index(std::string_view path, const PatchContext& context) {
  // Lines on one file follow each other: the last file is looked at first.
  if (!files_.empty() && files_[last_file_].path == path) return last_file_;
  auto known = index_.find(path);
  if (known == index_.end()) {
    known = index_.emplace(std::string(path), files_.size()).first;
    files_.push_back({context.target_dir, context.target_name, std::string(path)});
  }
  return last_file_ = known->second;
}

void ChangeLog::record(const Finding& finding, const PatchContext& context) {
  Change change;
  change.line = finding.line;
  change.file = file_index(finding.target.view(), context);
  change.address = *finding.address;
  change.new_value = *finding.new_value;
  // The old value was compared where the line read the byte.
  change.compares_old = finding.found.has_value();
  change.old_value = finding.expected.value_or(0);
  changes_.push_back(change);
}

std::vector<const ChangeLog::Change*> ChangeLog::by_byte() const {
  std::vector<const Change*> sorted;
  sorted.reserve(changes_.size());
  for (const Change& change : changes_) sorted.push_back(&change);
  std::stable_sort(sorted.begin(), sorted.end(), [](const Change* a, const Change* b) {
    return a->file != b->file ? a->file < b->file : a->address < b->address;
  });
  return sorted;
}

std::vector<Conflict> ChangeLog::rehearse() const {
  std::vector<Conflict> conflicts;
  std::vector<const Change*> sorted = by_byte();
  const Change* holder = nullptr;  // the line whose value the byte holds, if any
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    const Change& change = *sorted[i];
    if (i == 0 || sorted[i - 1]->file != change.file || sorted[i - 1]->address != change.address)
      holder = nullptr;  // a new byte, which holds what it held before the script
    if (!holder) {
      holder = &change;  // every line passed against the byte as it was
      continue;
    }
    Conflict conflict{change.line, holder->line, change.file, change.address};
    // A line whose old value differs fails, and writes nothing.
    if (change.compares_old && change.old_value != holder->new_value) {
      conflict.fails = true;
      conflict.found = holder->new_value;
      conflict.expected = change.old_value;
    } else {
      holder = &change;
    }
    conflicts.push_back(conflict);
  }
  std::sort(conflicts.begin(), conflicts.end(), [](const Conflict& a, const Conflict& b) { return a.line < b.line; });
  return conflicts;
}

std::vector<ChangedByte> ChangeLog::bytes() const {
  std::vector<ChangedByte> bytes;
  for (const Change* change : by_byte()) {
    if (!bytes.empty() && bytes.back().file == change->file && bytes.back().address == change->address) {
      bytes.back().final_value = change->new_value;
      continue;
    }
    bytes.push_back({change->file, change->address, change->line, change->new_value});
  }
  return bytes;
}

}  // namespace hexpoke::hxp
