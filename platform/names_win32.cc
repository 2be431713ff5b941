// Text rules for names that Windows treats as devices, as the parent
// directory or as a stream of another file.
#include "platform/names_win32.h"

#include <array>
#include <cstddef>

#include "common/ascii.h"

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

}  // namespace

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

}  // namespace tamsel::platform
