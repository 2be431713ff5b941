// The Windows command line as one wide string, split into arguments the way
// the Windows C run time does it. Pure text rules, so that they can be tested
// on any system.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tamsel::platform {

// Returns the arguments of `line`, the program name first. The program name
// runs to the first blank or tab outside double quotes, and its quotes are
// dropped. After it, blanks and tabs outside double quotes
// separate arguments; 2n backslashes before a double quote give n
// backslashes and the quote opens or closes a quoted part; 2n+1 backslashes
// before a double quote give n backslashes and a literal quote; inside a
// quoted part two double quotes give one literal quote; other backslashes
// are literal. No wildcard is expanded.
std::vector<std::u16string> split_command_line(std::u16string_view line);

}  // namespace tamsel::platform
