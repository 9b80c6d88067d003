/*
 * Keeps the buffer sizes in force in one function-local static.
 */
#include "patch/buffer_sizes.h"

namespace hexpoke {
namespace {

BufferSizes& sizes_in_force() {
  static BufferSizes sizes;
  return sizes;
}

}  // namespace

const BufferSizes& buffer_sizes() { return sizes_in_force(); }

// Saves the sizes in force first; the destructor puts them back, so nested scopes unwind in order.
ScopedBufferSizes::ScopedBufferSizes(const BufferSizes& sizes) : before_(sizes_in_force()) { sizes_in_force() = sizes; }

ScopedBufferSizes::~ScopedBufferSizes() { sizes_in_force() = before_; }

}  // namespace hexpoke
