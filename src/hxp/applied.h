// Whether the files of a script are patched already, by the fingerprints
// that hxp diff writes: a second apply on a patched tree is no fault of
// every line, and a deployment must be able to tell "done already" from
// "other files" by the exit status. Every file the script changes is
// either the modified version (patched), the original, or neither; a file
// whose fingerprint the script does not give cannot be told.
//
// When every file is patched, the script is "already applied": check and
// apply say so in one line and write nothing, exit status 0. When only some
// are, each file is told in one line, and nothing is written (status 1).
#ifndef HEXPOKE_HXP_APPLIED_H_
#define HEXPOKE_HXP_APPLIED_H_

#include <cstdint>
#include <string_view>

#include "hxp/diagnostics.h"
#include "hxp/targets.h"
#include "platform/error.h"

namespace hexpoke::hxp {

enum class FileState { patched, original, neither, unknown };

// From the target's fingerprints and the one of the file as it is
// (Target::current), where the file has been read whole.
FileState state_of(const Target& target);

// The files that the script changes, by their state.
struct TreeStates {
  std::uint64_t files = 0;
  std::uint64_t patched = 0;
};
TreeStates count_states(const TargetTable& targets);

// Finds out, reading as little as it can, whether every file that the
// script changes is the modified version, and records the fingerprint of
// each file it reads whole. A file without a fingerprint in the script, or
// not of the modified version's size, or without the value that the
// script's last line on it leaves, is no modified version and is not read
// whole; the others are read whole, smallest first, up to the first that is
// not the modified version. A file that cannot be read comes back as the
// failure.
platform::Result<bool> every_file_patched(TargetTable& targets);

// "fix.hxp: already applied: its 3 files are the modified version; nothing
// was written", after one line for each file when every_file is asked for.
void tell_already_applied(std::string_view script, const TargetTable& targets, bool every_file,
                          Diagnostics& diagnostics);

// One line for each file, "fix.hxp:5: ./a.bin: patched: ...", then what they
// add up to, as an error: "partly applied: 2 of 3 files are ...", or, where
// all are but the script has faulty lines, that they are.
void tell_partly_applied(std::string_view script, const TargetTable& targets, Diagnostics& diagnostics);

}  // namespace hexpoke::hxp

#endif  // HEXPOKE_HXP_APPLIED_H_
