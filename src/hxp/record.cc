/*
 * Turns a Record, filled as a command runs, into one JSON object through JsonWriter, and judges
 * whether its faults are all busy ones. Each path and message passes through as_utf8 on the way
 * out. The fault and warning lists share one writer, and empty optional strings come out as null.
 */
#include "hxp/record.h"

#include <algorithm>

#include "hxp/json.h"
#include "platform/native_paths.h"

namespace hexpoke::hxp {
namespace {

// Text in the encoding of the names as UTF-8: on Windows the ANSI code page
// is converted; on POSIX names are bytes, and the JSON escaper replaces
// what is no UTF-8.
std::string as_utf8(std::string_view text, platform::NameEncoding encoding) {
  // UTF-8 names go out as they are; otherwise, when path_in gives no value, the text is kept
  // unchanged.
  if (encoding == platform::NameEncoding::utf8) return std::string(text);
  return platform::path_in(platform::NameEncoding::utf8, text).value_or(std::string(text));
}

void write_faults(JsonWriter& out, const std::vector<FaultRecord>& faults, platform::NameEncoding encoding) {
  out.begin_array();
  for (const FaultRecord& fault : faults) {
    out.begin_object();
    out.key("line");
    out.value(fault.line);
    out.key("last_line");
    out.value(fault.last_line);
    out.key("lines");
    out.value(fault.lines);
    out.key("path");
    // An empty path is written as null, not as an empty string.
    if (fault.path.empty())
      out.null();
    else
      out.value(as_utf8(fault.path, encoding));
    // The reason is a fixed word and is written unconverted; only the path and the message carry
    // names.
    out.key("reason");
    out.value(fault.reason);
    out.key("message");
    out.value(as_utf8(fault.message, encoding));
    out.end_object();
  }
  out.end_array();
}

void write_optional(JsonWriter& out, std::string_view key, const std::string& text, platform::NameEncoding encoding) {
  out.key(key);
  if (text.empty())
    out.null();
  else
    out.value(as_utf8(text, encoding));
}

}  // namespace

bool Record::only_busy_faults() const {
  auto busy = [](const FaultRecord& fault) { return fault.reason == "locked" || fault.reason == "in-use"; };
  // What a file that another run is changing holds now tells nothing: its
  // other faults are busy ones too.
  std::vector<std::string_view> held;
  // For example, "locked" on a.bin with a mismatch on a.bin gives true; a further mismatch on
  // b.bin gives false, because no busy fault holds b.bin.
  for (const FaultRecord& fault : faults_)
    if (busy(fault)) held.push_back(fault.path);
  if (held.empty()) return false;
  for (const FaultRecord& fault : faults_)
    if (!busy(fault) && std::find(held.begin(), held.end(), fault.path) == held.end()) return false;
  return true;
}

std::string Record::json(std::string_view command, int exit_status, platform::NameEncoding encoding) const {
  JsonWriter out;
  out.begin_object();
  out.key("hxp");
  out.value(kJsonVersion);
  out.key("command");
  out.value(command);
  out.key("status");
  out.value(status_);
  out.key("exit_status");
  out.value(static_cast<std::uint64_t>(exit_status));
  out.key("changed");
  out.value(changed_);
  write_optional(out, "script", script_, encoding);
  write_optional(out, "directory", directory_, encoding);
  write_optional(out, "journal", journal_, encoding);
  write_optional(out, "output", output_, encoding);
  out.key("files");
  out.begin_array();
  for (const FileRecord& file : files_) {
    out.begin_object();
    out.key("path");
    out.value(as_utf8(file.path, encoding));
    out.key("state");
    out.value(file.state);
    out.key("action");
    out.value(file.action);
    // The byte counts appear only when set: an unset count leaves its key out, unlike the optional
    // strings, which stay as null.
    if (file.bytes_changed) {
      out.key("bytes_changed");
      out.value(*file.bytes_changed);
    }
    if (file.bytes_added) {
      out.key("bytes_added");
      out.value(*file.bytes_added);
    }
    out.end_object();
  }
  out.end_array();
  out.key("faults");
  write_faults(out, faults_, encoding);
  out.key("warnings");
  // Warnings take the same form as faults.
  write_faults(out, warnings_, encoding);
  out.key("messages");
  out.begin_array();
  for (const std::string& message : messages_) out.value(as_utf8(message, encoding));
  out.end_array();
  out.end_object();
  return out.text();
}

}  // namespace hexpoke::hxp
