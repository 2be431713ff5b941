// Decoding of the archive layout: a DOS "MZ" image with, behind its last
// page, four bytes, a name list ended by an empty name, one 6-byte record per
// name and the entries' data back to back. Every read of the image is
// checked, so hostile bytes raise an error and are never read past the end.
#pragma once

#include <cstdint>
#include <vector>

#include "common/entryfile.h"
#include "common/image.h"

namespace tamsel::layout {

// Returns true when the image starts with "MZ". Raises ArrayBoundsError
// (site 40) when it is too short to tell.
bool recognise(const image& img);

// Returns the position of the name list, S + 4, where S is the end of the
// DOS image from its page counts, taken modulo 65536.
std::uint64_t namelist_start(const image& img);

// Scans the name list from `start`: one entry (size zero, name a view into
// the image) per name, until an empty name or until the position reaches
// the looked-up file size `z`. Reads the head in through the end of the
// record table. Returns the final position.
std::uint64_t scan_names(const image& img, std::uint64_t z, std::uint64_t start,
                         std::vector<entryfile>& entries);

// The record table's start T and the first entry's data start D.
struct tables {
  std::uint64_t records;
  std::uint64_t data;
};

// Returns T and D from the scan's final position and the number of names.
tables table_starts(std::uint64_t end, std::uint64_t count);

// Reads entry i's size from its record at T + 6i into entries[i]. Raises ArrayBoundsError (site 68)
// when the size field lies past the image's end.
void read_size(const image& img, std::vector<entryfile>& entries, std::uint64_t records,
               std::uint64_t i);

// Returns where the data of entries `first` to `count` - 1 ends when it
// starts at `offset`: the offset plus their sizes, for as many records as
// lie whole inside the image (at most its length L). Raises nothing.
std::uint64_t data_end(const image& img, std::uint64_t records, std::uint64_t first,
                       std::uint64_t count, std::uint64_t offset);

}  // namespace tamsel::layout
