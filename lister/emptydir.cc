// The rules that decide whether an entry file can be created in a directory
// that holds no subdirectory.
#include "lister/emptydir.h"

#include <optional>
#include <utility>

#include "common/utf8.h"
#include "platform/names_win32.h"

namespace tamsel::lister {
namespace {

// A component that leads back into the directory it is in: "." or the
// empty one between two separators.
bool stays(std::string_view part) { return part.empty() || part == "."; }

// Records why a name is refused and returns the empty key that says so.
std::string refuse(reason& why, reason cause) {
  why = cause;
  return {};
}

std::string posix_create(const std::vector<std::string_view>& parts, const platform::naming& rules,
                         reason& why) {
  // No directory exists, and the files made so far are not directories.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (!stays(parts[i])) return refuse(why, reason::no_directory);
  }
  const std::string_view last = parts.back();
  if (stays(last)) return refuse(why, reason::names_directory);
  if (last.size() > rules.name_max) return refuse(why, reason::name_too_long);
  std::size_t length = 0;
  for (const std::string_view part : parts) length += part.size() + 1;
  // The separators and the terminator counted.
  if (length > rules.path_max) return refuse(why, reason::path_too_long);
  return std::string(last);
}

// The name of the file in the working directory that `parts` name on
// Windows, as the system resolves them; empty when they name a directory,
// one that does not exist included, and then `why` says which.
std::string windows_file(const std::vector<std::string_view>& parts, reason& why) {
  platform::resolvedname r = platform::resolve_on_windows(parts);
  if (r.directory) return refuse(why, reason::names_directory);
  if (r.parts.size() > 1) return refuse(why, reason::no_directory);
  if (r.parts.empty()) {
    // The working directory itself: named so, or what is left of a name
    // once its trailing dots and blanks are dropped.
    return refuse(why, stays(parts.back()) ? reason::names_directory : reason::empty_name);
  }
  return std::move(r.parts[0]);
}

// The file that `parts` name on Windows, as the system resolves them, in
// whatever directory: its directory, in upper case so that two spellings of
// one give the same text, and its name there; none when they name a
// directory.
struct placed {
  std::string directory;
  std::string name;
};

std::optional<placed> windows_place(const std::vector<std::string_view>& parts) {
  platform::resolvedname r = platform::resolve_on_windows(parts);
  if (r.directory || r.parts.empty()) return std::nullopt;
  placed p{"", std::move(r.parts.back())};
  r.parts.pop_back();
  p.directory = platform::upper_on_windows(r.text());
  return p;
}

std::string windows_create(const std::vector<std::string_view>& parts,
                           const platform::naming& rules, reason& why) {
  if (!platform::plain_on_windows(parts)) return refuse(why, reason::reserved_name);
  for (const std::string_view part : parts) {
    if (platform::refused_on_windows(part)) return refuse(why, reason::bad_character);
  }
  const std::string file = windows_file(parts, why);
  if (file.empty()) return {};
  const std::size_t length = utf8::to_utf16(file).size();
  if (length > rules.name_max) return refuse(why, reason::name_too_long);
  if (!platform::path_fits_on_windows(rules.directory, length, rules.path_max)) {
    return refuse(why, reason::path_too_long);
  }
  // Names that differ only in case name the same file.
  return platform::upper_on_windows(file);
}

}  // namespace

std::string emptydir::create(const std::vector<std::string_view>& parts, reason* why) {
  reason cause = reason::names_directory;
  std::string key;
  if (parts.empty()) {
    // Nothing to name: the directory itself.
  } else if (rules_.system != platform::naming::rules::windows) {
    key = posix_create(parts, rules_, cause);
  } else {
    key = windows_create(parts, rules_, cause);
    if (!key.empty()) note_made(parts);
  }
  if (why != nullptr) *why = key.empty() ? cause : reason::none;
  return key;
}

void emptydir::note_made(const std::vector<std::string_view>& parts) {
  if (rules_.system != platform::naming::rules::windows) return;
  std::optional<placed> file = windows_place(parts);
  if (file && platform::gets_short_name(file->name)) {
    short_names_.insert(std::move(file->directory));
  }
}

bool emptydir::may_alias(const std::vector<std::string_view>& parts) const {
  if (short_names_.empty()) return false;
  const std::optional<placed> file = windows_place(parts);
  return file && platform::short_name_form(file->name) && short_names_.count(file->directory) != 0;
}

}  // namespace tamsel::lister
