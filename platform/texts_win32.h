// Windows' texts: the system's error texts with their inserts filled, the
// UTF-8 that a console can take at once, and UTF-8 as wide text. The two rules are plain text,
// built everywhere so that the unit tests check them on every system;
// system_text() is the Win32 back end's own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tamsel::platform {

// Returns the system's text `raw` (as FormatMessage gives it with its
// inserts left in) with its inserts filled and without its line end. An
// insert is %1 to %99, with or without a !format! after it: %1 gets `path`
// (the file the text is about), and any other insert, or %1 when `path` is
// empty, is dropped together with the blank before it (or, at the start of
// the text, the blank after it). The system is not asked to fill them, as
// it would need an argument of the right type for each.
std::u16string filled_text(std::u16string_view raw, std::u16string_view path);

// Returns how many bytes at the end of `text` begin a UTF-8 character that
// is not complete yet (0 to 3): a console is handed whole characters only.
std::size_t incomplete_tail(std::string_view text);

// Returns well-formed UTF-8 `text` as the zero-ended wide string that the
// system's wide calls take.
std::wstring wide(std::string_view text);

// Returns the system's text for the error `code` in the user's language,
// without its line end, about the file at `path` (empty for none), which
// fills the text's first insert. Defined by the Win32 back end only.
// Requires: `path` is well-formed UTF-8.
std::string system_text(unsigned long code, std::string_view path);

}  // namespace tamsel::platform
