/*
 * Opens an hxp script and settles where its journal lives. A plain file is read in place by a
 * ScriptReader. Standard input, a named pipe or a gzip-compressed file is instead spooled once
 * into a scratch file, inflated if it is gzip and hashed on the way, and the reader then reads
 * that copy. A journal is named from the script's path, except for input that can be read only
 * once, whose journal is named from the hash of its content. open() and find_journal() share
 * once_read_input(), and content_fingerprint() reuses the spool's hash when there is one.
 */
#include "hxp/script_source.h"

#include <array>
#include <vector>

#include "hxp/apply/journal_reader.h"
#include "hxp/gzip.h"
#include "platform/native_paths.h"
#include "platform/tree.h"

namespace hexpoke::hxp {
namespace {

// Why a script path cannot be read as a script.
std::string why_unreadable(const std::string& path, platform::NameEncoding encoding,
                           const platform::SystemError& open_error) {
  // Looking at the entry first lets a folder or device be named as such; only a plain file falls
  // back on the open error.
  platform::Result<platform::DirectoryEntry> entry = platform::examine(path, encoding);
  if (!entry) return entry.error().text();
  if (entry->kind == platform::EntryKind::directory) return "it is a folder";
  if (entry->kind == platform::EntryKind::other) return "it is neither a plain file nor a pipe";
  return open_error ? open_error.text() : "it is not a plain file";
}

std::string name_of(const platform::Name& path) {
  std::size_t separator = platform::path_rules(path.encoding).last_separator(path.text);
  // The text after the last separator, or the whole text when there is none: "dir/fix.hxp" gives
  // "fix.hxp".
  return separator == std::string::npos ? path.text : path.text.substr(separator + 1);
}

// A name in a folder, in one encoding: UTF-8 when either is.
platform::Name joined(const platform::Name& folder, const platform::Name& name) {
  platform::NameEncoding encoding = platform::joined_encoding(folder.encoding, name.encoding);
  // Each side is converted to the chosen encoding and keeps its own text when the conversion gives
  // nothing.
  std::string folder_text = platform::path_in(encoding, folder).value_or(folder.text);
  std::string name_text = platform::path_in(encoding, name).value_or(name.text);
  return {platform::path_rules(encoding).join_path(folder_text, name_text), encoding};
}

}  // namespace

std::string journal_name_for_content(const Fingerprint& content) {
  std::string hash = hash_text(content);
  // Keeps what follows the first ':' of the hash text. If there is no ':', npos + 1 wraps to 0 and
  // the whole text is kept.
  return "hxp-script-" + hash.substr(hash.find(':') + 1) + "-journal";
}

ScriptSource::ScriptSource(const platform::Name& script, const std::optional<platform::Name>& directory)
    : script_(script), path_(script.text == "-" ? std::string() : platform::program_path(script.text)) {
  if (directory) directory_ = platform::Name{platform::program_path(directory->text), directory->encoding};
}

// Returns input that can be read only once. A failure to get standard input sets status. For a
// path, only an entry that is neither a plain file nor a folder is tried as a pipe. nullopt with
// status unchanged means the script is to be read as a file; open_file() then reports any failure.
std::optional<platform::File> ScriptSource::once_read_input(ExitStatus& status) {
  if (script_.text == "-") {
    platform::Result<platform::File> input = platform::File::standard_input();
    if (input) return std::move(*input);
    status = fail(kTrouble, "cannot be read: " + input.error().text());
    return std::nullopt;
  }
  platform::Result<platform::DirectoryEntry> entry = platform::examine(path_, script_.encoding);
  if (!entry || entry->kind != platform::EntryKind::other) return std::nullopt;
  platform::Result<platform::File> pipe = platform::File::pipe(path_);
  if (pipe) return std::move(*pipe);
  return std::nullopt;
}

ExitStatus ScriptSource::open() {
  ExitStatus status = kSuccess;
  std::optional<platform::File> input = once_read_input(status);
  if (status != kSuccess) return status;
  if (input) {
    id_ = input->id();
    folder_ = directory_.value_or(platform::Name{".", platform::NameEncoding::ansi});
    // Input that can be read only once has no path to name a journal by, so its journal takes its
    // name from the hash of the spooled content.
    return spool(*input, JournalName::by_content);
  }
  take_file_places();
  return open_file();
}

ExitStatus ScriptSource::find_journal() {
  ExitStatus status = kSuccess;
  // Input read only once must be spooled to learn its hash, which uses it up, so the spool is kept
  // as reader_. A file's journal comes from its path alone and needs no read.
  std::optional<platform::File> input = once_read_input(status);
  if (status != kSuccess) return status;
  if (input) {
    folder_ = directory_.value_or(platform::Name{".", platform::NameEncoding::ansi});
    return spool(*input, JournalName::by_content);
  }
  take_file_places();
  return kSuccess;
}

void ScriptSource::take_file_places() {
  // With no directory the folder is the script's own. With directory "out", the script
  // "patches/fix.hxp" gets the journal "out/fix.hxp-journal".
  folder_ = directory_.value_or(
      platform::Name{platform::path_rules(script_.encoding).script_directory(path_), script_.encoding});
  if (!directory_) {
    journal_ = journal_path(script_);
    return;
  }
  journal_ = joined(*directory_, platform::Name{name_of(platform::Name{path_, script_.encoding}) + "-journal",
                                                script_.encoding});
}

platform::Result<Fingerprint> ScriptSource::content_fingerprint() {
  // Spooled input already has its hash, and the input cannot be read again.
  if (content_) return *content_;
  platform::File file(path_, platform::OpenMode::read, script_.encoding);
  if (!file.is_open()) return file.open_error();
  std::array<char, 2> start;
  platform::Result<std::size_t> got = file.read_at(0, start);
  if (!got) return got.error();
  // An uncompressed script is fingerprinted on its raw bytes. A compressed one goes through
  // open_file(), so the hash covers the inflated content as the apply read it; this also replaces
  // reader_ and id_.
  if (!starts_as_gzip(std::string_view(start.data(), *got))) return fingerprint_of(file);
  // Compressed: what it holds, as the apply read it.
  if (open_file() != kSuccess || !content_) return platform::io_error();
  return *content_;
}

ExitStatus ScriptSource::open_file() {
  platform::File probe(path_, platform::OpenMode::read, script_.encoding);
  // Only a regular file is tested for gzip's opening bytes.
  if (probe.is_open() && probe.kind() == platform::FileKind::regular) {
    std::array<char, 2> start;
    platform::Result<std::size_t> got = probe.read_at(0, start);
    if (got && starts_as_gzip(std::string_view(start.data(), *got))) {
      std::optional<platform::FileIdentity> identity = probe.identity();
      if (identity) id_ = identity->id;
      // A read at an offset moves the place of the next read on Windows.
      if (platform::SystemError error = probe.rewind()) return fail(kTrouble, "cannot be read: " + error.text());
      // by_path leaves alone the journal_ that take_file_places() set.
      return spool(probe, JournalName::by_path);
    }
  }
  reader_ = std::make_unique<ScriptReader>(path_, script_.encoding);
  if (!reader_->is_open())
    return fail(kTrouble, "cannot be read: " + why_unreadable(path_, script_.encoding, reader_->open_error()));
  id_ = reader_->identity().id;
  return kSuccess;
}

ExitStatus ScriptSource::spool(platform::File& input, JournalName journal_name) {
  platform::Result<platform::File> scratch = platform::File::scratch();
  if (!scratch)
    return fail(kTrouble, "cannot be read: no scratch file to hold it in " + platform::scratch_directory() + ": " +
                              scratch.error().text());
  Hasher hasher;
  std::uint64_t size = 0;
  // Hashes and writes each run of bytes at a running offset, so the hash covers what the reader
  // will see: the inflated text when the input is gzip.
  auto keep = [&](std::string_view bytes) {
    hasher.update(bytes);
    platform::SystemError error = scratch->write_at(size, bytes);
    size += bytes.size();
    return error;
  };
  std::vector<char> buffer(64 * 1024);
  // The first two bytes tell gzip's data; a pipe may bring them one at a time.
  std::size_t held = 0;
  for (;;) {
    platform::Result<std::size_t> got = input.read_next(std::span<char>(buffer).subspan(held));
    if (!got) return fail(kTrouble, "cannot be read: " + got.error().text());
    held += *got;
    // A zero-length read ends the loop early, so a script of one byte is held as it is.
    if (*got == 0 || held >= 2) break;
  }
  std::optional<Inflater> inflater;
  // Compression is decided once, from the opening bytes; every later chunk takes the same path.
  if (starts_as_gzip(std::string_view(buffer.data(), held))) inflater.emplace();
  // The first turn handles the bytes already held; each later turn reads the next chunk, and a
  // zero-length read ends the loop.
  for (std::string_view bytes(buffer.data(), held); !bytes.empty();) {
    if (inflater) {
      if (std::optional<std::string> problem = inflater->take(bytes, keep))
        return fail(inflater->out_error() ? kTrouble : kIncomplete,
                    "cannot be read: " + *problem + "; nothing was checked or written");
    } else if (platform::SystemError error = keep(bytes)) {
      return fail(kTrouble, "cannot be read: its copy in a scratch file cannot be written: " + error.text());
    }
    platform::Result<std::size_t> got = input.read_next(buffer);
    if (!got) return fail(kTrouble, "cannot be read: " + got.error().text());
    bytes = std::string_view(buffer.data(), *got);
  }
  if (inflater)
    if (std::optional<std::string> problem = inflater->finish())
      return fail(kIncomplete, "cannot be read: " + *problem + "; nothing was checked or written");
  // Rewinding lets the reader start at the first byte of the copy.
  if (platform::SystemError error = scratch->rewind()) return fail(kTrouble, "cannot be read: " + error.text());
  content_ = hasher.finish();
  if (journal_name == JournalName::by_content) {
    platform::Name name{journal_name_for_content(*content_), platform::NameEncoding::ansi};
    // With no directory the name stands alone, so it is taken relative to the current folder.
    journal_ = directory_ ? joined(*directory_, name) : name;
  }
  // The reader takes over the scratch file.
  reader_ = std::make_unique<ScriptReader>(std::move(*scratch));
  return kSuccess;
}

}  // namespace hexpoke::hxp
