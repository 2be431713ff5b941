// The listing lines that a run of the tool must print, built here from the
// listing's description alone, never from the tool's own formatting, so
// that the tests judge the tool's output from outside. Every line ends in
// CR LF, and so does every newline inside a name or a path, as the tool
// writes them to a file or a pipe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "testkit/archive_writer.h"

namespace tamsel::testkit {

// Returns the listing's header for the archive at `path`: an empty line,
// the path in brackets, the column titles and the rule.
std::string listing_header(std::string_view path);

// Returns the line of an entry: `name` right-aligned in 13 bytes (counted
// before its newlines become CR LF), the offset of its data in hexadecimal
// of at least five digits after "0x", and its size right-aligned in 5.
std::string line(std::string_view name, std::uint64_t offset, std::uint64_t size);

// Returns the lines of the first `count` entries of `img` (all by default).
std::string lines(const archiveimage& img,
                  std::size_t count = std::numeric_limits<std::size_t>::max());

// Returns the text that the tool wrote as `printed`: each CR LF back to the
// newline it was written for.
std::string crlf_undone(std::string_view printed);

// Returns the bytes that the hexadecimal digits `hex` spell, two a byte (the
// *_hex fields of tamsel-list's JSON).
std::string unhex(const std::string& hex);

}  // namespace tamsel::testkit
