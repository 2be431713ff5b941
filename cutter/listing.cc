// The listing's formats, written once.
#include "cutter/listing.h"

#include "common/writer.h"

namespace tamsel::listing {

void header(sink& out, std::string_view path) {
  println(out,
          "\n[%s]\nfile name     : offset  : size\n"
          "-------------------------------",
          path);
}

void entry(sink& out, std::string_view name, std::uint64_t offset, std::uint64_t size,
           std::string_view notes) {
  println(out, "%13s : 0x%05x : %5d%s", name, offset, size, notes);
}

}  // namespace tamsel::listing
