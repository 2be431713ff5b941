// One entry's bytes on standard output, chosen by its stored name: what a
// run would leave in that file, without the run.
#pragma once

#include <cstddef>
#include <string>

#include "common/sink.h"
#include "platform/disk.h"

namespace tamsel::lister {

// What became of the request.
enum class catresult {
  written,        // the entry's bytes went out
  missing,        // no entry has that name, or its data lies outside the file
  failed,         // the file could not be read, or is not an archive
  out_of_memory,  // its head could not be held
};

// Writes the bytes of the last entry of the archive at `path` (on `disk`)
// whose stored name is `name`, byte for byte, with `out`: also an entry
// past the point where tamsel would stop. Nothing else goes to `out`; what
// went wrong goes to `err` as one line.
catresult cat(const std::string& path, const std::string& name, platform::disk& disk,
              void (*out)(const char* data, std::size_t n), sink& err);

}  // namespace tamsel::lister
