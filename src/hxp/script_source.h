// Where a script comes from, where its targets lie, and where the journal of
// an apply of it goes, so that hxp recover given the same arguments finds it.
//
//   - A script file is read where it lies; its targets lie in its folder,
//     and its journal beside it ("fix.hxp-journal").
//   - A script read once (standard input "-", a FIFO, the /dev/fd/N of a
//     shell's process substitution) cannot be read twice, nor known by a
//     name: it is copied whole into a scratch file first, and its journal
//     is named by the fingerprint of what it holds, "hxp-script-HASH-journal"
//     (32 hexadecimal digits), so that two such scripts in one folder keep
//     two journals, and the same script given again finds its own. Its
//     targets and its journal lie in the current folder.
//   - With -C DIR the targets lie in DIR, a relative PATH is taken from
//     there, and so is the journal: "DIR/fix.hxp-journal" for a script
//     file, "DIR/hxp-script-HASH-journal" for one read once.
//   - A script that begins with gzip's magic bytes is read as the script it
//     holds (a script file too is then decompressed into a scratch file).
//     The journal of a script read once is named by the script, not by its
//     compressed form: the same script, compressed or not, finds one journal.
#ifndef HEXPOKE_HXP_SCRIPT_SOURCE_H_
#define HEXPOKE_HXP_SCRIPT_SOURCE_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "hxp/diagnostics.h"
#include "patch/fingerprint.h"
#include "platform/file.h"
#include "script/script_reader.h"

namespace hexpoke::hxp {

// The journal's name for a script read once, from the fingerprint of what
// it holds: "hxp-script-" and the hash's 32 hexadecimal digits, "-journal".
std::string journal_name_for_content(const Fingerprint& content);

// Where a relative PATH of the script starts.
enum class RelativePaths {
  from_current_folder,  // as hexpoke takes them
  from_folder,          // from the folder of -C
};

class ScriptSource {
 public:
  // script: as the user named it ("-": standard input); directory: -C;
  // each in the encoding of its name.
  ScriptSource(const platform::Name& script, const std::optional<platform::Name>& directory);

  // Opens the script for its lines (a script read once is read whole now);
  // kSuccess, or the status with problem() in words.
  ExitStatus open();
  // Names the journal alone, for hxp recover: a script file need not be
  // there any more, since only its name counts; a script read once is read
  // whole, for its fingerprint.
  ExitStatus find_journal();

  const std::string& problem() const { return problem_; }
  // The reader of an open script, handed over once.
  std::unique_ptr<ScriptReader> take_reader() { return std::move(reader_); }
  // What the script is, where that can be known.
  const std::optional<platform::FileId>& id() const { return id_; }
  // Where its targets lie, in program form.
  const platform::Name& folder() const { return folder_; }
  RelativePaths relative_paths() const {
    return directory_ ? RelativePaths::from_folder : RelativePaths::from_current_folder;
  }
  // The journal, in program form; known once open() or find_journal() has
  // succeeded.
  const platform::Name& journal() const { return journal_; }
  // The fingerprint of what the script holds, as its lines are read (a
  // compressed script decompressed): the script that a journal names. A
  // script read once was fingerprinted as it was read; a script file is
  // read for it now.
  platform::Result<Fingerprint> content_fingerprint();

 private:
  // Standard input, or a pipe the path names; nothing when the path names
  // no pipe.
  std::optional<platform::File> once_read_input(ExitStatus& status);
  // The folder and the journal of a script file: its own folder and beside
  // it, or those of -C.
  void take_file_places();
  ExitStatus open_file();
  // How the journal of a script is named.
  enum class JournalName {
    by_path,     // named already, by the script's file name
    by_content,  // by the fingerprint of what it holds
  };
  // Copies the input into a scratch file (decompressed when it is gzip's),
  // and reads it from there.
  ExitStatus spool(platform::File& input, JournalName journal_name);
  ExitStatus fail(ExitStatus status, std::string problem) {
    problem_ = std::move(problem);
    return status;
  }

  platform::Name script_;
  std::optional<platform::Name> directory_;  // program form
  std::string path_;                         // program form, in script_'s encoding; empty for standard input
  platform::Name folder_;
  platform::Name journal_;
  std::string problem_;
  std::optional<platform::FileId> id_;
  std::unique_ptr<ScriptReader> reader_;
  std::optional<Fingerprint> content_;  // of a script copied into a scratch file
};

}  // namespace hexpoke::hxp

#endif  // HEXPOKE_HXP_SCRIPT_SOURCE_H_
