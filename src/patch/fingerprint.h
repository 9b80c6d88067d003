// The fingerprint of a file: its size and a strong hash of its bytes
// (XXH3, 128 bits). hxp diff records the fingerprints of the original and
// the modified version of every file in the script, in a comment line right
// after the file's FILE line, a comment to any reader that does not know it:
//
//   # hxp fingerprint: 3 bytes xxh3-128:<32 hex digits>, becomes 6 bytes xxh3-128:<32 hex digits>
//
// hxp check and apply then refuse a target that is not the original, and
// apply makes sure of the result; hexpoke's validate pass takes a target that
// is not the original for a faulty line.
#ifndef HEXPOKE_PATCH_FINGERPRINT_H_
#define HEXPOKE_PATCH_FINGERPRINT_H_

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/file.h"

namespace hexpoke {

struct Fingerprint {
  std::uint64_t size = 0;
  std::array<std::uint8_t, 16> hash{};  // big-endian, as it is written

  bool operator==(const Fingerprint&) const = default;
};

// The fingerprints of one file, before and after the script.
struct FingerprintPair {
  Fingerprint original;
  Fingerprint modified;
};

// Takes the bytes of a file in order, from the first to the last.
class Hasher {
 public:
  Hasher();
  ~Hasher();
  Hasher(const Hasher&) = delete;
  Hasher& operator=(const Hasher&) = delete;

  void update(std::string_view bytes);
  // The fingerprint of everything given so far.
  Fingerprint finish() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::uint64_t size_ = 0;
};

// The fingerprint of the whole file, read a block at a time to its end.
platform::Result<Fingerprint> fingerprint_of(const platform::File& file);

// The hash alone, as it is written: "xxh3-128:" and 32 lower-case hex digits.
std::string hash_text(const Fingerprint& fingerprint);

// The text of the comment line, without its "# ".
std::string fingerprint_comment(const FingerprintPair& pair);

// Whether a comment line (as the script holds it, from its "#" on) is meant
// as a fingerprint: it starts so.
bool is_fingerprint_comment(std::string_view line);

// The fingerprints of a comment line, or nothing when it is not written as
// fingerprint_comment writes it.
std::optional<FingerprintPair> parse_fingerprint_comment(std::string_view line);

}  // namespace hexpoke

#endif  // HEXPOKE_PATCH_FINGERPRINT_H_
