// Strict UTF-8: exactly the well-formed sequences are accepted (no overlong
// form, no surrogate, nothing above U+10FFFF, nothing cut short).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tamsel::utf8 {

// Returns the length in bytes of the well-formed character that starts
// `text` at `pos`. Raises UtfException when the bytes there break the rules.
// Requires: pos < text.size().
std::size_t sequence_length(std::string_view text, std::size_t pos);

// Decodes the character at `pos` and advances `pos` past it. Raises
// UtfException at an ill-formed sequence, leaving `pos` unchanged.
// Requires: pos < text.size().
char32_t decode(std::string_view text, std::size_t& pos);

// Returns true when the whole of `text` is well-formed UTF-8.
bool well_formed(std::string_view text);

// Raises UtfException unless the whole of `text` is well-formed UTF-8.
void validate(std::string_view text);

// Appends the code point `c` to `out` in UTF-8: one to four bytes, and
// three for a surrogate, which is then not well-formed.
// Requires: c <= 0x10FFFF.
void append(std::string& out, char32_t c);

// Returns `text` as UTF-16, without a terminator. Raises UtfException first
// when `text` is not well-formed.
std::u16string to_utf16(std::string_view text);

// Returns UTF-16 text as UTF-8. An unpaired surrogate keeps its three-byte
// form, which is not well-formed UTF-8, so that the tool's own check refuses
// such text (a name typed on Windows) as it refuses ill-formed bytes.
std::string from_utf16(std::u16string_view text);

}  // namespace tamsel::utf8
