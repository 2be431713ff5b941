// The POSIX system's texts, shared by the back ends: those for its error
// codes, and those that symbolic links hold.
#pragma once

#include <optional>
#include <string>

namespace tamsel::platform {

// Returns the system's text for the errno value `code`, in the user's
// language and in UTF-8.
std::string system_text(int code);

// Returns the text of the symbolic link `path`, whatever its length; none
// when it cannot be read.
std::optional<std::string> link_text(const char* path);

}  // namespace tamsel::platform
