// The back ends' one way back from the parts of an entry name to a path.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tamsel::platform {

// Returns `parts` joined by `separator`, the system's own.
inline std::string joined(const std::vector<std::string_view>& parts, char separator) {
  std::string path;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) path += separator;
    path += parts[i];
  }
  return path;
}

}  // namespace tamsel::platform
