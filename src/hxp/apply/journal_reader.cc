#include "hxp/apply/journal_reader.h"

#include "patch/buffer_sizes.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

#include "hxp/apply/journal_format.h"
#include "platform/native_paths.h"
#include "platform/output_file.h"

namespace hexpoke::hxp {

platform::Name journal_path(const platform::Name& script) {
  if (script.text == "-") return {"hxp-stdin-journal", platform::NameEncoding::ansi};
  return {platform::program_path(script.text) + "-journal", script.encoding};
}

namespace {

// Reads a journal in order from an offset, a buffer at a time. The end of
// the file and a failed read are told apart: a read that fails is never
// taken for the end.
class JournalStream {
 public:
  // end: where the bytes that will be asked for end, when that is known, so
  // that a small stretch gets a small buffer (a megabyte allocated afresh
  // for each of many small files costs more than reading them).
  JournalStream(const platform::File& file, std::uint64_t offset,
                std::uint64_t end = std::numeric_limits<std::uint64_t>::max())
      : file_(file), offset_(offset), position_(offset), end_(end) {}

  // False at the end of the file or on a failure (error() says which).
  bool get(void* out, std::size_t size) {
    if (size <= buffer_.size() - used_) {
      // Most records lie within the buffer: one copy of a known size.
      std::memcpy(out, buffer_.data() + used_, size);
      used_ += size;
      position_ += size;
      return true;
    }
    char* to = static_cast<char*>(out);
    while (size > 0) {
      if (used_ == buffer_.size() && !fill()) return false;
      std::size_t take = std::min(size, buffer_.size() - used_);
      std::memcpy(to, buffer_.data() + used_, take);
      used_ += take;
      position_ += take;
      to += take;
      size -= take;
    }
    return true;
  }

  // The next size bytes, in the buffer where they lie within it and in
  // spare where they do not; nothing at the end of the file or on a failure.
  std::optional<std::string_view> take(std::size_t size, std::string& spare) {
    if (size <= buffer_.size() - used_) {
      std::string_view bytes(buffer_.data() + used_, size);
      used_ += size;
      position_ += size;
      return bytes;
    }
    spare.resize(size);
    if (!get(spare.data(), size)) return std::nullopt;
    return std::string_view(spare);
  }

  template <typename Number>
  bool number(Number& value) {
    unsigned char bytes[sizeof(Number)];
    if (!get(bytes, sizeof bytes)) return false;
    value = 0;
    for (std::size_t i = 0; i < sizeof(Number); ++i) value |= static_cast<Number>(Number{bytes[i]} << (8 * i));
    return true;
  }

  bool text(std::string& out) {
    std::uint32_t size;
    if (!number(size)) return false;
    if (size > journal::kLongestText) {
      bad_ = true;
      return false;
    }
    out.resize(size);
    return get(out.data(), size);
  }

  // Whether the file ends here.
  bool at_end() {
    if (used_ < buffer_.size()) return false;
    return !fill() && !error_;
  }

  void stop_hashing() {
    hash_taken();
    hashing_ = false;
  }
  // The hash of every byte handed out so far.
  Fingerprint hash() {
    hash_taken();
    return hasher_.finish();
  }
  std::uint64_t position() const { return position_; }
  const platform::SystemError& error() const { return error_; }
  bool bad() const { return bad_; }

 private:
  // Hashes the bytes of the buffer handed out since the last call: a block
  // at a time, not a record at a time.
  void hash_taken() {
    if (hashing_ && hashed_ < used_) hasher_.update(std::string_view(buffer_.data() + hashed_, used_ - hashed_));
    hashed_ = used_;
  }

  bool fill() {
    hash_taken();
    hashed_ = 0;
    // At least a little past the end: what follows is read when asked for.
    std::uint64_t left = end_ > offset_ ? end_ - offset_ : 0;
    buffer_.resize(static_cast<std::size_t>(std::clamp<std::uint64_t>(left, buffer_sizes().journal_stream_least, std::max(buffer_sizes().journal_stream, buffer_sizes().journal_stream_least))));
    platform::Result<std::size_t> got = file_.read_at(offset_, buffer_);
    if (!got) {
      error_ = got.error();
      buffer_.clear();
      used_ = 0;
      return false;
    }
    buffer_.resize(*got);
    used_ = 0;
    offset_ += *got;
    return *got != 0;
  }

