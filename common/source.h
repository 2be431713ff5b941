// Where an archive's bytes come from: a file open for reading, or bytes in
// memory. The head of an archive is read from it into an image, and the
// entries' data as each entry is written.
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

// Bytes in memory as a source (tests, the fuzz target, an archive that is
// about to be overwritten).
class memorysource : public source {
 public:
  memorysource(const std::uint8_t* data, std::size_t n) : data_(data), n_(n) {}
  std::uint64_t length() const override { return n_; }
  std::size_t read(std::uint64_t offset, std::uint8_t* data, std::size_t least,
                   std::size_t most) override;

 private:
  const std::uint8_t* data_;
  std::size_t n_;
};

}  // namespace tamsel
