// Where hxp writes the data it makes: standard output, or a file that is
// written whole or not at all.
#ifndef HEXPOKE_HXP_SINK_H_
#define HEXPOKE_HXP_SINK_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "hxp/diagnostics.h"
#include "platform/console.h"
#include "platform/output_file.h"

namespace hexpoke::hxp {

class Sink {
 public:
  virtual ~Sink() = default;
  // Why the bytes could not all be written, if they could not.
  virtual platform::SystemError write(std::string_view bytes) = 0;
  // What the bytes go to, for messages.
  virtual std::string_view name() const = 0;
};

// Standard output, byte for byte.
class StandardOutput : public Sink {
 public:
  platform::SystemError write(std::string_view bytes) override;
  std::string_view name() const override { return "standard output"; }
};

// The text kept in memory, for the tests.
class StringSink : public Sink {
 public:
  platform::SystemError write(std::string_view bytes) override {
    text += bytes;
    return {};
  }
  std::string_view name() const override { return "memory"; }
  std::string text;
};

// A named output file, or standard output for no name or "-". The file
// appears only once commit() succeeds; a run that fails before, or is ended
// by an interrupt, leaves no file behind and an older one at the same path
// as it was.
//
// A command whose output must never be one of its inputs makes the
// Destination first, before it reads anything, and asks names() of each
// input; then it writes through write_to(destination, ...):
//
//   Destination destination(command.output);
//   for (each input, by its FileId)
//     if (destination.names(id)) refuse, exit 2: nothing read or written
//   return write_to(destination, diagnostics, make);
//
// The identity is that of the file the path leads to (links followed), or
// of standard output when it is a file ("> file" of a shell).
class Destination {
 public:
  // Looks at the path; creates nothing.
  // path: in the encoding of its name; nothing for standard output.
  explicit Destination(const std::optional<platform::Name>& path);

  // Why the output is refused before anything is made (a link to nothing,
  // which is not replaced by a file); empty when it is not.
  const std::string& problem() const { return problem_; }
  // The file that the output would replace, if there is one.
  const std::optional<platform::FileId>& id() const { return id_; }
  // Whether the output is that file.
  bool names(const platform::FileId& file) const { return id_ && *id_ == file; }

  // Makes the file (its temporary file); false when it cannot be made, and
  // open_error() says why. Standard output needs nothing made.
  bool open();
  platform::SystemError open_error() const { return file_ ? file_->open_error() : platform::SystemError(); }
  Sink& sink() {
    if (file_) return file_sink_;
    return standard_output_;
  }
  platform::SystemError commit();
  std::string_view name() const { return name_; }
  // Whether it is a named file, not standard output.
  bool is_file() const { return path_.has_value(); }

 private:
  class FileSink : public Sink {
   public:
    FileSink(std::optional<platform::OutputFile>& file, const std::string& name) : file_(file), name_(name) {}
    platform::SystemError write(std::string_view bytes) override { return file_->write(bytes); }
    std::string_view name() const override { return name_; }

   private:
    std::optional<platform::OutputFile>& file_;
    const std::string& name_;
  };

  std::optional<platform::Name> path_;  // in program form; nothing for standard output
  std::string name_;
  std::string problem_;
  std::optional<platform::FileId> id_;
  std::optional<platform::OutputFile> file_;
  FileSink file_sink_{file_, name_};
  StandardOutput standard_output_;
};

// Writes what make(sink) produces to the destination, compressed with gzip
// when its name ends in ".gz" (gzip.h). The file appears only when make()
// returns kSuccess.
ExitStatus write_to(Destination& destination, Diagnostics& diagnostics, const std::function<ExitStatus(Sink&)>& make);

}  // namespace hexpoke::hxp

#endif  // HEXPOKE_HXP_SINK_H_