  const platform::File& file_;
  std::uint64_t offset_;    // of the next read
  std::uint64_t position_;  // of the next byte handed out
  std::uint64_t end_;
  std::vector<char> buffer_;
  std::size_t used_ = 0;
  std::size_t hashed_ = 0;  // of the buffer, what the hash holds
  bool hashing_ = true;
  bool bad_ = false;
  Hasher hasher_;
  platform::SystemError error_;
};

bool read_target(JournalStream& stream, JournalTarget& target) {
  std::uint8_t utf8 = 0, has_fingerprint = 0;
  if (!stream.number(target.index) || !stream.number(utf8) || !stream.number(target.size_before) ||
      !stream.number(target.size_after) || !stream.number(target.id.volume) || !stream.number(target.id.index) ||
      !stream.number(has_fingerprint))
    return false;
  if (utf8 > 1 || has_fingerprint > 1) return false;
  target.encoding = utf8 ? platform::NameEncoding::utf8 : platform::NameEncoding::ansi;
  if (has_fingerprint) {
    Fingerprint original;
    if (!stream.number(original.size) || !stream.get(original.hash.data(), original.hash.size())) return false;
    target.original = original;
  }
  return stream.text(target.path) && stream.text(target.full_path) && stream.text(target.place);
}

// Why the journal is not whole, or nothing when it is. Reads it to its end.
std::optional<std::string> read_whole(const platform::File& file, Journal& journal) {
  // The header is read again: the checksum covers it.
  JournalStream stream(file, 0);
  char header[journal::kHeaderSize];
  if (!stream.get(header, sizeof header)) return stream.error() ? "cannot be read: " + stream.error().text() : "it is cut short";
  auto broken = [&stream](const std::string& what) -> std::optional<std::string> {
    if (stream.error()) return "cannot be read: " + stream.error().text();
    return what;
  };
  std::uint64_t records = 0;
  std::uint64_t runs_begin = journal::kHeaderSize;
  bool has_script = false;
  std::string bytes;
  for (;; ++records) {
    std::uint64_t record_start = stream.position();
    char kind;
    if (!stream.get(&kind, 1)) return broken("it ends before its closing record: it was cut short");
    if (kind == journal::kEndRecord) break;
    if (has_script) return broken("a record follows the record of its script");
    if (kind == journal::kScriptRecord) {
      if (!stream.number(journal.script.size) || !stream.get(journal.script.hash.data(), journal.script.hash.size()))
        return broken("it ends inside a record");
      has_script = true;
      continue;
    }
    if (kind == journal::kBytesRecord) {
      std::uint32_t target, address;
      std::uint16_t count;
      if (!stream.number(target) || !stream.number(address) || !stream.number(count))
        return broken("it ends inside a record");
      // The runs of a target come before its own record.
      if (count == 0 || target != journal.targets.size())
        return broken("a record of changed bytes is not where it belongs");
      bytes.resize(std::size_t{count} * 2);
      if (!stream.get(bytes.data(), bytes.size())) return broken("it ends inside a record");
    } else if (kind == journal::kTargetRecord) {
      JournalTarget target;
      if (!read_target(stream, target)) return broken("a file's record cannot be read");
      if (target.index != journal.targets.size()) return broken("a file's record is not where it belongs");
      target.runs_begin = runs_begin;
      target.runs_end = record_start;
      journal.targets.push_back(std::move(target));
      runs_begin = stream.position();
    } else {
      return broken("it holds a record of an unknown kind");
    }
  }
  if (!has_script) return broken("it names no script");
  std::uint64_t counted;
  if (!stream.number(counted)) return broken("it ends inside its closing record");
  if (counted != records) return broken("its closing record counts another number of records");
  stream.stop_hashing();
  Fingerprint expected = stream.hash();
  Fingerprint written;
  if (!stream.get(written.hash.data(), written.hash.size())) return broken("it ends inside its closing record");
  if (written.hash != expected.hash) return broken("its checksum does not match: it has changed since it was written");
  if (!stream.at_end()) return broken("bytes follow its closing record");
  return std::nullopt;
}

}  // namespace

std::optional<std::string> read_journal_targets(const platform::File& file, std::vector<JournalTarget>& targets) {
  Journal journal;
  std::optional<std::string> why = read_whole(file, journal);
  targets = std::move(journal.targets);
  return why;
}

Journal inspect_journal(const platform::Name& path, bool keep_lock) {
  Journal journal;
  platform::File file(path.text, platform::OpenMode::journal, path.encoding);
  if (!file.is_open()) file = platform::File(path.text, platform::OpenMode::read, path.encoding);
  if (!file.is_open()) {
    if (file.open_error().kind() == platform::ErrorKind::not_found) {
      journal.state = platform::examine_output(path.text, path.encoding).dangling_link ? JournalState::dangling_link
                                                                                        : JournalState::absent;
      return journal;
    }
    // On Windows the apply that holds its journal open shares no writing
    // with others: that is a running apply, as a lock is elsewhere.
    journal.state = file.open_error().kind() == platform::ErrorKind::in_use ? JournalState::running
                                                                            : JournalState::unreadable;
    journal.why = file.open_error().text();
    return journal;
  }
  if (file.kind() != platform::FileKind::regular) {
    journal.state = JournalState::foreign;
    journal.why = "it is not a plain file";
    return journal;
  }
  platform::Result<bool> locked = file.try_lock();
  if (locked && !*locked) {
    journal.state = JournalState::running;
    return journal;
  }
  char header[journal::kHeaderSize];
  platform::Result<std::size_t> got = file.read_at(0, std::span<char>(header, sizeof header));
  if (!got) {
    journal.state = JournalState::unreadable;
    journal.why = got.error().text();
    return journal;
  }
  if (*got < journal::kMarker.size() || std::string_view(header, journal::kMarker.size()) != journal::kMarker) {
    journal.state = JournalState::foreign;
    journal.why = *got == 0 ? "it is empty" : "it does not begin as a journal of hxp does";
    return journal;
  }
  if (*got < journal::kHeaderSize || static_cast<std::uint8_t>(header[journal::kMarker.size()]) != journal::kVersion) {
    journal.state = JournalState::other_version;
    journal.why = *got < journal::kHeaderSize
                      ? "it is cut short"
                      : "format " + std::to_string(static_cast<unsigned char>(header[journal::kMarker.size()]));
    if (*got < journal::kHeaderSize) journal.state = JournalState::damaged;
    return journal;
  }
  if (std::optional<std::string> why = read_whole(file, journal)) {
    journal.state = why->starts_with("cannot be read") ? JournalState::unreadable : JournalState::damaged;
    journal.why = *why;
    journal.targets.clear();
    return journal;
  }
  journal.state = JournalState::whole;
  if (keep_lock) journal.file = std::move(file);
  return journal;
}

std::string describe(const Journal& journal) {
  switch (journal.state) {
    case JournalState::absent:
      return "is not there";
    case JournalState::dangling_link:
      return "is a link that leads nowhere";
    case JournalState::running:
      return "belongs to an apply (or recover) that is running now";
    case JournalState::whole:
      return "is the whole journal of an apply that was cut short";
    case JournalState::damaged:
      return "is a journal of hxp that is damaged (" + journal.why + ")";
    case JournalState::other_version:
      return "is a journal of another version of hxp (" + journal.why + "), which this one does not read";
    case JournalState::foreign:
      return "is not a journal of hxp (" + journal.why + ")";
    case JournalState::unreadable:
      return "cannot be read (" + journal.why + ")";
  }
  return "";
}

platform::SystemError read_runs(const platform::File& journal, const JournalTarget& target,
                                const std::function<void(const JournalRun&)>& on_run) {
  JournalStream stream(journal, target.runs_begin, target.runs_end);
  stream.stop_hashing();  // the journal's checksum was proven when it was read whole
  std::string spare;
  auto little_endian = [](std::string_view bytes) {
    std::uint32_t value = 0;
    for (std::size_t i = bytes.size(); i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[i]);
    return value;
  };
  while (stream.position() < target.runs_end) {
    // 'B', the target's index, the address and the count of bytes.
    std::optional<std::string_view> head = stream.take(journal::kRunHeaderSize, spare);
    if (!head || (*head)[0] != journal::kBytesRecord) return stream.error() ? stream.error() : platform::io_error();
    std::uint32_t address = little_endian(head->substr(5, 4));
    std::size_t count = little_endian(head->substr(9, 2));
    std::optional<std::string_view> bytes = stream.take(count * 2, spare);
    if (!bytes) return stream.error() ? stream.error() : platform::io_error();
    on_run(JournalRun{address, bytes->substr(0, count), bytes->substr(count)});
  }
  return {};
}

}  // namespace hexpoke::hxp
