// The POSIX system's texts for its error codes, shared by the back ends.
#pragma once

#include <string>

namespace tamsel::platform {

// Returns the system's text for the errno value `code`, in the user's
// language and in UTF-8.
std::string system_text(int code);

}  // namespace tamsel::platform
