// Forward reads of the entries' data.
#include "cutter/window.h"

#include <cassert>
#include <limits>
#include <new>

namespace tamsel {

const std::uint8_t* window::bytes(std::uint64_t offset, std::size_t n) {
  assert(n <= 65535 && offset <= from_->length() && n <= from_->length() - offset);
  if (offset < start_ || offset - start_ > held_ || n > held_ - (offset - start_)) {
    // The data offsets only grow, so the next bytes wanted start here; the
    // read takes what follows too, up to the file's end.
    const std::uint64_t left = from_->length() - offset;
    fill(offset, n, left < kSize ? static_cast<std::size_t>(left) : kSize);
  }
  return buffer_.get() + (offset - start_);
}

void window::take_into_memory(std::uint64_t offset, std::uint64_t end) {
  if (end - offset > std::numeric_limits<std::size_t>::max() / 2) throw std::bad_alloc();
  const auto n = static_cast<std::size_t>(end - offset);
  fill(offset, n, n);
}

void window::fill(std::uint64_t offset, std::size_t least, std::size_t most) {
  if (most > capacity_) {
    buffer_.reset(new (std::nothrow) std::uint8_t[most]);
    if (!buffer_) {
      capacity_ = 0;
      held_ = 0;
      throw std::bad_alloc();
    }
    capacity_ = most;
  }
  held_ = 0;
  start_ = offset;
  held_ = read_least(*from_, offset, buffer_.get(), least, most);
}

}  // namespace tamsel
