// Text rules for names that Windows treats as devices, as the parent
// directory or as a stream of another file.
#include "platform/names_win32.h"

#include <array>
#include <cstddef>

#include "common/ascii.h"
#include "common/utf8.h"

namespace tamsel::platform {
namespace {

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii::upper(a[i]) != ascii::upper(b[i])) return false;
  }
  return true;
}

// The digits that may follow COM and LPT: 1 to 9, and the superscripts one,
// two and three (U+00B9, U+00B2, U+00B3), which Windows accepts there too.
bool port_digit(std::string_view s) {
  if (s.size() == 1) return s[0] >= '1' && s[0] <= '9';
  return s == "\xC2\xB9" || s == "\xC2\xB2" || s == "\xC2\xB3";
}

// Windows looks only at what comes before the first dot, and ignores blanks
// at the end of that, when it matches devices.
bool device(std::string_view component) {
  std::string_view base = component.substr(0, component.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);

  static constexpr std::array<std::string_view, 6> kFixed = {"CON", "PRN",    "AUX",
                                                             "NUL", "CONIN$", "CONOUT$"};
  for (std::string_view d : kFixed) {
    if (same_ignoring_case(base, d)) return true;
  }
  if (base.size() < 4) return false;
  const std::string_view stem = base.substr(0, 3);
  return (same_ignoring_case(stem, "COM") || same_ignoring_case(stem, "LPT")) &&
         port_digit(base.substr(3));
}

// Dots and spaces only, with two dots or more: once Windows drops the
// trailing dots and spaces such a component can stand for "..". A single
// dot (with or without blanks) stays the working directory and is harmless.
bool parent_in_disguise(std::string_view component) {
  std::size_t dots = 0;
  for (char c : component) {
    if (c == '.') {
      ++dots;
    } else if (c != ' ') {
      return false;
    }
  }
  return dots >= 2;
}

bool dot_or_blank(char c) { return c == '.' || c == ' '; }

// The characters besides letters and digits that a plain 8.3 name may hold.
bool short_name_character(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("$%'-_@~`!(){}^#&").find(c) != std::string_view::npos;
}

bool plain_8dot3(std::string_view name, std::string_view& base) {
  const std::size_t dot = name.find('.');
  base = name.substr(0, dot);
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || extension.size() > 3) return false;
  if (dot != std::string_view::npos && extension.empty()) return false;
  for (const char c : base) {
    if (!short_name_character(c)) return false;
  }
  for (const char c : extension) {
    if (!short_name_character(c)) return false;
  }
  return true;
}

}  // namespace

std::string resolvedname::text() const {
  std::string path;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) path += '\\';
    path += parts[i];
  }
  if (directory) path += '\\';
  return path;
}

resolvedname resolve_on_windows(const std::vector<std::string_view>& parts) {
  resolvedname r;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string_view part = parts[i];
    if (part.empty() || part == ".") continue;
    // A dot that ends a component before a separator goes; the blanks and
    // any other dots stay.
    std::string_view kept = part;
    if (i + 1 < parts.size() && kept.back() == '.') kept.remove_suffix(1);
    r.parts.emplace_back(kept);
  }
  // A name that ends in a separator names a directory; one that ends in a
  // "." component names the component before it, as a file would be named.
  r.directory = !parts.empty() && parts.back().empty() && !r.parts.empty();
  if (r.directory) return r;
  // At the very end, every dot and blank goes, up to the separator before
  // them, which is then the end.
  if (!r.parts.empty()) {
    std::string& last = r.parts.back();
    while (!last.empty() && dot_or_blank(last.back())) last.pop_back();
    if (last.empty()) {
      r.parts.pop_back();
      r.directory = !r.parts.empty();
    }
  }
  return r;
}

bool path_fits_on_windows(std::size_t directory, std::size_t length, std::size_t path_max) {
  return directory + length < path_max;  // the terminator takes the last unit
}

std::string upper_on_windows(std::string_view name) {
  std::u16string units = utf8::to_utf16(name);
  for (char16_t& u : units) u = windows_upper(u);
  return utf8::from_utf16(units);
}

bool gets_short_name(std::string_view name) {
  std::string_view base;
  return !plain_8dot3(name, base);
}

bool short_name_form(std::string_view name) {
  std::string_view base;
  if (!plain_8dot3(name, base)) return false;
  const std::size_t tilde = base.find('~');
  return tilde != std::string_view::npos && tilde + 1 < base.size();
}

bool plain_on_windows(const std::vector<std::string_view>& parts) {
  for (const std::string_view part : parts) {
    // After the drive prefix, which is refused before this, a ':' can only
    // name a stream of a file or directory: "A.TXT:x" hides its bytes beside
    // A.TXT, and "NEW::$INDEX_ALLOCATION" makes a directory.
    if (part.find(':') != std::string_view::npos) return false;
    if (device(part) || parent_in_disguise(part)) return false;
  }
  return true;
}

bool refused_on_windows(std::string_view part) {
  for (const char c : part) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20) return true;
    if (std::string_view("<>\"|?*").find(c) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace tamsel::platform
