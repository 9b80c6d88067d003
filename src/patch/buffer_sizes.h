// The sizes of the buffers that the check, the writes, the journal and the
// roll-back read and write through. They are set for speed; the tests set
// them small, so that fixtures of a few bytes cross every boundary between
// blocks, pages and streams that a file of megabytes crosses.
#ifndef HEXPOKE_PATCH_BUFFER_SIZES_H_
#define HEXPOKE_PATCH_BUFFER_SIZES_H_

#include <cstddef>

namespace hexpoke {

struct BufferSizes {
  // The block in which the check reads, and hashes, a file whose
  // fingerprint the script names (and fingerprint_of a whole file).
  std::size_t hash_block = std::size_t{128} << 10;
  // The page: what the check reads around a changed byte where it hashes
  // nothing, what is written at once, and what the roll-back and undo read.
  std::size_t page = std::size_t{64} << 10;
  // The block in which a whole file is read on its own: its fingerprint,
  // or what the roll-back would make of it.
  std::size_t whole_file_block = std::size_t{1} << 20;
  // The most that a journal stream reads at once, and the least.
  std::size_t journal_stream = std::size_t{1} << 20;
  std::size_t journal_stream_least = std::size_t{4} << 10;
};

// The sizes in force.
const BufferSizes& buffer_sizes();

// Other sizes while it lives, for tests; every size at least 1.
class ScopedBufferSizes {
 public:
  explicit ScopedBufferSizes(const BufferSizes& sizes);
  ~ScopedBufferSizes();
  ScopedBufferSizes(const ScopedBufferSizes&) = delete;
  ScopedBufferSizes& operator=(const ScopedBufferSizes&) = delete;

 private:
  BufferSizes before_;
};

}  // namespace hexpoke

#endif  // HEXPOKE_PATCH_BUFFER_SIZES_H_
