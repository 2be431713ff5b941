// The listing pass: one archive from recognition to its last entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/sink.h"
#include "platform/disk.h"

namespace tamsel {

// How far a listing pass got, kept up to date as it goes, so that it tells
// also about a pass that raised.
struct progress {
  bool recognised = false;  // the file starts as an archive does
  bool listed = false;      // the listing's header was printed
  std::size_t done = 0;     // the entries written out, from the first on
};

// Handles the archive at `path`, open as `file`, whose looked-up size is
// `z`: prints the notice or the listing to `out` and writes every entry out
// through `disk` right after its line, keeping `reached` up to date. Stops
// at the first error and raises it; what was printed and written by then
// stays.
void cutter(const std::string& path, platform::archive& file, std::uint64_t z, platform::disk& disk,
            sink& out, progress& reached);

}  // namespace tamsel
