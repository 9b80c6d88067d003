/*
 * Reads and writes gzip streams through zlib, a piece at a time. Inflater keeps one z_stream
 * across calls to take, so compressed bytes may arrive split at any point. Each call inflates
 * through a 64 KiB buffer, hands every filled stretch to the caller's Out, and resets the stream
 * at each member's end so concatenated members read as one text. finish then tells of a stream
 * that stopped inside a member. GzipSink deflates what write gives it into the wrapped Sink, and
 * its finish emits the held rest and gzip's trailer. starts_as_gzip and compression_for pick the
 * reading and writing side by the first two bytes and by the name's ending.
 */
#include "hxp/gzip.h"

#include <zlib.h>

#include <array>
#include <limits>

namespace hexpoke::hxp {
namespace {

// zlib's window bits for a gzip header and trailer around the deflate data.
constexpr int kGzipWindow = 15 + 16;
// Size of the output buffer that each inflate or deflate call fills; both take and deflate_into
// hold one on the stack.
constexpr std::size_t kChunk = 64 * 1024;

// zlib takes its input through a non-const pointer; it does not write it.
Bytef* input_of(std::string_view bytes) { return reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data())); }

// avail_in is a uInt, so a longer view is offered only its first uInt-max bytes; take then drops
// only what zlib used, and write splits its input before this is reached.
uInt chunk_size(std::size_t size) {
  return static_cast<uInt>(std::min<std::size_t>(size, std::numeric_limits<uInt>::max()));
}

}  // namespace

bool starts_as_gzip(std::string_view start) { return start.size() >= 2 && start[0] == '\x1F' && start[1] == '\x8B'; }

Compression compression_for(std::string_view name) {
  // Names shorter than three bytes, such as "gz", cannot end in ".gz" and stay uncompressed.
  if (name.size() < 3) return Compression::none;
  std::string_view end = name.substr(name.size() - 3);
  bool gz = end[0] == '.' && (end[1] == 'g' || end[1] == 'G') && (end[2] == 'z' || end[2] == 'Z');
  return gz ? Compression::gzip : Compression::none;
}

// ---- Reading ------------------------------------------------------------------

struct Inflater::State {
  z_stream stream{};
  bool ready = false;
};

Inflater::Inflater() : state_(std::make_unique<State>()) {
  // On a failed start ready stays false: every take answers "zlib could not start", and the
  // destructor skips inflateEnd.
  state_->ready = inflateInit2(&state_->stream, kGzipWindow) == Z_OK;
}

Inflater::~Inflater() {
  if (state_->ready) inflateEnd(&state_->stream);
}

std::optional<std::string> Inflater::take(std::string_view compressed, const Out& out) {
  if (!state_->ready) return std::string("zlib could not start");
  z_stream& stream = state_->stream;
  std::array<char, kChunk> buffer;
  while (!compressed.empty()) {
    uInt given = chunk_size(compressed.size());
    stream.next_in = input_of(compressed);
    stream.avail_in = given;
    stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
    stream.avail_out = static_cast<uInt>(buffer.size());
    // Set before inflating, so bytes that stop even inside a member's header leave finish
    // reporting the stream as cut short.
    in_member_ = true;
    int result = inflate(&stream, Z_NO_FLUSH);
    // Unused input stays in compressed and is offered again on the next turn, as after a full
    // output buffer or a member that ended mid-piece.
    compressed.remove_prefix(given - stream.avail_in);
    std::size_t made = buffer.size() - stream.avail_out;
    if (made != 0) {
      out_error_ = out(std::string_view(buffer.data(), made));
      if (out_error_) return std::string("cannot be written out: ") + out_error_.text();
    }
    if (result == Z_STREAM_END) {
      // Another member may follow, as concatenated .gz files have.
      in_member_ = false;
      // The reset keeps the gzip window bits, so the bytes after a trailer are read as a new
      // header.
      inflateReset(&stream);
    } else if (result == Z_DATA_ERROR || result == Z_NEED_DICT) {
      return std::string("its gzip data is damaged (") + (stream.msg ? stream.msg : "invalid data") + ")";
    } else if (result == Z_MEM_ERROR) {
      return std::string("zlib ran out of memory");
    } else if (result == Z_BUF_ERROR && made == 0 && stream.avail_in == 0) {
      break;
    }
  }
  return std::nullopt;
}

std::optional<std::string> Inflater::finish() const {
  // A stream that ends inside a member lost its end in transfer.
  if (in_member_) return std::string("its gzip data is cut short");
  return std::nullopt;
}

// ---- Writing ------------------------------------------------------------------

struct GzipSink::State {
  z_stream stream{};
  bool ready = false;
};

GzipSink::GzipSink(Sink& to) : state_(std::make_unique<State>()), to_(to) {
  // Best compression, gzip's header and trailer through kGzipWindow, and zlib's usual memory level
  // of 8.
  state_->ready = deflateInit2(&state_->stream, Z_BEST_COMPRESSION, Z_DEFLATED, kGzipWindow, 8,
                               Z_DEFAULT_STRATEGY) == Z_OK;
}

GzipSink::~GzipSink() {
  if (state_->ready) deflateEnd(&state_->stream);
}

platform::SystemError GzipSink::deflate_into(std::string_view bytes, int flush) {
  if (!state_->ready) return platform::io_error();
  z_stream& stream = state_->stream;
  std::array<char, kChunk> buffer;
  stream.next_in = input_of(bytes);
  stream.avail_in = chunk_size(bytes.size());
  for (;;) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
    stream.avail_out = static_cast<uInt>(buffer.size());
    int result = deflate(&stream, flush);
    std::size_t made = buffer.size() - stream.avail_out;
    if (made != 0)
      if (platform::SystemError error = to_.write(std::string_view(buffer.data(), made))) return error;
    // With Z_FINISH it loops until the stream's end, trailer written; otherwise an output buffer
    // left not full means zlib took all input and has nothing more to give yet.
    if (flush == Z_FINISH ? result == Z_STREAM_END : stream.avail_out != 0) return {};
    if (result == Z_STREAM_ERROR) return platform::io_error();
  }
}

platform::SystemError GzipSink::write(std::string_view bytes) {
  while (!bytes.empty()) {
    // Parts of at most uInt-max bytes keep chunk_size from cutting any part short, so no input is
    // lost.
    std::string_view part = bytes.substr(0, std::numeric_limits<uInt>::max());
    if (platform::SystemError error = deflate_into(part, Z_NO_FLUSH)) return error;
    bytes.remove_prefix(part.size());
  }
  return {};
}

// No input with Z_FINISH: deflate writes out what it still holds, then gzip's CRC and length
// trailer.
platform::SystemError GzipSink::finish() { return deflate_into({}, Z_FINISH); }

}  // namespace hexpoke::hxp
