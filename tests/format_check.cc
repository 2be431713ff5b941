// Compiled on its own by format_check.sh: as it stands it must compile, and
// with BAD set to one of the cases below it must not, since the writer's
// formats are checked against their arguments by the compiler.
#include <cstdint>
#include <string>

#include "common/writer.h"

void print_entry(tamsel::sink& out, const std::string& name, std::uint64_t offset) {
#if !defined(BAD)
  tamsel::println(out, "%13s : 0x%05x : %5d", name, offset, std::uint16_t{3});
#elif BAD == 1  // a conversion without its argument
  tamsel::println(out, "%13s : 0x%05x : %5d", name, offset);
#elif BAD == 2  // an argument without its conversion
  tamsel::println(out, "%13s : 0x%05x", name, offset, std::uint16_t{3});
#elif BAD == 3  // a text where a number belongs
  tamsel::println(out, "%13s : 0x%05x : %5d", name, name, std::uint16_t{3});
#elif BAD == 4  // a conversion the writer does not have
  tamsel::println(out, "%13s : %c", name, 'c');
#elif BAD == 5  // a length for "%.*s" that is not an int
  tamsel::println(out, "%.*s", name.size(), name);
#endif
  static_cast<void>(offset);
}
