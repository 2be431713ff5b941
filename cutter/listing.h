// The lines of an archive's listing, as tamsel prints them and tamsel-list
// shows them: the header, then one line per entry.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/sink.h"

namespace tamsel::listing {

// Prints the header of the archive at `path`: an empty line, the path in
// brackets, the column titles and a rule.
void header(sink& out, std::string_view path);

// Prints the line of the entry stored as `stored`, shown as `shown`, whose
// `size` bytes of data start at `offset`: the name right-aligned in 13
// bytes by its stored bytes (blanks for those it lacks, then `shown`
// whole), the offset in hexadecimal (at least five digits) and the size in
// decimal, then `notes` (none by default). Raises UtfException where
// `shown` stops being UTF-8, after the bytes before it went out.
void entry(sink& out, std::string_view stored, std::string_view shown, std::uint64_t offset,
           std::uint64_t size, std::string_view notes = {});

// Prints the notice for the file at `path`, which is not an archive, then
// `notes` (none by default).
void notice(sink& out, std::string_view path, std::string_view notes = {});

}  // namespace tamsel::listing
