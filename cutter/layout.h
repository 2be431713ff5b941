// Decoding of the archive layout: a DOS "MZ" image with, behind its last
// page, four bytes, a name list ended by an empty name, one 6-byte record per
// name and the entries' data back to back. Every read of the image is
// checked, so hostile bytes raise an error and are never read past the end.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/image.h"

namespace tamsel::layout {

// Returns true when the image starts with "MZ". Raises ArrayBoundsError
// (site 40) when it is too short to tell.
bool recognise(const image& img);

// Returns the end of the DOS image from its header's page count and
// last-page count, (pages - 1) * 512 + last page, before any reduction: it
// may lie below 0 or at or past 64 KiB. The reader takes it modulo 65536.
std::int64_t dos_end(unsigned pages, unsigned last_page);

// Returns dos_end() from the header bytes 2 to 5 of `img`, read in the
// order 5, 4, 3, 2. Raises ArrayBoundsError (site 47) when the image holds
// fewer than 6 bytes.
std::int64_t header_end(const image& img);

// Returns the position of the name list, S + 4, where S is the end of the
// DOS image from its page counts, taken modulo 65536.
std::uint64_t namelist_start(const image& img);

// What the name scan found: how many names, and the scan's final position.
struct namelist {
  std::uint64_t start;  // where the first name is
  std::uint64_t count;  // n
  std::uint64_t end;    // at the empty name's zero byte, or at or past Z
};

// Scans the name list from `start`, until an empty name or until the
// position reaches the looked-up file size `z`, keeping no name: they are
// walked again with `names`. Reads the head in through the end of the
// record table, so that no later read of it moves the bytes held.
namelist scan_names(const image& img, std::uint64_t z, std::uint64_t start);

// The names of a scanned list in order, each a view into the image.
class names {
 public:
  // Requires: `list` is what scan_names returned for `img`.
  names(const image& img, const namelist& list) : img_(&img), p_(list.start) {}

  // Returns the next name.
  // Requires: fewer calls so far than the list has names.
  std::string_view next();

 private:
  const image* img_;
  std::uint64_t p_;
};

// The record table's start T and the first entry's data start D.
struct tablestarts {
  std::uint64_t records;
  std::uint64_t data;
};

// Returns T and D from the scan's final position and the number of names.
tablestarts table_starts(std::uint64_t end, std::uint64_t count);

// A record: two bytes not interpreted, the 16-bit size, two more bytes.
constexpr std::uint64_t kRecord = 6;
constexpr std::uint64_t kSizeField = 2;  // where the size lies in a record

// Returns where entry i's size field lies when the records start at
// `records`.
constexpr std::uint64_t size_field(std::uint64_t records, std::uint64_t i) {
  return records + kRecord * i + kSizeField;
}

// Returns entry i's size (of `count` entries) from its record at T + 6i.
// Raises ArrayBoundsError (site 68) when the size field lies past the
// image's end.
std::uint16_t read_size(const image& img, std::uint64_t records, std::uint64_t count,
                        std::uint64_t i);

// The entries' sizes from their records, in order, each with where its data
// starts, for as many records as have their size field inside the image:
// the walk that goes on where the listing pass does not, raising nothing.
class sizes {
 public:
  // From entry `first` of `count`, whose data starts at `offset`.
  sizes(const image& img, std::uint64_t records, std::uint64_t first, std::uint64_t count,
        std::uint64_t offset)
      : img_(&img), records_(records), next_(first), count_(count), following_(offset) {}

  // Steps to the next entry. Returns false when there is none, or when its
  // size field lies past the image's end (where site 68 stops the pass).
  bool next();

  // The entry stepped to: its index, its data offset and its size.
  std::uint64_t index() const { return next_ - 1; }
  std::uint64_t offset() const { return offset_; }
  std::uint16_t size() const { return size_; }

 private:
  const image* img_;
  std::uint64_t records_;
  std::uint64_t next_;
  std::uint64_t count_;
  std::uint64_t following_;  // where the data after the current entry starts
  std::uint64_t offset_ = 0;
  std::uint16_t size_ = 0;
};

// Returns true when the `size` bytes from `offset` lie inside a file of
// `length` bytes: offset + size <= length, computed so that it cannot
// overflow. An empty entry whose data starts right at the end lies inside.
bool inside(std::uint64_t offset, std::uint64_t size, std::uint64_t length);

// Returns where the data of entries `first` to `count` - 1 ends when it
// starts at `offset`: the offset plus their sizes, for as many records as
// `sizes` walks (at most the image's length L). Raises nothing.
std::uint64_t data_end(const image& img, std::uint64_t records, std::uint64_t first,
                       std::uint64_t count, std::uint64_t offset);

// The writer's side: where a writer puts each region, so that the decoding
// above reads it back as it was meant.

// Where a head of `count` names, taking `name_bytes` bytes without their
// zero bytes, is put behind a DOS image that ends at `end`.
struct head {
  std::uint64_t names;  // S + 4, the first name
  std::uint64_t end;    // the empty name's zero byte, where scan_names stops
  tablestarts starts;   // T, and D = T + 6n unreduced
};

// Returns the head's positions: the names at S + 4, each ended by a zero
// byte, then the empty name, then the records and the data. None when D
// would reach 65536, where table_starts would reduce it.
std::optional<head> place_head(std::uint64_t end, std::uint64_t name_bytes, std::uint64_t count);

// Puts `size` into the record that starts at `record` as read_size reads it.
void put_size(std::uint8_t* record, std::uint16_t size);

// Returns true when the data of an archive's last entry, empty and starting
// at `offset`, starts exactly at the end of a file of `length` bytes:
// inside() lets it pass, but a reader whose start test is offset < L stops
// there, so a writer puts one zero byte after it.
constexpr bool needs_pad(std::uint64_t offset, std::uint16_t size, std::uint64_t length) {
  return size == 0 && offset == length;
}

}  // namespace tamsel::layout
