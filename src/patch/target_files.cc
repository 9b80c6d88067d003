#include "patch/target_files.h"

namespace hexpoke {

using platform::File;
using platform::FileKind;
using platform::OpenMode;

bool OpenEachTime::exists(std::string_view path) {
  File file(path, OpenMode::read, name_encoding());
  return file.is_open() && file.kind() != FileKind::other;
}

std::optional<std::uint64_t> OpenEachTime::size(std::string_view path) {
  File file(path, OpenMode::read, name_encoding());
  if (!file.is_open()) return std::nullopt;
  return file.size();
}

std::optional<std::uint8_t> OpenEachTime::byte_at(std::string_view path, std::uint64_t offset) {
  File file(path, OpenMode::read, name_encoding());
  if (!file.is_open()) return std::nullopt;
  return file.read_byte_at(offset);
}

WriteResult OpenEachTime::write(std::string_view path, std::uint64_t offset, std::uint8_t value) {
  File file(path, OpenMode::update, name_encoding());
  if (!file.is_open()) return WriteResult::cannot_open;
  // The close is judged too: a write that fails only when the data leaves
  // (a full disk, a network file) must not pass as success.
  bool written = file.write_byte_at(offset, value);
  bool closed = !file.close();
  return written && closed ? WriteResult::written : WriteResult::cannot_write;
}

bool KeptOpenFiles::select(std::string_view path) {
  if (file_ && path == path_ && name_encoding() == path_encoding_) return file_->is_open();
  finish();
  path_.assign(path);
  path_encoding_ = name_encoding();
  file_.emplace(path, mode_, path_encoding_);
  writable_ = mode_ == OpenMode::update && file_->is_open();
  if (mode_ == OpenMode::update && !file_->is_open()) file_.emplace(path, OpenMode::read, path_encoding_);
  FileKind kind = file_->is_open() ? file_->kind() : FileKind::other;
  if (kind == FileKind::other) file_->close();
  regular_ = kind == FileKind::regular;
  return file_->is_open();
}

bool KeptOpenFiles::exists(std::string_view path) { return select(path); }

std::optional<std::uint64_t> KeptOpenFiles::size(std::string_view path) {
  if (!select(path)) return std::nullopt;
  if (!size_) size_ = file_->size();
  return size_;
}

KeptOpenFiles::Page& KeptOpenFiles::page_for(std::uint64_t offset) {
  std::uint64_t start = offset - offset % kPageSize;
  Page& page = pages_[(start / kPageSize) % kPages];
  if (page.valid && page.start == start) return page;
  platform::Result<std::size_t> got = file_->read_at(start, page.bytes);
  page.start = start;
  page.length = got ? *got : 0;
  page.valid = got.ok();
  return page;
}

std::optional<std::uint8_t> KeptOpenFiles::byte_at(std::string_view path, std::uint64_t offset) {
  if (!select(path)) return std::nullopt;
  // A device has no pages to keep: its bytes are read as they are asked for.
  if (!regular_) return file_->read_byte_at(offset);
  Page& page = page_for(offset);
  if (!page.valid || offset - page.start >= page.length) return std::nullopt;
  return static_cast<std::uint8_t>(page.bytes[offset - page.start]);
}

WriteResult KeptOpenFiles::write(std::string_view path, std::uint64_t offset, std::uint8_t value) {
  if (!select(path) || !writable_) return WriteResult::cannot_open;
  if (!file_->write_byte_at(offset, value)) return WriteResult::cannot_write;
  written_ = true;
  if (size_ && offset >= *size_) size_ = offset + 1;
  // Keep the kept page as the file now is; a write past the end of the page's
  // bytes leaves a gap that is simpler to read again.
  std::uint64_t start = offset - offset % kPageSize;
  Page& page = pages_[(start / kPageSize) % kPages];
  if (page.valid && page.start == start) {
    std::size_t at = static_cast<std::size_t>(offset - start);
    if (at < page.length) {
      page.bytes[at] = static_cast<char>(value);
    } else if (at == page.length) {
      page.bytes[at] = static_cast<char>(value);
      ++page.length;
    } else {
      page.valid = false;
    }
  }
  return WriteResult::written;
}

void KeptOpenFiles::forget_pages() {
  for (Page& page : pages_) page.valid = false;
  size_.reset();
}

bool KeptOpenFiles::finish() {
  if (file_ && file_->is_open() && file_->close() && written_ && !close_failed_) {
    close_failed_ = true;
    failed_path_ = path_;
  }
  file_.reset();
  path_.clear();
  written_ = false;
  writable_ = false;
  regular_ = false;
  forget_pages();
  return !close_failed_;
}

}  // namespace hexpoke
