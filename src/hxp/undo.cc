#include "hxp/undo.h"

#include <optional>
#include <vector>

#include "hxp/apply/pages.h"
#include "platform/file.h"
#include "platform/tree.h"

namespace hexpoke::hxp {
namespace {

// The folder a path names, as a file id; nothing when it cannot be had.
std::optional<platform::FileId> folder_id(std::string_view path, platform::NameEncoding encoding) {
  platform::Result<platform::DirectoryEntry> entry = platform::examine(path.empty() ? "\\" : path, encoding);
  if (!entry || entry->kind != platform::EntryKind::directory) return std::nullopt;
  return entry->id;
}

// Writes the lines of one target's bytes, from the pages of its changes.
platform::SystemError write_target(PagesOfChanges& pages, std::uint32_t index, const platform::File& file,
                                   ScriptText& script) {
  std::vector<char> page(page_size());
  while (pages.take(index)) {
    platform::Result<std::size_t> got = file.read_at(pages.start(), page);
    if (!got) return got.error();
    for (const auto& [address, final_value] : pages.finals()) {
      std::size_t at = static_cast<std::size_t>(address - pages.start());
      if (at >= *got) return platform::io_error();  // the check made sure no byte lies past the end
      auto original = static_cast<std::uint8_t>(page[at]);
      if (final_value != original) script.change(address, final_value, original);
    }
  }
  return {};
}

}  // namespace

std::optional<UndoFault> write_undo(const ChangeLog& changes, const TargetTable& targets, std::string_view script_dir,
                                    ScriptText& script) {
  std::optional<platform::FileId> script_folder = folder_id(script_dir, targets.encoding());
  std::vector<bool> beside(targets.size());
  for (std::uint32_t index = 0; index < targets.size(); ++index) {
    std::optional<platform::FileId> folder = folder_id(targets[index].directory, targets[index].encoding);
    beside[index] = script_folder && folder && *folder == *script_folder;
  }
  // Two rounds: first the files beside the script, before any PATH line
  // moves away from its folder; then the others.
  for (bool round : {true, false}) {
    const std::string* current_dir = nullptr;
    PagesOfChanges pages(changes);
    while (std::optional<std::uint32_t> index = pages.target()) {
      const Target& target = targets[*index];
      if (beside[*index] != round) {
        while (pages.take(*index)) {
        }
        continue;
      }
      if (!round && (!current_dir || *current_dir != target.directory)) {
        // A name that no script line can hold cannot be named again: the
        // undo would change another file, or none.
        if (!script.path(target.directory))
          return UndoFault{index, "its folder cannot be named in a script: it has " +
                                      std::string(*path_value_problem(target.directory))};
      }
      current_dir = &target.directory;
      if (!script.file(target.name))
        return UndoFault{index, "it cannot be named in a script: its name has " +
                                    std::string(*file_value_problem(target.name))};
      if (target.fingerprint && target.current)
        script.comment(fingerprint_comment({target.fingerprint->modified, *target.current}));
      if (platform::SystemError error = write_target(pages, *index, targets.file(*index), script))
        return UndoFault{index, "cannot be read: " + error.text()};
    }
    if (pages.error()) return UndoFault{std::nullopt, "its changes cannot be read back: " + pages.error().text()};
  }
  return std::nullopt;
}

}  // namespace hexpoke::hxp
