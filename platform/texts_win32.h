// The Win32 back end's texts for the system's error codes, open to its
// tests.
#pragma once

#include <string>
#include <string_view>

namespace tamsel::platform {

// Returns the system's text for the error `code` in the user's language,
// without its line end, about the file at `path` (empty for none), which
// fills the text's first insert. Requires: `path` is well-formed UTF-8.
std::string system_text(unsigned long code, std::string_view path);

}  // namespace tamsel::platform
