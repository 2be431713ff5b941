// The round trip: entries chosen by the fuzzer are built into an archive by
// the test kit's writer and unpacked by the tool, whose listing and files
// must then be exactly those entries. Where the judge (harness.h) covers
// hostile bytes, this covers every well-formed archive.
//
// An input is read as: one byte that sets the size of the DOS image, then
// per entry one byte for its name (its length and whether it lies in the
// folder DATA, with '/' or '\'), the name's bytes (mapped onto upper-case
// letters, digits, '_', '-' and, but first and last, '.'), two bytes of size
// (little-endian) and that many data bytes, as far as the input reaches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tamsel::fuzz {

// Unpacks the archive that the input chooses in a scratch directory, which
// it empties first, and returns the first difference from what was put in;
// empty when the listing, the status and every file match byte for byte.
std::string round_trip(const std::uint8_t* data, std::size_t size);

// Inputs that choose archives of each shape worth starting from: none, empty
// entries, names in the folder, a repeated name, the archive's own name,
// data of the largest size.
std::vector<std::string> round_trip_seeds();

}  // namespace tamsel::fuzz
