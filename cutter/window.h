// The entries' data, read forward from the open archive through one reused
// buffer, so that an archive of any size is unpacked in constant memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/source.h"

namespace tamsel {

class window {
 public:
  // Bytes read at a time: large enough that the reads are a small share of
  // the calls (an entry holds at most 64 KiB), small enough to stay cheap
  // to fault in.
  static constexpr std::size_t kSize = 1 << 20;

  explicit window(source& from) : from_(&from) {}

  // Returns the `n` bytes of the archive at `offset`, valid until the next
  // call. Raises FileException when the archive ends early.
  // Requires: n <= 65535 and offset + n <= the archive's length.
  const std::uint8_t* bytes(std::uint64_t offset, std::size_t n);

  // Reads the archive's bytes from `offset` to `end` into memory, so that
  // the archive itself is no longer read: it is about to be overwritten.
  // Later calls of bytes() must lie inside that range.
  void take_into_memory(std::uint64_t offset, std::uint64_t end);

 private:
  // Reads at least `least` and at most `most` bytes from `offset`.
  void fill(std::uint64_t offset, std::size_t least, std::size_t most);

  source* from_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t capacity_ = 0;
  std::uint64_t start_ = 0;  // the archive's offset of buffer_[0]
  std::size_t held_ = 0;
};

}  // namespace tamsel
