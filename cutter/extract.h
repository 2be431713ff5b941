// Writing one entry out as a file of its own in the working directory.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/entryfile.h"
#include "common/image.h"

namespace tamsel {

// Returns true when `name` stays inside the working directory: not empty,
// not absolute ('/' or '\' first), no drive prefix (an ASCII letter and ':'
// first) and no ".." component, with both '/' and '\' taken as separators.
bool safe_name(std::string_view name);

// Writes the `entry.size` bytes of `img` from `offset` to a file named after
// the entry. Checks first that the bytes lie inside the image (site 73), so
// that a corrupt entry touches no file; then refuses unsafe names and names
// that cannot be created (OpenException); raises WriteException when the file
// takes no more bytes.
void extract(const entryfile& entry, const image& img, std::uint64_t offset);

}  // namespace tamsel
