// Where hxp writes the data it makes: standard output, or a file that is
// written whole or not at all.
#ifndef HEXPOKE_HXP_SINK_H_
#define HEXPOKE_HXP_SINK_H_

#include <optional>
#include <string>
#include <string_view>

#include "hxp/diagnostics.h"
#include "platform/platform.h"

namespace hexpoke::hxp {

class Sink {
 public:
  virtual ~Sink() = default;
  // False when the bytes could not all be written.
  virtual bool write(std::string_view bytes) = 0;
  // What the bytes go to, for messages.
  virtual std::string_view name() const = 0;
};

// Standard output, byte for byte.
class StandardOutput : public Sink {
 public:
  bool write(std::string_view bytes) override;
  std::string_view name() const override { return "standard output"; }
};

// The text kept in memory, for the tests.
class StringSink : public Sink {
 public:
  bool write(std::string_view bytes) override {
    text += bytes;
    return true;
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

  // False when the file could not be created; error() says why.
  bool ready() const { return !file_ || file_->is_open(); }
  Sink& sink() { return file_ ? static_cast<Sink&>(file_sink_) : standard_output_; }
  bool commit();
  std::string error() const;
  std::string_view name() const { return name_; }

 private:
  class FileSink : public Sink {
   public:
    FileSink(std::optional<platform::OutputFile>& file, const std::string& name) : file_(file), name_(name) {}
    bool write(std::string_view bytes) override { return file_->write(bytes); }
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
    diagnostics.error(std::string(destination.name()) + ": cannot create: " + destination.error());
    return kTrouble;
  }
  ExitStatus status = make(destination.sink());
  if (status != kSuccess) return status;
  if (!destination.commit()) {
    diagnostics.error(std::string(destination.name()) + ": cannot write: " + destination.error());
    return kTrouble;
  }
  return kSuccess;
}

}  // namespace hexpoke::hxp

#endif  // HEXPOKE_HXP_SINK_H_
