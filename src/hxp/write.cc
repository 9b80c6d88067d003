/*
 * Writes the logged changes into their target files a page at a time, then reads them back to
 * confirm them. Both passes walk a PagesOfChanges over the change log: target() names the next
 * file, take(index) steps through that file's pages, and finals() gives the current page's
 * (address, value) pairs. Every file is opened through open_target, so it must still be the file
 * recorded for its target. The check also compares the file's size and, where the script gives
 * one, its modified fingerprint. The first failure ends the pass and names the target index.
 */
#include "hxp/write.h"

#include <algorithm>
#include <vector>

#include "hxp/findings.h"
#include "hxp/pages.h"
#include "hxp/verify.h"
#include "platform/file.h"

namespace hexpoke::hxp {
namespace {

// Opens the path in the target's encoding, then refuses the file unless its id matches the one
// recorded for the target; an id that cannot be read is refused too, as a plain I/O error.
platform::SystemError open_target(const Target& target, platform::OpenMode mode, platform::File& file) {
  file = platform::File(target.path, mode, target.encoding);
  if (!file.is_open()) return file.open_error();
  std::optional<platform::FileId> id = file.id();
  if (!id || *id != target.id) return platform::io_error();
  return {};
}

// Writes one page's changes: the stretch from its first to its last changed
// byte in one write, the bytes between them as the file holds them.
platform::SystemError write_page(platform::File& file, const PagesOfChanges& page, std::vector<char>& buffer) {
  const auto& finals = page.finals();
  std::uint64_t first = finals.front().first;
  std::uint64_t last = finals.back().first;
  // The code takes finals in address order, so front and back bound the span: changes at 0x10,
  // 0x11 and 0x14 give length 5.
  std::size_t length = static_cast<std::size_t>(last - first + 1);
  buffer.assign(length, '\0');
  // With 3 changes in a span of 5, the untouched bytes 0x12 and 0x13 are read first; a span with
  // no gaps skips the read.
  if (finals.size() != length) {
    // Bytes in between that stay: read them (past the end they read as the
    // zeros the file system gives a gap).
    platform::Result<std::size_t> got = file.read_at(first, buffer);
    if (!got) return got.error();
  }
  // The new values go over the bytes just read, so one write carries both changed and unchanged
  // bytes.
  for (const auto& [address, value] : finals) buffer[static_cast<std::size_t>(address - first)] = static_cast<char>(value);
  return file.write_at(first, buffer);
}

std::optional<WriteFailure> failure(std::uint32_t target, const std::string& what, const platform::SystemError& error) {
  return WriteFailure{target, what + ": " + error.text()};
}

}  // namespace

std::optional<WriteFailure> write_changes(const ChangeLog& changes, const TargetTable& targets,
                                          const std::function<bool()>& stop, Progress& progress) {
  PagesOfChanges page(changes);
  std::vector<char> buffer;
  while (std::optional<std::uint32_t> next = page.target()) {
    std::uint32_t index = *next;
    platform::File file;
    if (platform::SystemError error = open_target(targets[index], platform::OpenMode::update, file))
      return failure(index, "cannot be opened for writing", error);
    while (page.take(index)) {
      // Checked before every page, so pages already written stay written and the return skips the
      // sync.
      if (stop && stop()) return WriteFailure{index, "interrupted", true};
      if (platform::SystemError error = write_page(file, page, buffer)) return failure(index, "cannot be written", error);
      // Counts changed bytes, not the length of the span written.
      progress.add(page.finals().size());
    }
    if (platform::SystemError error = file.sync()) return failure(index, "cannot be written", error);
    if (platform::SystemError error = file.close()) return failure(index, "cannot be written", error);
  }
  // A read error of the log is looked at only after the loop, once the targets it did yield are
  // done.
  if (page.error()) return WriteFailure{0, "the changes cannot be read back: " + page.error().text()};
  return std::nullopt;
}

std::optional<WriteFailure> check_written(const ChangeLog& changes, const TargetTable& targets) {
  PagesOfChanges page(changes);
  std::vector<char> buffer(kPage);
  while (std::optional<std::uint32_t> next = page.target()) {
    std::uint32_t index = *next;
    const Target& target = targets[index];
    platform::File file;
    if (platform::SystemError error = open_target(target, platform::OpenMode::read, file))
      return failure(index, "cannot be read again", error);
    std::optional<std::uint64_t> size = file.size();
    // A size that cannot be read fails just like a wrong one.
    if (!size || *size != target.final_size)
      return WriteFailure{index, "does not have the size it should have after the changes"};
    if (target.fingerprint) {
      platform::Result<Fingerprint> now = fingerprint_of(file);
      if (!now) return failure(index, "cannot be read again", now.error());
      if (*now != target.fingerprint->modified)
        return WriteFailure{index, "is not the modified version that the script's fingerprint names"};
    }
    while (page.take(index)) {
      platform::Result<std::size_t> got = file.read_at(page.start(), buffer);
      if (!got) return failure(index, "cannot be read again", got.error());
      for (const auto& [address, value] : page.finals()) {
        std::size_t at = static_cast<std::size_t>(address - page.start());
        // A change past the bytes actually read, where the file ends early, fails as a mismatch.
        if (at >= *got || static_cast<std::uint8_t>(buffer[at]) != value)
          return WriteFailure{index, "does not hold the byte it was given at " + hex(address, 8)};
      }
    }
  }
  if (page.error()) return WriteFailure{0, "the changes cannot be read back: " + page.error().text()};
  return std::nullopt;
}

}  // namespace hexpoke::hxp
