// Allocation of byte images, where running out of memory becomes the tool's
// own error kind.
#include "common/image.h"

#include <cstring>
#include <limits>
#include <new>

#include "common/errors.h"

namespace tamsel {

image image::allocate(std::uint64_t length) {
  // A length that does not fit the address space cannot be held at all.
  if (length > std::numeric_limits<std::size_t>::max() / 2) {
    throw OutOfMemoryException();
  }
  image result;
  // Default-initialised on purpose: the read overwrites every byte.
  result.data_.reset(new (std::nothrow)
                         std::uint8_t[static_cast<std::size_t>(length)]);
  if (!result.data_) throw OutOfMemoryException();
  result.size_ = length;
  return result;
}

image image::adopt(std::uint8_t* data, std::uint64_t length, releasefn release) {
  image result;
  result.data_ = std::unique_ptr<std::uint8_t[], image_releaser>(data, image_releaser{release, length});
  result.size_ = length;
  return result;
}

image image::copy_of(const void* data, std::size_t length) {
  image result = allocate(length);
  if (length != 0) std::memcpy(result.mutable_data(), data, length);
  return result;
}

}  // namespace tamsel
