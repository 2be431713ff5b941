// One entry's bytes on standard output, chosen by its stored name or by its
// number in the listing. The archive's own view, which reaches every entry
// the listing shows: also one past where tamsel would stop, so that it need
// not be what a run leaves in the file of that name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "common/sink.h"
#include "platform/disk.h"

namespace tamsel::lister {

// What became of the request.
enum class catresult {
  written,        // the entry's bytes went out
  missing,        // no entry has that name or number, or its data lies outside the file
  failed,         // the file could not be read, or is not an archive
  out_of_memory,  // its head could not be held
};

// An entry by the number the listing gives it (from 0), and that number
// as the user wrote it, which may not fit 64 bits (then `index` is the
// largest value, which numbers no entry either).
struct numbered {
  std::uint64_t index = 0;
  std::string written;
};

// Which entry: the last one whose stored name is these bytes, or the one
// the listing numbers so.
using choice = std::variant<std::string, numbered>;

// Writes the bytes of the entry `which` of the archive at `path` (on
// `disk`), byte for byte, with `out`: also an entry past the point where
// tamsel would stop. Nothing else goes to `out`; what went wrong goes to
// `err` as one line.
catresult cat(const std::string& path, const choice& which, platform::disk& disk,
              void (*out)(const char* data, std::size_t n), sink& err);

}  // namespace tamsel::lister
