// The archive's entries decoded one at a time, as the cutter decodes them,
// but on past every point where writing would stop: the listing's second
// look at an archive. Only the head is held, never a record per entry, so
// that a head of a million names costs what its bytes cost.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/image.h"

namespace tamsel::lister {

// One entry as decoded.
struct decoded {
  std::size_t index = 0;
  std::string_view name;  // the raw bytes, valid until the walk goes on
  std::uint64_t offset = 0;
  std::uint16_t size = 0;
};

class walk {
 public:
  // A walk over the archive whose head is `head` (which reads in what it
  // lacks, and must outlive the walk) and whose size as the pass took it is
  // `z`; reads nothing yet.
  walk(const image& head, std::uint64_t z) : img_(head), z_(z) {}

  // Returns true when the file starts as an archive does.
  bool recognised();

  // Scans the name list; returns true when it decodes, so that the tool
  // prints the listing's header.
  // Requires: recognised() gave true.
  bool listed();

  // Returns where the head ends: the end of the record table.
  // Requires: listed() gave true.
  std::uint64_t head_end() const { return records_ + 6 * static_cast<std::uint64_t>(count_); }

  // Returns the next entry, or none after the last one and where the next
  // record lies past the end of the file.
  // Requires: listed() gave true.
  std::optional<decoded> next();

  // Each call raises OutOfMemoryException (or std::bad_alloc) when the head
  // cannot be held; every other failure ends the walk where the tool's
  // own pass ends too.

 private:
  std::optional<decoded> decode_next();

  const image& img_;
  std::uint64_t z_;
  std::uint64_t start_ = 0;  // the name list
  std::size_t count_ = 0;    // names
  std::uint64_t records_ = 0;
  std::size_t index_ = 0;
  std::uint64_t name_ = 0;  // the next name
  std::uint64_t offset_ = 0;
  bool over_ = false;
};

}  // namespace tamsel::lister
