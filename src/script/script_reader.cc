#include "script/script_reader.h"

namespace hexpoke {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

ScriptReader::ScriptReader(std::string_view path) : file_(path, platform::OpenMode::read) {
  if (file_.is_open() && file_.kind() == platform::FileKind::regular) identity_ = file_.identity();
}

// The next character of the text, or kEnd at the end, at a byte 1A and after
// a read error.
int ScriptReader::next_char() {
  for (;;) {
    if (ended_) return kEnd;
    if (chunk_used_ == chunk_size_) {
      std::optional<std::size_t> got = file_.read_next(chunk_);
      chunk_used_ = 0;
      chunk_size_ = got.value_or(0);
      if (chunk_size_ == 0) {
        ended_ = true;
        failed_ = !got;
        continue;
      }
      if (at_start_) {
        // The first read of a plain file brings its start whole.
        at_start_ = false;
        if (std::string_view(chunk_.data(), chunk_size_).starts_with(kByteOrderMark)) {
          chunk_used_ = kByteOrderMark.size();
          continue;
        }
      }
    }
    char c = chunk_[chunk_used_++];
    if (c == '\r') continue;
    if (c == '\x1a') {
      ended_ = true;
      continue;
    }
    return static_cast<unsigned char>(c);
  }
}

ScriptReader::Status ScriptReader::next(std::string_view& line) {
  std::size_t length = 0;
  bool too_long = false;
  for (;;) {
    int c = next_char();
    if (c == '\n') break;
    if (c == kEnd) {
      if (failed_) return Status::failed;
      if (length == 0 && !too_long) return Status::end;
      break;
    }
    if (length < line_.size())
      line_[length++] = static_cast<char>(c);
    else
      too_long = true;
  }
  if (too_long) return Status::too_long;
  line = std::string_view(line_.data(), length);
  return Status::line;
}

}  // namespace hexpoke
