#include "hxp/journal.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "hxp/pages.h"
#include "platform/native_paths.h"

namespace hexpoke::hxp {
namespace {

// The journal, all numbers little-endian:
//   "HXPJRNL1"
//   'F' target (u32), size before (u64), id (u64 volume, u64 index),
//       the path as the script named it (u32 length, bytes), and its full
//       path (u32 length, bytes; empty when it could not be had)
//   'U' the same, for a target of a script whose names are UTF-8: both its
//       paths are UTF-8, and are opened as such (platform/names.h)
//   'B' target (u32), address (u32), count (u16), the old bytes
//   ...
//   'E' records before it (u64), XXH3-128 of every byte before the 'E'
constexpr std::string_view kMagic = "HXPJRNL1";
constexpr char kTargetRecord = 'F';
constexpr char kUtf8TargetRecord = 'U';
constexpr char kBytesRecord = 'B';
constexpr char kEndRecord = 'E';
constexpr std::size_t kHeld = std::size_t{1} << 20;
constexpr std::size_t kLongestRun = 0xFFFF;

}  // namespace

std::string journal_path(std::string_view script) {
  if (script == "-") return "hxp-stdin-journal";
  return platform::program_path(script) + "-journal";
}

// ---- Writing -----------------------------------------------------------------------

JournalWriter::JournalWriter(std::string path) : path_(std::move(path)), file_(path_, platform::OpenMode::create_new) {
  if (file_.is_open()) put(kMagic.data(), kMagic.size());
}

void JournalWriter::put(const void* bytes, std::size_t size) {
  held_.append(static_cast<const char*>(bytes), size);
  if (held_.size() >= kHeld) flush();
}

void JournalWriter::flush() {
  if (held_.empty() || error_) return;
  hasher_.update(held_);
  error_ = file_.write_at(written_, held_);
  written_ += held_.size();
  held_.clear();
}

void JournalWriter::end_run() {
  if (run_.empty()) return;
  put(&kBytesRecord, 1);
  put_number<std::uint32_t>(run_target_);
  put_number<std::uint32_t>(run_start_);
  put_number<std::uint16_t>(static_cast<std::uint16_t>(run_.size()));
  put(run_.data(), run_.size());
  run_.clear();
  ++records_;
}

void JournalWriter::begin_target(std::uint32_t index, const Target& target) {
  end_run();
  platform::Result<std::string> full = platform::resolved_path(target.path, target.encoding);
  put(target.encoding == platform::NameEncoding::utf8 ? &kUtf8TargetRecord : &kTargetRecord, 1);
  put_number<std::uint32_t>(index);
  put_number<std::uint64_t>(target.size);
  put_number<std::uint64_t>(target.id.volume);
  put_number<std::uint64_t>(target.id.index);
  put_number<std::uint32_t>(static_cast<std::uint32_t>(target.path.size()));
  put(target.path.data(), target.path.size());
  std::string full_path = full ? *full : std::string();
  put_number<std::uint32_t>(static_cast<std::uint32_t>(full_path.size()));
  put(full_path.data(), full_path.size());
  ++records_;
}

void JournalWriter::byte(std::uint32_t target, std::uint32_t address, std::optional<std::uint8_t> original,
                         std::uint8_t) {
  // A byte past the end has nothing to keep: cutting the file back to its
  // size undoes it.
  if (!original) return;
  if (!run_.empty() && (target != run_target_ || address != run_start_ + run_.size() || run_.size() == kLongestRun))
    end_run();
  if (run_.empty()) {
    run_target_ = target;
    run_start_ = address;
  }
  run_ += static_cast<char>(*original);
}

platform::SystemError JournalWriter::commit() {
  end_run();
  flush();
  if (error_) return error_;
  // The end record: the count of the records before it, then the hash of
  // every byte before the hash.
  put(&kEndRecord, 1);
  put_number<std::uint64_t>(records_);
  flush();
  Fingerprint hash = hasher_.finish();
  if (!error_) error_ = file_.write_at(written_, std::string_view(reinterpret_cast<const char*>(hash.hash.data()), hash.hash.size()));
  if (!error_) error_ = file_.sync();
  if (!error_) error_ = platform::sync_directory_of(path_);
  return error_;
}

platform::SystemError JournalWriter::remove() {
  if (file_.is_open()) file_.close();
  platform::SystemError error = platform::remove_file(path_);
  if (!error) platform::sync_directory_of(path_);
  return error;
}

// ---- Reading and recovering -----------------------------------------------------

namespace {

// Reads the journal from its start, a buffer at a time.
class JournalReader {
 public:
  explicit JournalReader(const platform::File& file) : file_(file) {}

