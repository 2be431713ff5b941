// The pack round trip: the entries that an input chooses (as round_trip.h
// reads it) are put as files on a memory disk and packed by tamsel-pack's
// own code behind a DOS image; the result must be byte for byte the test
// kit's archive of those entries, an update with every name must give the
// same bytes, and tamsel must unpack it to exactly those entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tamsel::fuzz {

// Returns the first difference found; empty when there is none.
std::string pack_round_trip(const std::uint8_t* data, std::size_t size);

}  // namespace tamsel::fuzz
