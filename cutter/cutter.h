// The listing pass: one archive from recognition to its last entry.
#pragma once

#include <cstdint>
#include <string>

#include "common/writer.h"
#include "platform/disk.h"

namespace tamsel {

// Handles the archive at `path`, open as `file`, whose looked-up size is
// `z`: prints the notice or the listing to `out` and writes every entry out
// through `disk` right after its line. Stops at the first error and raises
// it; what was printed and written by then stays.
void cutter(const std::string& path, platform::archive& file, std::uint64_t z, platform::disk& disk,
            sink& out);

}  // namespace tamsel