  bool get(void* out, std::size_t size) {
    char* to = static_cast<char*>(out);
    while (size > 0) {
      if (used_ == buffer_.size()) {
        buffer_.resize(kHeld);
        platform::Result<std::size_t> got = file_.read_at(offset_, buffer_);
        if (!got || *got == 0) {
          if (!got) error_ = got.error();
          buffer_.clear();
          return false;
        }
        buffer_.resize(*got);
        offset_ += *got;
        used_ = 0;
      }
      std::size_t take = std::min(size, buffer_.size() - used_);
      std::memcpy(to, buffer_.data() + used_, take);
      if (hashing_) hasher_.update(std::string_view(buffer_.data() + used_, take));
      used_ += take;
      to += take;
      size -= take;
    }
    return true;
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
    if (!number(size) || size > (std::uint32_t{1} << 20)) return false;
    out.resize(size);
    return get(out.data(), size);
  }

  void stop_hashing() { hashing_ = false; }
  Fingerprint hash() const { return hasher_.finish(); }
  const platform::SystemError& error() const { return error_; }

 private:
  const platform::File& file_;
  std::vector<char> buffer_;
  std::size_t used_ = 0;
  std::uint64_t offset_ = 0;
  bool hashing_ = true;
  Hasher hasher_;
  platform::SystemError error_;
};

struct TargetRecord {
  std::uint32_t index = 0;
  std::uint64_t size = 0;
  platform::FileId id;
  std::string path;
  std::string full_path;
  platform::NameEncoding encoding = platform::NameEncoding::ansi;  // of both paths
};

bool read_target(JournalReader& reader, TargetRecord& target) {
  return reader.number(target.index) && reader.number(target.size) && reader.number(target.id.volume) &&
         reader.number(target.id.index) && reader.text(target.path) && reader.text(target.full_path);
}

// Reads the records of the journal to its end record, handing each to the
// visitor: on_target(TargetRecord&) and on_bytes(index, address, bytes).
// False when the journal is not whole: cut short, or not written so.
template <typename OnTarget, typename OnBytes>
bool read_journal(const platform::File& file, OnTarget on_target, OnBytes on_bytes) {
  JournalReader reader(file);
  char magic[8];
  if (!reader.get(magic, sizeof magic) || std::string_view(magic, sizeof magic) != kMagic) return false;
  std::uint64_t records = 0;
  std::string bytes;
  for (;; ++records) {
    char kind;
    if (!reader.get(&kind, 1)) return false;
    if (kind == kEndRecord) break;
    if (kind == kTargetRecord || kind == kUtf8TargetRecord) {
      TargetRecord target;
      if (kind == kUtf8TargetRecord) target.encoding = platform::NameEncoding::utf8;
      if (!read_target(reader, target)) return false;
      on_target(target);
    } else if (kind == kBytesRecord) {
      std::uint32_t index, address;
      std::uint16_t count;
      if (!reader.number(index) || !reader.number(address) || !reader.number(count)) return false;
      bytes.resize(count);
      if (!reader.get(bytes.data(), count)) return false;
      on_bytes(index, address, bytes);
    } else {
      return false;
    }
  }
  std::uint64_t counted;
  if (!reader.number(counted) || counted != records) return false;
  reader.stop_hashing();
  Fingerprint expected = reader.hash();
  Fingerprint written;
  if (!reader.get(written.hash.data(), written.hash.size())) return false;
  return written.hash == expected.hash;
}

// Puts one target back as the journal holds it.
class Restorer {
 public:
  explicit Restorer(Diagnostics& diagnostics) : diagnostics_(diagnostics) {}

  void begin(const TargetRecord& target) {
    finish();
    record_ = target;
    // By its full path first: recover may run in another folder than apply.
    for (const std::string* path : {&target.full_path, &target.path}) {
      if (path->empty()) continue;
      file_ = platform::File(path == &target.full_path ? platform::program_path(*path) : *path,
                             platform::OpenMode::update, target.encoding);
      if (file_.is_open()) break;
    }
    if (!file_.is_open()) return fail(file_.open_error().text());
    std::optional<platform::FileId> id = file_.id();
    if (!id || *id != target.id) {
      file_.close();
      fail("it is no longer the file that was being changed, and is left as it is");
    }
  }

