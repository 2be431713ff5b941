// The byte image: the whole content of one archive file in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/bounds.h"

namespace tamsel {

// Gives an image's buffer back: through `release` when the buffer was
// adopted, with delete[] otherwise.
struct image_releaser {
  using releasefn = void (*)(std::uint8_t* data, std::uint64_t length);
  releasefn release = nullptr;
  std::uint64_t length = 0;
  void operator()(std::uint8_t* p) const {
    if (release != nullptr) {
      release(p, length);
    } else {
      delete[] p;
    }
  }
};

// A read-only block of bytes of length L, owned by whoever handles the path.
class image {
 public:
  image() = default;

  // Takes a buffer of `length` bytes. Raises OutOfMemoryException when the
  // length cannot be held in memory.
  static image allocate(std::uint64_t length);

  // Wraps a copy of the given bytes (for tests and tools).
  static image copy_of(const void* data, std::size_t length);

  using releasefn = image_releaser::releasefn;

  // Takes over `length` bytes at `data`, which `release` gives back when the
  // image goes away: for a buffer that a platform back end set up itself.
  static image adopt(std::uint8_t* data, std::uint64_t length, releasefn release);

  std::uint64_t size() const { return size_; }
  const std::uint8_t* data() const { return data_.get(); }
  std::uint8_t* mutable_data() { return data_.get(); }

  // Returns the byte at `index`, checked at check site `site`.
  std::uint8_t at(std::uint64_t index, unsigned site) const {
    check(index < size_, site);
    return data_[static_cast<std::size_t>(index)];
  }

 private:
  std::unique_ptr<std::uint8_t[], image_releaser> data_;
  std::uint64_t size_ = 0;
};

}  // namespace tamsel
