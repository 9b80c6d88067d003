// gzip-compressed scripts, with zlib: hxp reads a script that begins with
// gzip's magic bytes (1F 8B) as the script it holds, and writes a script
// whose output name ends in ".gz" compressed. Scripts are mostly lines of
// hexadecimal digits, which shrink to a fraction on the wire.
#ifndef HEXPOKE_HXP_GZIP_H_
#define HEXPOKE_HXP_GZIP_H_

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "hxp/sink.h"
#include "platform/error.h"

namespace hexpoke::hxp {

// Whether the bytes at the start of a file say that it is gzip's.
bool starts_as_gzip(std::string_view start);

// Turns a gzip stream (one member or several after each other, as `cat
// a.gz b.gz` makes) back into its bytes, a piece at a time.
class Inflater {
 public:
  // Where the bytes go; a failure there ends the inflating.
  using Out = std::function<platform::SystemError(std::string_view)>;

  Inflater();
  ~Inflater();
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // The next compressed bytes. Nothing, or what is wrong with the stream
  // in words; a failure of out comes back in out_error().
  std::optional<std::string> take(std::string_view compressed, const Out& out);
  // At the end of the input: what is wrong when the stream is not whole.
  std::optional<std::string> finish() const;
  const platform::SystemError& out_error() const { return out_error_; }

 private:
  struct State;
  std::unique_ptr<State> state_;
  bool in_member_ = false;  // a member has begun and not ended
  platform::SystemError out_error_;
};

// How an output is written: as it is, or compressed.
enum class Compression { none, gzip };

// gzip for a name that ends in ".gz" (in any case), else none.
Compression compression_for(std::string_view name);

// Compresses what it is given into another sink; finish() writes the rest
// and gzip's trailer.
class GzipSink : public Sink {
 public:
  explicit GzipSink(Sink& to);
  ~GzipSink() override;
  platform::SystemError write(std::string_view bytes) override;
  std::string_view name() const override { return to_.name(); }
  platform::SystemError finish();

 private:
  platform::SystemError deflate_into(std::string_view bytes, int flush);

  struct State;
  std::unique_ptr<State> state_;
  Sink& to_;
};

}  // namespace hexpoke::hxp

#endif  // HEXPOKE_HXP_GZIP_H_