  // The journal holds the bytes in address order, often one by one: they
  // are put back a page at a time, each page read once and its changed
  // stretch written once.
  void put_back(std::uint32_t address, std::string_view bytes) {
    while (!bytes.empty() && file_.is_open()) {
      std::uint64_t page = address - address % kPage;
      if (!page_ || *page_ != page) load_page(page);
      if (!file_.is_open()) return;
      std::size_t at = static_cast<std::size_t>(address - page);
      std::size_t count = std::min<std::size_t>(bytes.size(), kPage - at);
      if (buffer_.size() < at + count) buffer_.resize(at + count);
      std::memcpy(buffer_.data() + at, bytes.data(), count);
      changed_from_ = std::min(changed_from_, at);
      changed_to_ = std::max(changed_to_, at + count);
      bytes.remove_prefix(count);
      address += static_cast<std::uint32_t>(count);
    }
  }

  // Cuts what the apply added, and puts the file on the disk.
  void finish() {
    write_page();
    page_.reset();
    if (!file_.is_open()) return;
    std::optional<std::uint64_t> size = file_.size();
    platform::SystemError error;
    if (!size) error = platform::io_error();
    if (!error && *size > record_.size) error = file_.truncate(record_.size);
    if (!error) error = file_.sync();
    if (!error) error = file_.close();
    if (error) {
      if (file_.is_open()) file_.close();
      fail("cannot be put back: " + error.text());
    }
  }

  bool failed() const { return failed_; }

 private:
  void fail(const std::string& why) {
    failed_ = true;
    std::string shown = platform::native_path(record_.full_path.empty() ? record_.path : platform::program_path(record_.full_path));
    diagnostics_.error(shown + ": " + why);
  }

  void load_page(std::uint64_t page) {
    write_page();
    buffer_.resize(kPage);
    platform::Result<std::size_t> got = file_.read_at(page, buffer_);
    if (!got) {
      file_.close();
      return fail("cannot be read: " + got.error().text());
    }
    buffer_.resize(*got);
    page_ = page;
    changed_from_ = kPage;
    changed_to_ = 0;
  }

  void write_page() {
    if (!page_ || !file_.is_open() || changed_from_ >= changed_to_) return;
    std::string_view changed(buffer_.data() + changed_from_, changed_to_ - changed_from_);
    if (platform::SystemError error = file_.write_at(*page_ + changed_from_, changed)) {
      file_.close();
      fail("cannot be written: " + error.text());
    }
    changed_from_ = kPage;
    changed_to_ = 0;
  }

  Diagnostics& diagnostics_;
  TargetRecord record_;
  platform::File file_;
  bool failed_ = false;
  // The page being put back, as the file holds it with the journal's bytes
  // laid over it from changed_from_ to changed_to_.
  std::optional<std::uint64_t> page_;
  std::vector<char> buffer_;
  std::size_t changed_from_ = kPage;
  std::size_t changed_to_ = 0;
};

}  // namespace

RecoveryEnd recover_from_journal(std::string_view journal, Diagnostics& diagnostics) {
  platform::File file(journal, platform::OpenMode::read);
  if (!file.is_open()) {
    if (file.open_error().kind() == platform::ErrorKind::not_found) return RecoveryEnd::nothing;
    diagnostics.error(platform::native_path(journal) + ": cannot be read: " + file.open_error().text());
    return RecoveryEnd::failed;
  }
  // A journal that was never completed: apply touches no target before its
  // journal is whole and on the disk.
  if (!read_journal(file, [](const TargetRecord&) {}, [](std::uint32_t, std::uint32_t, const std::string&) {})) {
    file.close();
    if (platform::SystemError error = platform::remove_file(journal)) {
      diagnostics.error(platform::native_path(journal) + ": cannot be removed: " + error.text());
      return RecoveryEnd::failed;
    }
    return RecoveryEnd::unfinished;
  }
  Restorer restorer(diagnostics);
  read_journal(
      file, [&](const TargetRecord& target) { restorer.begin(target); },
      [&](std::uint32_t, std::uint32_t address, const std::string& bytes) { restorer.put_back(address, bytes); });
  restorer.finish();
  file.close();
  if (restorer.failed()) return RecoveryEnd::failed;
  if (platform::SystemError error = platform::remove_file(journal)) {
    diagnostics.error(platform::native_path(journal) + ": cannot be removed: " + error.text());
    return RecoveryEnd::failed;
  }
  platform::sync_directory_of(journal);
  return RecoveryEnd::recovered;
}

}  // namespace hexpoke::hxp
