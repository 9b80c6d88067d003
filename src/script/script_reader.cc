#include "script/script_reader.h"

#include <algorithm>
#include <cstring>

namespace hexpoke {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

ScriptReader::ScriptReader(std::string_view path, platform::NameEncoding path_encoding)
    : file_(path, platform::OpenMode::read, path_encoding) {
  if (file_.is_open() && file_.kind() == platform::FileKind::regular) identity_ = file_.identity();
  // The first chunk, read now, tells the encoding of the names.
  if (is_open()) fill();
}

ScriptReader::ScriptReader(platform::File file) : file_(std::move(file)) {
  if (file_.is_open()) fill();
}

bool ScriptReader::fill() {
  if (ended_) return false;
  if (chunk_used_ < chunk_size_) return true;
  platform::Result<std::size_t> got = file_.read_next(chunk_);
  chunk_used_ = 0;
  chunk_size_ = got ? *got : 0;
  content_.update(std::string_view(chunk_.data(), chunk_size_));
  if (chunk_size_ == 0) {
    ended_ = true;
    failed_ = !got;
    return false;
  }
  if (at_start_) {
    // The first read of a plain file brings its start whole.
    at_start_ = false;
    if (std::string_view(chunk_.data(), chunk_size_).starts_with(kByteOrderMark)) {
      encoding_ = platform::NameEncoding::utf8;
      chunk_used_ = kByteOrderMark.size();
      return fill();
    }
  }
  return true;
}

void ScriptReader::append(std::string_view bytes) {
  // Carriage returns are dropped wherever they stand. One that more of the
  // line follows is noted: it was most likely meant as a line end.
  if (bytes.empty()) return;
  if (carriage_return_last_ && bytes.front() != '\r') joined_ = true;
  carriage_return_last_ = bytes.back() == '\r';
  if (bytes.find_first_not_of('\r', std::min(bytes.find('\r'), bytes.size())) != std::string_view::npos) joined_ = true;
  while (!bytes.empty()) {
    std::size_t run = std::min(bytes.find('\r'), bytes.size());
    std::size_t room = line_.size() - length_;
    if (run > room) too_long_ = true;
    std::copy_n(bytes.data(), std::min(run, room), line_.data() + length_);
    length_ += std::min(run, room);
    bytes.remove_prefix(std::min(run + 1, bytes.size()));
  }
}

// The common line: whole in the chunk, with no byte 1A and no carriage
// return but one right before its line feed. It is handed out where it lies,
// without a copy.
bool ScriptReader::next_in_place(std::string_view& line) {
  if (!fill()) return false;
  const char* start = chunk_.data() + chunk_used_;
  std::size_t left = chunk_size_ - chunk_used_;
  const char* feed = static_cast<const char*>(std::memchr(start, '\n', left));
  if (!feed) return false;
  std::size_t size = static_cast<std::size_t>(feed - start);
  if (size > 0 && start[size - 1] == '\r') --size;
  if (size > kMaxTextLength || std::memchr(start, '\r', size) || std::memchr(start, '\x1a', size)) return false;
  line = std::string_view(start, size);
  chunk_used_ += static_cast<std::size_t>(feed - start) + 1;
  return true;
}

ScriptReader::Status ScriptReader::next(std::string_view& line) {
  joined_ = false;
  if (next_in_place(line)) return Status::line;
  length_ = 0;
  too_long_ = false;
  carriage_return_last_ = false;
  for (;;) {
    if (!fill()) {
      if (failed_) return Status::failed;
      if (length_ == 0 && !too_long_) return Status::end;
      break;
    }
    // The rest of the line in this chunk: up to a line feed, which ends the
    // line, or a byte 1A, which ends the script.
    std::string_view rest(chunk_.data() + chunk_used_, chunk_size_ - chunk_used_);
    std::size_t end = std::min(rest.find('\n'), rest.size());
    std::size_t stop = rest.substr(0, end).find('\x1a');
    if (stop != std::string_view::npos) {
      append(rest.substr(0, stop));
      ended_ = true;
      continue;
    }
    append(rest.substr(0, end));
    chunk_used_ += std::min(end + 1, rest.size());
    if (end < rest.size()) break;
  }
  if (too_long_) return Status::too_long;
  line = std::string_view(line_.data(), length_);
  return Status::line;
}

std::optional<Fingerprint> ScriptReader::content_fingerprint() {
  if (failed_) return std::nullopt;
  // What a byte 1A left unread, and what is left of the chunk, count too:
  // the chunk was hashed whole when it was read.
  for (;;) {
    platform::Result<std::size_t> got = file_.read_next(chunk_);
    if (!got) return std::nullopt;
    if (*got == 0) break;
    content_.update(std::string_view(chunk_.data(), *got));
    chunk_used_ = chunk_size_ = 0;
    ended_ = true;
  }
  return content_.finish();
}

}  // namespace hexpoke
