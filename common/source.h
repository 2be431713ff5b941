// Where an archive's bytes come from: a file open for reading. The head of an archive is read from
// it into an image, and the entries' data as each entry is written.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/errors.h"

namespace tamsel {

class source {
 public:
  virtual ~source() = default;

  // Returns the length L of the bytes, as the open file reports it.
  virtual std::uint64_t length() const = 0;

  // Reads up to `n` bytes from `offset` into `data` and returns how many it
  // got: fewer than `n` only where the file ends. Raises FileException when
  // the read fails.
  virtual std::size_t read(std::uint64_t offset, std::uint8_t* data, std::size_t n) = 0;

  // Returns the path that the file was opened by.
  virtual const std::string& path() const = 0;

  // Returns the system's text for a file that ended before a byte inside
  // its length.
  virtual std::string ended_early() const = 0;
};

// Reads the bytes from `offset` into `data`, at least `least` and as many of
// `most` as the file holds, and returns how many. Raises FileException when
// the read fails or the file ends before `least` bytes (it shrank after its
// length was taken): the one place that tells a file that ended early.
// Requires: least <= most.
inline std::size_t read_least(source& from, std::uint64_t offset, std::uint8_t* data,
                              std::size_t least, std::size_t most) {
  assert(least <= most);
  const std::size_t got = from.read(offset, data, most);
  if (got < least) throw FileException::ended(from.path(), from.ended_early());
  return got;
}

}  // namespace tamsel
