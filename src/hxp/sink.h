// Where hxp writes the data it makes: standard output, or a file that is
// written whole or not at all.
#ifndef HEXPOKE_HXP_SINK_H_
#define HEXPOKE_HXP_SINK_H_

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
// appears only once commit() succeeds; a run that fails before leaves no file
// behind and an older one at the same path as it was.
class Destination {
 public:
  explicit Destination(const std::optional<std::string>& path);

  // False when the file could not be created; open_error() says why.
  bool ready() const { return !file_ || file_->is_open(); }
  platform::SystemError open_error() const { return file_ ? file_->open_error() : platform::SystemError(); }
  Sink& sink() { return file_ ? static_cast<Sink&>(file_sink_) : standard_output_; }
  platform::SystemError commit();
  std::string_view name() const { return name_; }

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

  std::string name_;
  std::optional<platform::OutputFile> file_;
  FileSink file_sink_{file_, name_};
  StandardOutput standard_output_;
};

// Writes what make(sink) produces to the file of -o, or to standard output
// without one. The file appears only when make() returns kSuccess.
template <typename Make>
ExitStatus write_to(const std::optional<std::string>& output, Diagnostics& diagnostics, Make make) {
  Destination destination(output);
  if (!destination.ready()) {
    diagnostics.error(std::string(destination.name()) + ": cannot create: " + destination.open_error().text());
    return kTrouble;
  }
  ExitStatus status = make(destination.sink());
  if (status != kSuccess) return status;
  if (platform::SystemError error = destination.commit()) {
    diagnostics.error(std::string(destination.name()) + ": cannot write: " + error.text());
    return kTrouble;
  }
  return kSuccess;
}

}  // namespace hexpoke::hxp

#endif  // HEXPOKE_HXP_SINK_H_
