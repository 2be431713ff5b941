// Why a run of tamsel stops at a file, or refuses an entry's name: each
// cause once, with the short code that scripts read and the plain words
// that people read. The codes stay the same from release to release.
#pragma once

#include <span>
#include <string_view>

namespace tamsel {

enum class reason : unsigned char {
  none,
  // The file.
  not_archive,    // it does not start as an archive does
  too_short,      // ArrayBoundsError at site 40
  header_cut,     // site 47
  names_cut,      // site 53
  records_cut,    // site 68
  data_cut,       // site 73
  ended_early,    // it ended before the bytes of its length
  path_not_utf8,  // its path is not UTF-8
  cannot_read,    // it cannot be looked up, opened, read or closed
  write_failed,   // an entry's file takes no more bytes
  // An entry's name, by the rules that keep it inside the directory.
  name_not_utf8,
  empty,     // nothing to name a file by
  absolute,  // '/' or '\' first
  drive,     // an ASCII letter and ':' first
  parent,    // a ".." component
  // An entry's name, by the system's rules for names.
  no_directory,     // a directory part names a directory that does not exist
  names_directory,  // the name ends in a separator or ".": a directory's
  empty_name,       // nothing is left once Windows drops trailing dots and blanks
  name_too_long,    // a component longer than the system takes
  path_too_long,    // the whole path longer than the system takes
  reserved_name,    // Windows sends it to a device or a stream, or reads it as ".."
  bad_character,    // a character Windows refuses in names
  // What stands at the name refuses it (the directory as it stands).
  in_the_way,
};

// One cause: its code, its plain words, the cause itself and the check
// site it stands for (0 for none).
struct reasonrow {
  std::string_view code;
  std::string_view words;
  reason why;
  unsigned site;
};

// Returns every cause but reason::none, in the order above.
std::span<const reasonrow> reasons();

// Returns the code of `why`; empty for reason::none. Several causes share
// a code where scripts need not tell them apart (absolute, drive and
// parent are "outside-directory").
std::string_view code(reason why);

// Returns the plain words for `why`; empty for reason::none.
std::string_view words(reason why);

// Returns the cause that a failed check at `site` stands for; reason::none
// for a site that stands for none.
reason at_site(unsigned site);

}  // namespace tamsel
