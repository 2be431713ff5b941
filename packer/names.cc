// The name rules, each asked where it lives: the cutter's split, the UTF-8
// decoder and Windows' own text rules; their words from the reasons table.
#include "packer/names.h"

#include <cstddef>
#include <vector>

#include "common/reasons.h"
#include "common/utf8.h"
#include "cutter/extract.h"
#include "platform/names_win32.h"

namespace tamsel::packer {
namespace {

// A component that stays in the directory it is in: "." or the empty one
// between two separators.
bool stays(std::string_view part) { return part.empty() || part == "."; }

std::string said(reason why) { return std::string(words(why)); }

}  // namespace

std::optional<std::string> refused_name(std::string_view name) {
  if (name.empty()) return said(reason::empty);
  if (!utf8::well_formed(name)) return said(reason::name_not_utf8);
  const splitname parts = split_name(name);
  if (!parts) return said(parts.refused);
  if (!platform::plain_on_windows(*parts)) return said(reason::reserved_name);
  for (const std::string_view part : *parts) {
    if (platform::refused_on_windows(part)) return said(reason::bad_character);
  }
  const platform::resolvedname r = platform::resolve_on_windows(*parts);
  if (r.directory || stays(parts->back())) return said(reason::names_directory);
  if (r.parts.empty()) return said(reason::empty_name);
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
