// The archive's entries decoded one at a time, by the layout's own walk of
// names and records side by side, on past every point where writing would
// stop: the listing's second look at an archive. Only the head is held,
// never a record per entry, so that a head of a million names costs what
// its bytes cost.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/image.h"
#include "cutter/layout.h"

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
  // Requires: the file starts as an archive does (recognised(), or the
  // pass that read the head, told so).
  bool listed();

  // Returns where the head ends: the end of the record table.
  // Requires: listed() gave true.
  std::uint64_t head_end() const { return records_ + 6 * list_.count; }

  // Returns the next entry, or none after the last one and where the next
  // record lies past the end of the file.
  // Requires: listed() gave true.
  std::optional<decoded> next();

  // Each call raises std::bad_alloc when the head cannot be held; every
  // other failure ends the walk where the tool's own pass ends too.

 private:
  const image& img_;
  std::uint64_t z_;
  layout::namelist list_{};
  std::uint64_t records_ = 0;
  std::optional<layout::names> names_;
  std::optional<layout::sizes> sizes_;
};

}  // namespace tamsel::lister
