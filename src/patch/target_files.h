// How the probes and the write reach a target file. hexpoke opens and closes
// the file for every probe and every write; hxp keeps the file it works on
// open through a pass and reads it a page at a time; the tests keep their
// files in memory. The probes and the write (target.h) decide what each
// answer means; an implementation only fetches it.
#ifndef HEXPOKE_PATCH_TARGET_FILES_H_
#define HEXPOKE_PATCH_TARGET_FILES_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"
#include "platform/names.h"

namespace hexpoke {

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
  // Writes one byte; at or past the end the file grows to offset + 1 bytes.
  virtual WriteResult write(std::string_view path, std::uint64_t offset, std::uint8_t value) = 0;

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
};

// Keeps the file of the latest call open until a call names another path or
// the pass ends, and keeps the pages of it that were read, so that a run of
// lines on one file costs one open and a read per page. Made for one pass: a
// change that another program makes to a file meanwhile may not be seen.
// With OpenMode::update a file is opened for reading and writing, or for
// reading alone where writing is not allowed (then a write fails as
// cannot_open).
class KeptOpenFiles : public TargetFiles {
 public:
  explicit KeptOpenFiles(platform::OpenMode mode) : mode_(mode), pages_(kPages) {}
  ~KeptOpenFiles() override { finish(); }

  bool exists(std::string_view path) override;
  std::optional<std::uint64_t> size(std::string_view path) override;
  std::optional<std::uint8_t> byte_at(std::string_view path, std::uint64_t offset) override;
  WriteResult write(std::string_view path, std::uint64_t offset, std::uint8_t value) override;

  // Closes the file that is open. False when a file written to failed to
  // close, so that its data may not have reached it; failed_path() names it.
  bool finish();
  const std::string& failed_path() const { return failed_path_; }

 private:
  static constexpr std::size_t kPageSize = 64 * 1024;
  static constexpr std::size_t kPages = 16;
  struct Page {
    std::uint64_t start = 0;
    std::size_t length = 0;  // bytes of the file in it; fewer than a page at the end
    bool valid = false;
    std::array<char, kPageSize> bytes;
  };

  bool select(std::string_view path);
  Page& page_for(std::uint64_t offset);
  void forget_pages();

  platform::OpenMode mode_;
  std::string path_;
  platform::NameEncoding path_encoding_ = platform::NameEncoding::ansi;
  std::optional<platform::File> file_;
  bool writable_ = false;
  bool regular_ = false;  // a plain file, whose pages can be kept
  bool written_ = false;
  std::optional<std::uint64_t> size_;
  std::vector<Page> pages_;  // a megabyte: on the heap, not on a thread's stack
  std::string failed_path_;
  bool close_failed_ = false;
};

}  // namespace hexpoke

#endif  // HEXPOKE_PATCH_TARGET_FILES_H_
