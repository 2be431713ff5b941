// The listing's formats, written once.
#include "cutter/listing.h"

#include <algorithm>

#include "common/writer.h"

namespace tamsel::listing {

void header(sink& out, std::string_view path) {
  println(out,
          "\n[%s]\nfile name     : offset  : size\n"
          "-------------------------------",
          path);
}

void entry(sink& out, std::string_view stored, std::string_view shown, std::uint64_t offset,
           std::uint64_t size, std::string_view notes) {
  constexpr std::string_view kBlanks = "             ";  // the name's width
  // An 8-byte stored name leaves 13 - 8 = 5 blanks. The clamp matters for a name over 13 bytes:
  // substr past the end would throw std::out_of_range, while at 13 it gives an empty pad and the
  // columns shift right.
  const std::string_view pad = kBlanks.substr(std::min(stored.size(), kBlanks.size()));
  println(out, "%s%s : 0x%05x : %5d%s", pad, shown, offset, size, notes);
}

void notice(sink& out, std::string_view path, std::string_view notes) {
  println(out, "%s : not kelbo's archive!%s", path, notes);
}

}  // namespace tamsel::listing
