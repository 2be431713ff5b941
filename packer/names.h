// The names that tamsel-pack stores only when told to: those that tamsel
// would not write as a file of that name on POSIX or on Windows.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tamsel::packer {

// Returns the words for why tamsel would not write an entry named `name`
// on POSIX or on Windows; none when it would, on both.
std::optional<std::string> refused_name(std::string_view name);

}  // namespace tamsel::packer
