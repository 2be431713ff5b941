// The test-side archive writer: builds archives of the tool's kind in
// memory, valid ones and, through its knobs, near misses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tamsel::testkit {

struct entry {
  std::string name;
  std::string data;
};

struct archive {
  std::vector<entry> entries;
  // DOS header fields; the defaults put the end of the DOS image at 0x20.
  std::uint16_t pages = 1;
  std::uint16_t last_page = 0x20;
  // Ends the name list with an empty name.
  bool terminated = true;
  // Fill of the record bytes that the reader never interprets.
  std::uint8_t record_fill = 0xEE;
  // Fill of the DOS image and of the four bytes behind it.
  std::uint8_t stub_fill = 0x00;
};

// Returns the end of the DOS image that `a`'s header fields give.
std::uint32_t dos_end(const archive& a);

// Returns the bytes of `a`: the DOS header and image, four bytes, the names,
// the records and the data. Requires: dos_end(a) >= 6.
std::string build(const archive& a);

// Returns the position of the first entry's data in build(a), before any
// reduction.
std::uint64_t data_start(const archive& a);

// The archive shipped in examples/ as the sample.
archive sample();

// Little-endian helpers for hand-made images.
void put16(std::string& bytes, std::size_t at, std::uint16_t value);

}  // namespace tamsel::testkit
