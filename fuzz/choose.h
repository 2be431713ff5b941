// What the round trips share: the archive an input chooses (its layout is
// told in round_trip.h), and the check that tamsel unpacks an archive's
// bytes to exactly the listing and files of its entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "testkit/archive_writer.h"

namespace tamsel::fuzz {

// Returns the entries, and the DOS image's size, that the input chooses.
testkit::recipe chosen(const std::uint8_t* data, std::size_t size);

// Unpacks `archive` as the archive GAME.EXE in a scratch directory, which it
// empties first, and returns the first difference from what `a` holds (its
// listing, its files, a whole run); empty when there is none. `a`'s fills
// and any bytes after its data do not count.
std::string unpacked_as(const std::string& archive, const testkit::recipe& a);

}  // namespace tamsel::fuzz
