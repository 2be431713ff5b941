// Entry names that Windows itself would send somewhere other than a plain
// file inside the working directory. Pure text rules, so that they can be
// tested on any system; the Win32 back end applies them before creating a
// file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tamsel::platform {

// Returns true unless one of the components `parts` of a name holds a ':',
// which Windows takes for a stream of a file (or the directory that
// "::$INDEX_ALLOCATION" makes), or is a reserved device name (CON, PRN, AUX,
// NUL, CONIN$, CONOUT$, COM1-9, LPT1-9, in any case, with or without an
// extension), or is made of dots and spaces only with at least two dots,
// which Windows may collapse into ".." by dropping trailing dots and spaces.
// Requires: the name has passed the checks for absolute, drive-prefixed and
// ".." names that apply on every system, which also split it into parts.
bool plain_on_windows(const std::vector<std::string_view>& parts);

// Returns true when the component `part` holds a character that Windows
// refuses in any name: a control character, a wildcard ('?', '*'), a
// redirection character ('<', '>', '|') or the double quote.
bool refused_on_windows(std::string_view part);

// A name relative to the working directory as Windows resolves it before a
// file system sees it.
struct resolvedname {
  // Its components: runs of separators count as one, "." components are
  // gone, a component followed by a separator has lost one trailing dot,
  // and the last one its trailing dots and blanks. Empty for the working
  // directory itself.
  std::vector<std::string> parts;
  // The name ends in a separator, so that it names a directory.
  bool directory = false;

  // The name as the system writes it, '\' between the parts.
  std::string text() const;
};

// Returns the name made of `parts` as Windows resolves it.
// Requires: no part is "..".
resolvedname resolve_on_windows(const std::vector<std::string_view>& parts);

// Returns true when a file whose name is `length` UTF-16 units long, in a
// working directory whose full path, its final separator included, is
// `directory` units long, has a full path that the system takes: with its
// terminator it must fit in `path_max` units (MAX_PATH, 260, unless long
// paths are enabled).
bool path_fits_on_windows(std::size_t directory, std::size_t length, std::size_t path_max);

// Returns the upper case of a UTF-16 unit as the system's comparison
// without case takes it (CompareStringOrdinal, and the name lookup of its
// file systems): a simple mapping of one unit to one, from the system's own
// table (platform/upcase_win32.cc).
char16_t windows_upper(char16_t unit);

// Returns well-formed UTF-8 `name` with every UTF-16 unit in its upper case:
// two names that Windows takes for the same file give the same text.
std::string upper_on_windows(std::string_view name);

// Returns true when `name`, a file name without separators, is not a plain
// 8.3 name (at most 8 characters, then at most one dot and 3 more, of the
// letters, digits and signs that short names allow), so that a file system
// that makes short names gives its file one (LONGFI~1.TXT).
bool gets_short_name(std::string_view name);

// Returns true when `name` has the form of a short name that a file system
// makes: a plain 8.3 name with a '~' in its first part that is not the last
// character there ("LONGFI~1.TXT" on NTFS, "LONG~LMQ.TXT" under Wine).
bool short_name_form(std::string_view name);

}  // namespace tamsel::platform
