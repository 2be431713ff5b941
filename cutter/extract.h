// Writing one entry out as a file of its own in the working directory.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "common/entryfile.h"
#include "common/reasons.h"
#include "cutter/window.h"
#include "platform/disk.h"

namespace tamsel {

// The components of a name that stays inside the working directory, or the
// rule that refuses it. Reads as an optional of the components.
struct splitname {
  std::vector<std::string_view> parts;  // empty when refused
  reason refused = reason::none;

  explicit operator bool() const { return refused == reason::none; }
  const std::vector<std::string_view>& operator*() const { return parts; }
  const std::vector<std::string_view>* operator->() const { return &parts; }
};

// Returns the components of `name`, with both '/' and '\' taken as
// separators, when it stays inside the working directory; otherwise the
// first rule it breaks: it is empty (reason::empty), absolute ('/' or '\'
// first: reason::absolute), has a drive prefix (an ASCII letter and ':'
// first: reason::drive) or a ".." component (reason::parent).
splitname split_name(std::string_view name);

// What the entries of one archive are written with.
struct unpacking {
  platform::disk& disk;
  platform::archive& file;  // the archive being unpacked; its length() is L
  window& data;             // its entries' data
  // Returns where the last entry's data ends, at most L: asked only when
  // an entry replaces the archive.
  std::function<std::uint64_t()> data_end;
};

// Writes the `entry.size` bytes of the archive from `offset` to a file named
// after the entry, in steps; the first that fails raises and ends it:
// 1. The bytes must lie inside the archive (ArrayBoundsError, site 73), so
//    that a corrupt entry touches no file.
// 2. The name must be UTF-8 (UtfException) and stay inside the working
//    directory (OpenException, with the rule split_name() names).
// 3. The bytes are read, so that an archive that ends early
//    (FileException) touches no file either.
// 4. The file is created (OpenException when the disk refuses it). When the
//    name leads to the archive itself, the archive's bytes from `offset` to
//    `with.data_end()` are first taken into memory and the archive closed, and
//    the file is created then.
// 5. The bytes are written (WriteException when the file takes no more,
//    leaving it cut after those it took). An existing file that runs out of
//    space is first cut to zero and written again from the entry's first
//    byte, once (outfile::restart()).
// 6. The file is closed (WriteException when that fails).
void extract(const entryfile& entry, std::uint64_t offset, unpacking& with);

}  // namespace tamsel
