// Entry names that Windows itself would send somewhere other than a plain
// file inside the working directory. Pure text rules, so that they can be
// tested on any system; the Win32 back end applies them before creating a
// file.
#pragma once

#include <string_view>
#include <vector>

namespace tamsel::platform {

// Returns true unless one of the components `parts` of a name holds a ':',
// which Windows takes for a stream of a file (or the directory that
// "::$INDEX_ALLOCATION" makes), or is a reserved device name (CON, PRN, AUX,
// NUL, CONIN$, CONOUT$, COM1-9, LPT1-9, in any case, with or without an
// extension), or is made of dots and spaces only with at least two dots,
// which Windows may collapse into ".." by dropping trailing dots and spaces.
// Requires: the name has passed the checks for absolute, drive-prefixed and
// ".." names that apply on every system, which also split it into parts.
bool plain_on_windows(const std::vector<std::string_view>& parts);

}  // namespace tamsel::platform
