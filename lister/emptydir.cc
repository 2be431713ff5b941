// The rules that decide whether an entry file can be created in a directory
// that holds no subdirectory.
#include "lister/emptydir.h"

#include "common/utf8.h"
#include "platform/names_win32.h"

namespace tamsel::lister {
namespace {

// A component that leads back into the directory it is in: "." or the
// empty one between two separators.
bool stays(std::string_view part) { return part.empty() || part == "."; }

// Characters that Windows refuses in any name: the wildcards, the
// redirection characters, the double quote and the control characters.
bool refused_by_windows(std::string_view part) {
  for (const char c : part) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20) return true;
    if (std::string_view("<>\"|?*").find(c) != std::string_view::npos) return true;
  }
  return false;
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string posix_create(const std::vector<std::string_view>& parts,
                         const platform::naming& rules) {
  // No directory exists, and the files made so far are not directories.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (!stays(parts[i])) return {};
  }
  const std::string_view last = parts.back();
  if (stays(last) || last.size() > rules.name_max) return {};
  std::size_t length = 0;
  for (const std::string_view part : parts) length += part.size() + 1;
  if (length > rules.path_max) return {};  // the separators and the terminator counted
  return std::string(last);
}

std::string windows_create(const std::vector<std::string_view>& parts,
                           const platform::naming& rules) {
  if (!platform::plain_on_windows(parts)) return {};
  for (const std::string_view part : parts) {
    if (refused_by_windows(part)) return {};
  }
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (!stays(parts[i])) return {};
  }
  // Windows drops the dots and blanks at the end of a file's name.
  std::string_view last = parts.back();
  while (!last.empty() && (last.back() == '.' || last.back() == ' ')) last.remove_suffix(1);
  if (last.empty() || utf8::to_utf16(last).size() > rules.name_max) return {};
  // Names differ only in case name the same file.
  std::string key(last);
  for (char& c : key) c = upper(c);
  return key;
}

}  // namespace

std::string emptydir::create(const std::vector<std::string_view>& parts) const {
  if (parts.empty()) return {};
  return rules_.system == platform::naming::rules::windows ? windows_create(parts, rules_)
                                                           : posix_create(parts, rules_);
}

}  // namespace tamsel::lister
