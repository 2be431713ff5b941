// ASCII's own case rule, the only one by which names here are compared:
// a byte beyond ASCII keeps its case.
#pragma once

namespace tamsel::ascii {

// Returns `c` in upper case when it is one of the letters a to z, otherwise
// `c` itself.
constexpr char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace tamsel::ascii
