/*
 * Tells whether the files a script changes are already the modified version, by comparing the
 * fingerprint of each file as it is (Target::current) with the original and modified fingerprints
 * the script gives. every_file_patched fills Target::current for the files it reads whole;
 * state_of, count_states and the tell functions only read it, so a file never read whole stays
 * unknown. Every function that walks the table skips targets whose first_line is 0.
 */
#include "hxp/applied.h"

#include <algorithm>
#include <string>
#include <vector>

#include "hxp/verify.h"
#include "platform/file.h"
#include "platform/native_paths.h"

namespace hexpoke::hxp {
namespace {

// For neither, the sizes are added only when the file's size matches neither version: a size of
// 100 against 120 and 130 names all three sizes, while a size of 120 adds nothing.
std::string state_text(const Target& target) {
  switch (state_of(target)) {
    case FileState::patched:
      return "patched: it is the modified version already";
    case FileState::original:
      return "original: not patched yet";
    case FileState::neither: {
      std::string text = "neither the original nor the modified version";
      const FingerprintPair& expected = *target.fingerprint;
      std::uint64_t size = target.current->size;
      if (size == expected.original.size || size == expected.modified.size) return text;
      if (expected.original.size == expected.modified.size)
        return text + " (" + counted(size, "byte") + ", where both have " + format_count(expected.original.size) + ")";
      text += " (" + counted(size, "byte") + ", where the original has " + format_count(expected.original.size) +
              " and the modified version " + format_count(expected.modified.size) + ")";
      return text;
    }
    case FileState::unknown:
      break;
  }
  return "cannot be told: the script gives no fingerprint of it";
}

void tell_state(std::string_view script, const Target& target, Diagnostics& diagnostics) {
  // A line that gives a fingerprint is the one blamed when there is one, otherwise the target's
  // first line.
  LineNumber line = target.fingerprint ? target.fingerprint_line : target.first_line;
  diagnostics.line(std::string(script) + ":" + std::to_string(line) + ": " + platform::native_path(target.path) +
                   ": " + state_text(target));
}

}  // namespace

FileState state_of(const Target& target) {
  // Unknown covers both a script without this file's fingerprint and a file that was not read
  // whole.
  if (!target.fingerprint || !target.current) return FileState::unknown;
  // Modified is tested first, so a pair whose original and modified fingerprints are equal counts
  // as patched.
  if (*target.current == target.fingerprint->modified) return FileState::patched;
  if (*target.current == target.fingerprint->original) return FileState::original;
  return FileState::neither;
}

TreeStates count_states(const TargetTable& targets) {
  TreeStates states;
  for (const Target& target : targets.all()) {
    if (target.first_line == 0) continue;
    ++states.files;
    if (state_of(target) == FileState::patched) ++states.patched;
  }
  return states;
}

platform::Result<bool> every_file_patched(TargetTable& targets) {
  std::vector<std::uint32_t> candidates;
  for (std::uint32_t index = 0; index < targets.size(); ++index) {
    const Target& target = targets[index];
    if (target.first_line == 0) continue;
    // A size other than the modified version's settles it without reading a byte.
    if (!target.fingerprint || target.size != target.fingerprint->modified.size) return false;
    candidates.push_back(index);
  }
  // With no changed file at all the answer is false, so a script with nothing to change is never
  // "already applied".
  if (candidates.empty()) return false;
  // One byte of each first: an original file most often differs from the
  // modified version where the script last changes it.
  // The files are read through the handles the gather pass opened.
  for (std::uint32_t index : candidates) {
    const Target& target = targets[index];
    // A byte that cannot be read counts as no modified version, not as a failure.
    std::optional<std::uint8_t> byte = targets.file(index).read_byte_at(target.last_address);
    if (!byte || *byte != target.last_value) return false;
  }
  // Smallest first, so the cheapest full reads come first and the first mismatch stops the rest.
  std::sort(candidates.begin(), candidates.end(),
            [&targets](std::uint32_t a, std::uint32_t b) { return targets[a].size < targets[b].size; });
  for (std::uint32_t index : candidates) {
    Target& target = targets[index];
    platform::Result<Fingerprint> fingerprint = fingerprint_of(targets.file(index));
    if (!fingerprint) return fingerprint.error();
    // Recorded before the comparison, so a file found not to be the modified version can still
    // have its state told.
    target.current = *fingerprint;
    if (*fingerprint != target.fingerprint->modified) return false;
  }
  return true;
}

void tell_already_applied(std::string_view script, const TargetTable& targets, bool every_file,
                          Diagnostics& diagnostics) {
  std::uint64_t files = 0;
  for (const Target& target : targets.all()) {
    if (target.first_line == 0) continue;
    ++files;
    if (every_file) tell_state(script, target, diagnostics);
  }
  diagnostics.line(std::string(script) + ": already applied: " +
                   (files == 1 ? std::string("its file is") : "its " + format_count(files) + " files are") +
                   " the modified version; nothing was written");
}

void tell_partly_applied(std::string_view script, const TargetTable& targets, Diagnostics& diagnostics) {
  for (const Target& target : targets.all())
    if (target.first_line != 0) tell_state(script, target, diagnostics);
  TreeStates states = count_states(targets);
  // All are patched, so this is told as an error without the partly-applied status.
  if (states.patched == states.files) {
    // Every file is, but the lines told before keep it from being settled.
    diagnostics.error(std::string(script) + ": its " + counted(states.files, "file") +
                      (states.files == 1 ? " is" : " are") +
                      " the modified version already, but the script has faulty lines; nothing was written");
    return;
  }
  // The status is set only here, where some files are patched and some are not.
  diagnostics.record().set_status(status_word::partly_applied);
  diagnostics.error(std::string(script) + ": partly applied: " + format_count(states.patched) + " of " +
                    counted(states.files, "file") + (states.patched == 1 ? " is" : " are") +
                    " the modified version already; nothing was written");
}

}  // namespace hexpoke::hxp
