// How the probes and the write reach a target file. hexpoke opens and closes
// the file for every probe and every write; hxp gathers the comparisons of a
// whole script to make them in address order (hxp/targets.h); the tests keep
// their files in memory. The probes and the write (target.h) decide what each
// answer means; an implementation only fetches it.
#ifndef HEXPOKE_PATCH_TARGET_FILES_H_
#define HEXPOKE_PATCH_TARGET_FILES_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "patch/fingerprint.h"
#include "platform/file.h"
#include "platform/names.h"

namespace hexpoke {

// What comparing a byte of a file with an expected value found.
enum class Comparison {
  equal,
  different,  // or the file has no byte there
  deferred,   // to be made later, for many lines at once (hxp)
};

enum class WriteResult {
  written,
  cannot_open,   // the file cannot be opened for writing
  cannot_write,  // it opened, but the byte (or the close) failed
};

class TargetFiles {
 public:
  virtual ~TargetFiles() = default;
  // Whether the path opens for reading and holds addressable bytes (a
  // directory, a pipe or a socket has none).
  virtual bool exists(std::string_view path) = 0;
  // The file's size; nothing when it cannot be had.
  virtual std::optional<std::uint64_t> size(std::string_view path) = 0;
  // The byte at the offset; nothing at or past the end or on an error.
  virtual std::optional<std::uint8_t> byte_at(std::string_view path, std::uint64_t offset) = 0;
  // Compares the byte at the offset with the expected value, and leaves the
  // byte in found when there is one. Files that gather the comparisons of a
  // whole script to make them in address order answer deferred.
  virtual Comparison compare_byte(std::string_view path, std::uint64_t offset, std::uint8_t expected,
                                  std::optional<std::uint8_t>& found) {
    found = byte_at(path, offset);
    return found && *found == expected ? Comparison::equal : Comparison::different;
  }
  // Writes one byte; at or past the end the file grows to offset + 1 bytes.
  virtual WriteResult write(std::string_view path, std::uint64_t offset, std::uint8_t value) = 0;
  // The fingerprint of the whole file as it is now; nothing when it cannot
  // be read to its end. This one asks for every byte in turn.
  virtual std::optional<Fingerprint> fingerprint(std::string_view path);

  // The encoding of the paths handed to the calls from here on: the
  // program's own, or UTF-8 for the names of a script with the byte-order
  // mark (platform/names.h).
  void set_name_encoding(platform::NameEncoding encoding) { encoding_ = encoding; }
  platform::NameEncoding name_encoding() const { return encoding_; }

 private:
  platform::NameEncoding encoding_ = platform::NameEncoding::ansi;
};

// Every call opens the file and closes it again before it returns: nothing
// stays open and nothing is remembered, so every probe sees the file as it
// is at that moment.
class OpenEachTime : public TargetFiles {
 public:
  bool exists(std::string_view path) override;
  std::optional<std::uint64_t> size(std::string_view path) override;
  std::optional<std::uint8_t> byte_at(std::string_view path, std::uint64_t offset) override;
  WriteResult write(std::string_view path, std::uint64_t offset, std::uint8_t value) override;
  std::optional<Fingerprint> fingerprint(std::string_view path) override;
};

}  // namespace hexpoke

#endif  // HEXPOKE_PATCH_TARGET_FILES_H_
