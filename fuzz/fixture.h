// What the fuzz targets share: a small directory of target files, a fence
// around every file the program opens, and the program's output caught in
// memory.
//
// The fence. The fuzz targets link with -Wl,--wrap=open, so every open of the
// program's platform layer passes through here first. While a target runs
// the program:
//   - a relative path is taken from the fixture directory (as if the program
//     ran there), and a path that leaves the directory (an absolute path
//     elsewhere, or one with "..") is refused as a missing file, so that no
//     input reaches other files, devices or the terminal;
//   - an open for writing while writing is not allowed ends the process with
//     a report: that is the proof that validate mode never writes, stronger
//     than comparing bytes (it also sees a write of the value already there).
#ifndef HEXPOKE_FUZZ_FIXTURE_H_
#define HEXPOKE_FUZZ_FIXTURE_H_

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace hexpoke::fuzz {

// Reports a broken rule on standard error and ends the process, so that the
// fuzzer keeps the input that did it.
[[noreturn]] void fail(std::string_view what, std::string_view detail = "");

class Fixture {
 public:
  // Creates the directory (removed again when the process exits) and sends
  // standard output into memory.
  Fixture();

  // The fixture directory in the program's form ('\' as separator).
  const std::string& program_dir() const { return program_dir_; }
  // The native path of a file in the directory.
  std::string native_file(std::string_view name) const;
  // The native path of a file beside the directory, outside the fence (for
  // the script of a whole run: the fence lets the watched file through).
  std::string outside_file(std::string_view name) const;
  // Creates or replaces a file outside the fence with these bytes.
  void write_outside(const std::string& native_path, std::string_view bytes) const;

  // Starts and ends fencing the program's opens. While writes are not
  // allowed an open for writing is a failure.
  void fence(bool writes_allowed);
  void unfence();
  // Counts the opens of one file (its native path as the program opens it)
  // from the next fence on; the file may lie outside the fence. With a
  // count, writes are allowed from that open of the file on.
  void watch(std::string native_path, int writes_from_open = 0);
  int watched_opens() const;

  // Whether every file is as it was created: names, kinds, sizes, bytes,
  // permissions and modification times. Empty when so; else what differs.
  std::string changes() const;
  // Whether the same names stand in the directory, each of the same kind.
  bool same_entries() const;
  // Gives every file its bytes, permissions and modification time again.
  void restore();

  // What the program wrote to standard output since the last call.
  std::string take_output();

 private:
  // Every entry with its kind, and with details unless names_only.
  std::string snapshot(bool names_only) const;

  std::string root_, dir_, program_dir_, created_, created_entries_;
  std::vector<timespec> mtimes_;  // of the plain files, as created
};

}  // namespace hexpoke::fuzz

#endif  // HEXPOKE_FUZZ_FIXTURE_H_
