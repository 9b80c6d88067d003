#include "hxp/apply/write.h"

#include <algorithm>
#include <vector>

#include "hxp/findings.h"
#include "hxp/progress.h"
#include "hxp/apply/pages.h"
#include "hxp/verify.h"
#include "platform/file.h"

namespace hexpoke::hxp {

std::optional<WriteFailure> changed_since_checked(std::uint32_t index, const TargetTable& targets) {
  const Target& target = targets[index];
  std::optional<platform::FileIdentity> now = targets.file(index).identity();
  std::string what;
  if (!now || !target.checked || *now != *target.checked)
    what = "it was written by another program after it was checked";
  else if (!targets.still_named(index))
    what = "its name leads to another file now";
  if (what.empty()) return std::nullopt;
  WriteFailure failure{index, "changed by another program since it was checked (" + what + "); it was not written"};
  failure.changed_since = true;
  return failure;
}

platform::SystemError write_page(platform::File& file, const PagesOfChanges& page, std::vector<char>& buffer) {
  const auto& finals = page.finals();
  std::uint64_t first = finals.front().first;
  std::uint64_t last = finals.back().first;
  std::size_t length = static_cast<std::size_t>(last - first + 1);
  buffer.assign(length, '\0');
  if (finals.size() != length) {
    // Bytes in between that stay: read them (past the end they read as the
    // zeros the file system gives a gap).
    platform::Result<std::size_t> got = file.read_at(first, buffer);
    if (!got) return got.error();
  }
  for (const auto& [address, value] : finals) buffer[static_cast<std::size_t>(address - first)] = static_cast<char>(value);
  return file.write_at(first, buffer);
}

namespace {

std::optional<WriteFailure> failure(std::uint32_t target, const std::string& what, const platform::SystemError& error) {
  return WriteFailure{target, what + ": " + error.text()};
}

// A write that failed may have been made in part: the size it left is the
// file's size right after it.
std::optional<WriteFailure> write_failure(std::uint32_t target, const platform::File& file,
                                          const platform::SystemError& error) {
  std::optional<WriteFailure> failed = failure(target, "cannot be written", error);
  failed->size_left = file.size();
  return failed;
}

}  // namespace

std::optional<WriteFailure> write_changes(const ChangeLog& changes, TargetTable& targets,
                                          const std::function<bool()>& stop, Progress& progress,
                                          std::vector<std::uint32_t>& begun) {
  PagesOfChanges page(changes);
  std::vector<char> buffer;
  while (std::optional<std::uint32_t> next = page.target()) {
    std::uint32_t index = *next;
    if (stop && stop()) return WriteFailure{index, "interrupted", true};
    if (std::optional<WriteFailure> changed = changed_since_checked(index, targets)) return changed;
    platform::File& file = targets.file(index);
    begun.push_back(index);
    while (page.take(index)) {
      if (stop && stop()) return WriteFailure{index, "interrupted", true};
      if (platform::SystemError error = write_page(file, page, buffer)) return write_failure(index, file, error);
      progress.add(page.finals().size());
    }
    if (platform::SystemError error = file.sync()) return write_failure(index, file, error);
  }
  if (page.error()) return WriteFailure{0, "the changes cannot be read back: " + page.error().text()};
  return std::nullopt;
}

std::optional<WriteFailure> check_written(const ChangeLog& changes, const TargetTable& targets) {
  PagesOfChanges page(changes);
  std::vector<char> buffer(kPage);
  while (std::optional<std::uint32_t> next = page.target()) {
    std::uint32_t index = *next;
    const Target& target = targets[index];
    const platform::File& file = targets.file(index);
    std::optional<std::uint64_t> size = file.size();
    if (!size || *size != target.final_size)
      return WriteFailure{index, "does not have the size it should have after the changes (" +
                                     (size ? format_count(*size) : std::string("unknown")) + " bytes, not " +
                                     format_count(target.final_size) + ")"};
    while (page.take(index)) {
      platform::Result<std::size_t> got = file.read_at(page.start(), buffer);
      if (!got) return failure(index, "cannot be read again", got.error());
      for (const auto& [address, value] : page.finals()) {
        std::size_t at = static_cast<std::size_t>(address - page.start());
        if (at >= *got || static_cast<std::uint8_t>(buffer[at]) != value)
          return WriteFailure{index, "does not hold the byte it was given at " + hex(address, 8)};
      }
    }
  }
  if (page.error()) return WriteFailure{0, "the changes cannot be read back: " + page.error().text()};
  return std::nullopt;
}

}  // namespace hexpoke::hxp
