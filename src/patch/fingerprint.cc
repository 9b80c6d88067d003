#include "patch/fingerprint.h"

#include "patch/buffer_sizes.h"

#include <charconv>
#include <vector>

// The hash functions are compiled in from the header of the system's xxHash,
// so that no library has to come along (the Windows program is one file).
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace hexpoke {
namespace {

constexpr std::string_view kMarker = "hxp fingerprint: ";
constexpr std::string_view kAlgorithm = "xxh3-128:";
constexpr char kHexDigits[] = "0123456789abcdef";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string fingerprint_text(const Fingerprint& fingerprint) {
  return std::to_string(fingerprint.size) + " bytes " + hash_text(fingerprint);
}

// Reads "SIZE bytes xxh3-128:HEX" from the front of text.
std::optional<Fingerprint> read_fingerprint(std::string_view& text) {
  Fingerprint fingerprint;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), fingerprint.size);
  if (error != std::errc() || end == text.data() || text.front() == '+') return std::nullopt;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  constexpr std::string_view kBytes = " bytes ";
  if (!text.starts_with(kBytes)) return std::nullopt;
  text.remove_prefix(kBytes.size());
  if (!text.starts_with(kAlgorithm)) return std::nullopt;
  text.remove_prefix(kAlgorithm.size());
  if (text.size() < 32) return std::nullopt;
  for (std::size_t i = 0; i < 16; ++i) {
    int high = hex_value(text[2 * i]);
    int low = hex_value(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    fingerprint.hash[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  text.remove_prefix(32);
  return fingerprint;
}

}  // namespace

struct Hasher::State {
  XXH3_state_t xxh;
};

Hasher::Hasher() : state_(std::make_unique<State>()) { XXH3_128bits_reset(&state_->xxh); }

Hasher::~Hasher() = default;

void Hasher::update(std::string_view bytes) {
  XXH3_128bits_update(&state_->xxh, bytes.data(), bytes.size());
  size_ += bytes.size();
}

Fingerprint Hasher::finish() const {
  XXH128_canonical_t canonical;
  XXH128_canonicalFromHash(&canonical, XXH3_128bits_digest(&state_->xxh));
  Fingerprint fingerprint;
  fingerprint.size = size_;
  for (std::size_t i = 0; i < 16; ++i) fingerprint.hash[i] = canonical.digest[i];
  return fingerprint;
}

std::string hash_text(const Fingerprint& fingerprint) {
  std::string text(kAlgorithm);
  for (std::uint8_t byte : fingerprint.hash) {
    text += kHexDigits[byte >> 4];
    text += kHexDigits[byte & 0xF];
  }
  return text;
}

std::string fingerprint_comment(const FingerprintPair& pair) {
  return std::string(kMarker) + fingerprint_text(pair.original) + ", becomes " + fingerprint_text(pair.modified);
}

bool is_fingerprint_comment(std::string_view line) {
  if (!line.starts_with('#')) return false;
  line.remove_prefix(1);
  line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
  return line.starts_with(kMarker);
}

std::optional<FingerprintPair> parse_fingerprint_comment(std::string_view line) {
  if (!is_fingerprint_comment(line)) return std::nullopt;
  line.remove_prefix(line.find(kMarker) + kMarker.size());
  std::optional<Fingerprint> original = read_fingerprint(line);
  constexpr std::string_view kBecomes = ", becomes ";
  if (!original || !line.starts_with(kBecomes)) return std::nullopt;
  line.remove_prefix(kBecomes.size());
  std::optional<Fingerprint> modified = read_fingerprint(line);
  line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
  if (!modified || !line.empty()) return std::nullopt;
  return FingerprintPair{*original, *modified};
}

platform::Result<Fingerprint> fingerprint_of(const platform::File& file) {
  // A device has no end to read to (/dev/zero never ends): no plain file
  // it is the original of.
  if (file.kind() != platform::FileKind::regular) return platform::io_error();
  Hasher hasher;
  // Kept from one call to the next: a megabyte allocated afresh for every
  // file would be mapped and faulted in anew each time.
  thread_local std::vector<char> block;
  block.resize(buffer_sizes().whole_file_block);
  for (std::uint64_t offset = 0;;) {
    platform::Result<std::size_t> got = file.read_at(offset, block);
    if (!got) return got.error();
    if (*got == 0) break;
    hasher.update(std::string_view(block.data(), *got));
    offset += *got;
  }
  return hasher.finish();
}

}  // namespace hexpoke
