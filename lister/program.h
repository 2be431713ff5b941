// Whether a file that starts with "MZ" carries a newer program's header as
// well: where its DOS header points (the 32-bit little-endian offset at
// 0x3C) a Windows or OS/2 program has its own signature. The tool takes
// any such file as an archive and reads its code as names; the listing
// tells the user what the file more likely is.
#pragma once

#include <string_view>

#include "common/source.h"

namespace tamsel::lister {

// The newer header a program carries.
enum class newheader {
  none,  // no signature where the DOS header points, or no DOS header
  pe,    // "PE\0\0": a 32- or 64-bit Windows program
  ne,    // "NE": a 16-bit Windows or OS/2 program
  le,    // "LE": a program with linear executable code (a VxD, a DOS extender's)
};

// Returns the newer header the file `from` carries: the signature at the
// offset that the four bytes at 0x3C hold, where the whole signature lies
// inside the file's length. Reads ten bytes at most, in three reads; a
// failed read counts as no header. Raises nothing.
newheader newer_header(source& from);

// Returns false when the name `name` holds a control character (a byte
// below 0x20, or 0x7F), which no name written by a person does and the
// code of a program read as names often does.
bool text_name(std::string_view name);

// Returns the signature's code for scripts, "PE", "NE" or "LE".
// Requires: h is not newheader::none.
std::string_view header_code(newheader h);

}  // namespace tamsel::lister
