// Writing one entry out as a file of its own in the working directory.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "common/entryfile.h"
#include "cutter/window.h"
#include "platform/platform.h"

namespace tamsel {

// Returns the components of `name`, with both '/' and '\' taken as
// separators, when it stays inside the working directory: not empty, not
// absolute ('/' or '\' first), no drive prefix (an ASCII letter and ':'
// first) and no ".." component. Returns none otherwise.
std::optional<std::vector<std::string_view>> split_name(std::string_view name);

// What the entries of one archive are written with.
struct unpacking {
  platform::disk& disk;
  platform::archive& file;  // the archive being unpacked
  window& data;             // its entries' data
  std::uint64_t length;     // L
};

// Writes the `entry.size` bytes of the archive from `offset` to a file named
// after the entry. Checks first that the bytes lie inside the archive (site
// 73), so that a corrupt entry touches no file; then refuses unsafe names
// and names that cannot be created (OpenException); raises WriteException
// when the file takes no more bytes. When the entry is named like the
// archive itself, the archive's bytes from `offset` to `rest_end()` (the end
// of the last entry's data) are taken into memory and the archive closed
// before its file is replaced.
void extract(const entryfile& entry, std::uint64_t offset, unpacking& u,
             const std::function<std::uint64_t()>& rest_end);

}  // namespace tamsel
