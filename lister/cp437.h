// The reading of a name as code page 437, the character set of DOS in the
// United States and the one most old archives were made with.
#pragma once

#include <string>
#include <string_view>

namespace tamsel::lister {

// Returns `bytes` read as code page 437, in UTF-8: the bytes below 0x80 as
// ASCII, the others as the letters, symbols and box characters of the code
// page.
std::string cp437(std::string_view bytes);

}  // namespace tamsel::lister
