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

// Records why a name is refused and returns the empty key that says so.
std::string refuse(refusal& why, refusal reason) {
  why = reason;
  return {};
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string posix_create(const std::vector<std::string_view>& parts, const platform::naming& rules,
                         refusal& why) {
  // No directory exists, and the files made so far are not directories.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (!stays(parts[i])) return refuse(why, refusal::no_directory);
  }
  const std::string_view last = parts.back();
  if (stays(last)) return refuse(why, refusal::names_directory);
  if (last.size() > rules.name_max) return refuse(why, refusal::name_too_long);
  std::size_t length = 0;
  for (const std::string_view part : parts) length += part.size() + 1;
  // The separators and the terminator counted.
  if (length > rules.path_max) return refuse(why, refusal::path_too_long);
  return std::string(last);
}

std::string windows_create(const std::vector<std::string_view>& parts,
                           const platform::naming& rules, refusal& why) {
  if (!platform::plain_on_windows(parts)) return refuse(why, refusal::reserved_name);
  for (const std::string_view part : parts) {
    if (refused_by_windows(part)) return refuse(why, refusal::bad_character);
  }
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (!stays(parts[i])) return refuse(why, refusal::no_directory);
  }
  // Windows drops the dots and blanks at the end of a file's name.
  std::string_view last = parts.back();
  if (stays(last)) return refuse(why, refusal::names_directory);
  while (!last.empty() && (last.back() == '.' || last.back() == ' ')) last.remove_suffix(1);
  if (last.empty()) return refuse(why, refusal::empty_name);
  if (utf8::to_utf16(last).size() > rules.name_max) {
    return refuse(why, refusal::name_too_long);
  }
  // Names differ only in case name the same file.
  std::string key(last);
  for (char& c : key) c = upper(c);
  return key;
}

}  // namespace

std::string emptydir::create(const std::vector<std::string_view>& parts, refusal* why) const {
  refusal reason = refusal::names_directory;
  std::string key;
  if (!parts.empty()) {
    key = rules_.system == platform::naming::rules::windows ? windows_create(parts, rules_, reason)
                                                            : posix_create(parts, rules_, reason);
  }
  if (why != nullptr) *why = key.empty() ? reason : refusal::none;
  return key;
}

}  // namespace tamsel::lister
