/*
 * Writes a script's changes into its targets a page at a time and checks them. write_changes walks
 * the pages target by target and refuses a target whose identity or name has moved since it was
 * checked. It writes each page as runs of adjacent bytes, reads the page straight back, and
 * flushes each target before the next. The indexes it adds to begun are what a roll-back puts
 * back, and a failed write carries the size it left. check_written then confirms, after every
 * write, that each name still leads to its file and that each file has its final size.
 */
#include "hxp/apply/write.h"

#include <algorithm>
#include <vector>

#include "hxp/findings.h"
#include "hxp/progress.h"
#include "hxp/apply/pages.h"
#include "hxp/verify.h"
#include "platform/file.h"

namespace hexpoke::hxp {

// A missing identity on either side counts as changed, as does a name that now leads to another
// file. The handle's identity is tested first, so its message wins when both hold.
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

// finals must be non-empty and in rising address order. Example: changes at 10, 11, 12 and 20 fill
// an 11-byte buffer and make two writes, 3 bytes at 10 and 1 byte at 20; the zeros in the gap are
// never written.
platform::SystemError write_page(platform::File& file, const PagesOfChanges& page, std::vector<char>& buffer) {
  const auto& finals = page.finals();
  std::uint64_t first = finals.front().first;
  buffer.assign(static_cast<std::size_t>(finals.back().first - first + 1), '\0');
  for (const auto& [address, value] : finals) buffer[static_cast<std::size_t>(address - first)] = static_cast<char>(value);
  for (std::size_t begin = 0; begin < finals.size();) {
    std::size_t end = begin + 1;
    while (end < finals.size() && finals[end].first == finals[end - 1].first + 1) ++end;
    std::size_t from = static_cast<std::size_t>(finals[begin].first - first);
    std::span<const char> stretch(buffer.data() + from, end - begin);
    if (platform::SystemError error = file.write_at(finals[begin].first, stretch)) return error;
    begin = end;
  }
  return {};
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
  // size() may give nothing. The roll-back then uses the journal's size after instead.
  failed->size_left = file.size();
  return failed;
}

}  // namespace

// Whether the changed bytes of the page just written read back as they were
// written: the first address that does not, if any. The page is read once,
// from its first changed byte to its last.
platform::Result<std::optional<std::uint64_t>> differs_from_written(const platform::File& file,
                                                                   const PagesOfChanges& page,
                                                                   std::vector<char>& read) {
  const auto& finals = page.finals();
  std::uint64_t first = finals.front().first;
  read.resize(static_cast<std::size_t>(finals.back().first - first + 1));
  platform::Result<std::size_t> got = file.read_at(first, read);
  if (!got) return got.error();
  for (const auto& [address, value] : finals) {
    std::size_t at = static_cast<std::size_t>(address - first);
    // A read that ends early, because the file is shorter than the page, counts as a byte that
    // differs.
    if (at >= *got || read[at] != static_cast<char>(value)) return std::optional<std::uint64_t>(address);
  }
  return std::optional<std::uint64_t>();
}

std::optional<WriteFailure> write_changes(const ChangeLog& changes, TargetTable& targets,
                                          const std::function<bool()>& stop, Progress& progress,
                                          std::vector<std::uint32_t>& begun) {
  PagesOfChanges page(changes);
  std::vector<char> buffer, read_back;
  while (std::optional<std::uint32_t> next = page.target()) {
    std::uint32_t index = *next;
    // This is tested before the target is begun, so an interrupt here leaves nothing of this
    // target to put back.
    if (stop && stop()) return WriteFailure{index, "interrupted", true};
    if (std::optional<WriteFailure> changed = changed_since_checked(index, targets)) return changed;
    platform::File& file = targets.file(index);
    // The index is pushed before the first page is written, so a target whose write fails partway
    // is rolled back too. A target refused by the check above is never in begun, so it is never
    // touched.
    begun.push_back(index);
    while (page.take(index)) {
      if (stop && stop()) return WriteFailure{index, "interrupted", true};
      if (platform::SystemError error = write_page(file, page, buffer)) return write_failure(index, file, error);
      platform::Result<std::optional<std::uint64_t>> differs = differs_from_written(file, page, read_back);
      if (!differs) return failure(index, "cannot be read again", differs.error());
      if (*differs) return WriteFailure{index, "does not hold the byte it was given at " + hex(**differs, 8)};
      progress.add(page.finals().size());
    }
    // The target is flushed before the next one is begun. A failed flush is reported with the
    // file's size, like a failed write.
    if (platform::SystemError error = file.sync()) return write_failure(index, file, error);
  }
  // An error in reading the changes is reported after the loop, with index 0 as its target.
  if (page.error()) return WriteFailure{0, "the changes cannot be read back: " + page.error().text()};
  return std::nullopt;
}

std::optional<WriteFailure> check_written(const TargetTable& targets, const std::vector<std::uint32_t>& written) {
  for (std::uint32_t index : written) {
    const Target& target = targets[index];
    // Renamed over while it was written: the file at its name is another
    // program's, and the one written is no longer the one the script names.
    if (!targets.still_named(index))
      return WriteFailure{index, "its name leads to another file now: another program put one in its place while it "
                                 "was being written"};
    // This runs after all writes are done, so a file that another program grew or cut while it was
    // being written is caught here by its size.
    std::optional<std::uint64_t> size = targets.file(index).size();
    if (!size || *size != target.final_size)
      return WriteFailure{index, "does not have the size it should have after the changes (" +
                                     (size ? format_count(*size) : std::string("unknown")) + " bytes, not " +
                                     format_count(target.final_size) + ")"};
  }
  return std::nullopt;
}

}  // namespace hexpoke::hxp
