// The back ends' one way back from the parts of an entry name to a path,
// and from a path to its directory.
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

// Returns the directory part of `path` with the separator that ends it, ""
// for a name in the working directory; `separators` are the system's.
inline std::string parent_of(std::string_view path, std::string_view separators) {
  const std::size_t at = path.find_last_of(separators);
  return at == std::string_view::npos ? std::string() : std::string(path.substr(0, at + 1));
}

}  // namespace tamsel::platform
