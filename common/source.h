// Where an archive's bytes come from: a file open for reading. The head of an archive is read from
// it into an image, and the entries' data as each entry is written.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tamsel {

class source {
 public:
  virtual ~source() = default;

  // Returns the length L of the bytes, as the open file reports it.
  virtual std::uint64_t length() const = 0;

  // Reads the bytes from `offset` into `data`, at least `least` and as many
  // of `most` as the file holds, and returns how many. Raises FileException
  // when the read fails or the file ends before `least` bytes (it shrank
  // after its length was taken).
  // Requires: least <= most, offset <= length(), most <= length() - offset.
  virtual std::size_t read(std::uint64_t offset, std::uint8_t* data, std::size_t least,
                           std::size_t most) = 0;
};

}  // namespace tamsel
