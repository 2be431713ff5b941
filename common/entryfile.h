// One archive entry as the cutter holds it.
#pragma once

#include <cstdint>
#include <string_view>

namespace tamsel {

// An entry: its 16-bit size (zero until its record is read) and its name, a
// view of bytes inside the byte image that lives no longer than the image.
struct entryfile {
  std::uint16_t size = 0;
  std::string_view name;
};

}  // namespace tamsel
