// The listing pass: one archive from recognition to its last entry.
#pragma once

#include <cstdint>
#include <string>

#include "common/image.h"
#include "common/writer.h"

namespace tamsel {

// Handles the archive at `path`, whose bytes are `img` and whose looked-up
// size is `z`: prints the notice or the listing to `out` and writes every
// entry out right after its line. Stops at the first error and raises it;
// what was printed and written by then stays.
void cutter(const std::string& path, const image& img, std::uint64_t z,
            sink& out);

}  // namespace tamsel
