// Reads a patch script line by line, as a text file: carriage returns are
// dropped wherever they stand, and a byte 1A (Ctrl-Z) ends the script as the
// end of the file does. A UTF-8 byte-order mark (EF BB BF) at the very start,
// which Windows editors write, is skipped, and says that the script's names
// are UTF-8 (encoding()); without it they are in the program's encoding.
#ifndef HEXPOKE_SCRIPT_SCRIPT_READER_H_
#define HEXPOKE_SCRIPT_SCRIPT_READER_H_

#include <array>
#include <optional>
#include <string_view>

#include "patch/context.h"
#include "patch/fingerprint.h"
#include "platform/file.h"
#include "platform/names.h"

namespace hexpoke {

class ScriptReader {
 public:
  enum class Status {
    line,      // a line of at most 511 characters, with or without a line feed
    too_long,  // a line of more; it has been skipped up to its line feed
    end,       // no more lines
    failed,    // the script could not be read
  };

  // Opens the script; only a plain file can be read twice, and only one
  // whose identity can be had can be known again, so nothing else counts as
  // open. The path is in the encoding given (that of the script's name),
  // which is not that of the names inside it.
  explicit ScriptReader(std::string_view path,
                        platform::NameEncoding path_encoding = platform::NameEncoding::ansi);
  // Reads an open file once, from where it stands (standard input): it
  // cannot be read twice, so it has no identity to know it by.
  explicit ScriptReader(platform::File file);

  bool is_open() const { return identity_.has_value(); }
  // Why the script could not be opened, when it could not.
  const platform::SystemError& open_error() const { return file_.open_error(); }

  // The script's identity at the open; only for an open script.
  const platform::FileIdentity& identity() const { return *identity_; }

  // The encoding of the names in the script's PATH and FILE values, known
  // from the open on: NameEncoding::utf8 when the script begins with the
  // UTF-8 byte-order mark, else NameEncoding::ansi. Every target path made
  // from them is opened in it (TargetFiles::set_name_encoding), and so is the
  // script's own directory, re-expressed (platform::path_in).
  platform::NameEncoding encoding() const { return encoding_; }

  // The next line, without its line break; valid until the next call.
  Status next(std::string_view& line);

  // The bytes read ahead of the lines taken so far, for a caller that takes
  // lines of one fixed form straight from them, without the checks that
  // next() makes of any line; skip() then takes the bytes it has read,
  // whole lines with their line ends.
  std::string_view read_ahead() const {
    return ended_ ? std::string_view() : std::string_view(chunk_.data() + chunk_used_, chunk_size_ - chunk_used_);
  }
  void skip(std::size_t bytes) { chunk_used_ += bytes; }

  // Whether the line just read held a carriage return that is followed by
  // more of the line, not by its line feed: old Mac line ends (CR alone),
  // which this reader does not take for line ends, so the lines run into
  // one. CR CR LF, as a text-mode copy of CR LF gives, does not count.
  bool joined_at_carriage_return() const { return joined_; }

  // The fingerprint of every byte of the script, read to its end (past a
  // byte 1A too), after the last line has been taken; nothing when it
  // cannot be read. A journal names the script it belongs to by it.
  std::optional<Fingerprint> content_fingerprint();

 private:
  // Brings the next chunk when this one is used up; false at the end of
  // the script or after a read error.
  bool fill();
  bool next_in_place(std::string_view& line);
  // Adds bytes to the line, without carriage returns, as far as it holds them.
  void append(std::string_view bytes);

  platform::File file_;
  std::optional<platform::FileIdentity> identity_;
  platform::NameEncoding encoding_ = platform::NameEncoding::ansi;
  bool at_start_ = true;
  bool ended_ = false;
  bool failed_ = false;
  std::size_t chunk_used_ = 0;
  std::size_t chunk_size_ = 0;
  std::array<char, 64 * 1024> chunk_;
  std::array<char, kMaxTextLength> line_;
  std::size_t length_ = 0;
  bool too_long_ = false;
  bool joined_ = false;
  bool carriage_return_last_ = false;  // the bytes added so far end in carriage returns
  Hasher content_;  // of every byte read so far
};

}  // namespace hexpoke

#endif  // HEXPOKE_SCRIPT_SCRIPT_READER_H_
