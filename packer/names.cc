// The name rules, each asked where it lives: the cutter's split, the UTF-8
// decoder and Windows' own text rules.
#include "packer/names.h"

#include <cstddef>
#include <vector>

#include "common/utf8.h"
#include "cutter/extract.h"
#include "platform/names_win32.h"

namespace tamsel::packer {
namespace {

// A component that stays in the directory it is in: "." or the empty one
// between two separators.
bool stays(std::string_view part) { return part.empty() || part == "."; }

}  // namespace

std::optional<std::string> refused_name(std::string_view name) {
  if (name.empty()) return "the name is empty";
  if (!utf8::well_formed(name)) return "the name is not UTF-8";
  const auto parts = split_name(name);
  if (!parts)
    return "it is absolute, starts with a drive or has a \"..\" part: it would land outside the "
           "directory";
  if (!platform::plain_on_windows(*parts)) {
    return "Windows would send it to a device or a stream, or read a part as \"..\"";
  }
  for (const std::string_view part : *parts) {
    if (platform::refused_on_windows(part)) {
      return "it holds a character that Windows refuses in names";
    }
  }
  const platform::resolvedname r = platform::resolve_on_windows(*parts);
  if (r.directory || stays(parts->back())) return "it names a directory, not a file";
  // What Windows keeps of each component is what was asked for, once the
  // components that stay where they are are left out.
  std::vector<std::string_view> asked;
  for (const std::string_view part : *parts) {
    if (!stays(part)) asked.push_back(part);
  }
  bool kept = asked.size() == r.parts.size();
  for (std::size_t i = 0; kept && i < asked.size(); ++i) kept = asked[i] == r.parts[i];
  if (!kept) return "it has a part that ends in a dot or a blank, which Windows drops";
  return std::nullopt;
}

}  // namespace tamsel::packer
