// The causes, their codes and their words, in one table.
#include "common/reasons.h"

namespace tamsel {
namespace {

// Shared by the rows for absolute, drive and parent, so that code() gives the same text for all
// three while words() still tells them apart.
constexpr std::string_view kOutside = "outside-directory";

// One row for each reason but none, in the order of the enum, which reasons() promises to its
// callers. The last column is the check site, 0 where no site stands for the cause. A reason added
// to the enum without a row here still compiles, but its code and words come back empty.
constexpr reasonrow kRows[] = {
    {"not-archive", "it does not start with \"MZ\"", reason::not_archive, 0},
    {"too-short", "the file is too short to tell what it is", reason::too_short, 40},
    {"header-cut", "the file ends inside its DOS header", reason::header_cut, 47},
    {"names-cut", "the name list lies past the end of the file", reason::names_cut, 53},
    {"records-cut", "the record table ends early", reason::records_cut, 68},
    {"data-cut", "the entry's data runs past the end of the file", reason::data_cut, 73},
    {"ended-early", "the file ended before the entry's data", reason::ended_early, 0},
    {"path-not-utf8", "the file's path is not UTF-8", reason::path_not_utf8, 0},
    {"cannot-read", "the file cannot be opened or read", reason::cannot_read, 0},
    {"write-failed", "the file takes no more bytes", reason::write_failed, 0},
    {"name-not-utf8", "the name is not UTF-8", reason::name_not_utf8, 0},
    {"empty-name", "it is empty", reason::empty, 0},
    {kOutside, "it is absolute: it would land outside the directory", reason::absolute, 0},
    {kOutside, "it starts with a drive: it would land outside the directory", reason::drive, 0},
    {kOutside, "it has a \"..\" part: it would land outside the directory", reason::parent, 0},
    {"no-directory", "its directory does not exist, and tamsel creates none", reason::no_directory,
     0},
    {"names-directory", "it names a directory, not a file", reason::names_directory, 0},
    {"empty-name", "nothing is left of it once Windows drops its trailing dots and blanks",
     reason::empty_name, 0},
    {"name-too-long", "a part of it is longer than the system takes", reason::name_too_long, 0},
    {"path-too-long", "it is longer than the system takes for a path", reason::path_too_long, 0},
    {"reserved-name", "Windows would send it to a device or a stream, or read a part as \"..\"",
     reason::reserved_name, 0},
    {"bad-character", "it holds a character that Windows refuses in names", reason::bad_character,
     0},
    {"in-the-way", "what stands at its name refuses it", reason::in_the_way, 0},
};

// Returns the row in the static table, or null for reason::none, which has no row; code() and
// words() turn that null into an empty view.
const reasonrow* row_of(reason why) {
  for (const reasonrow& r : kRows) {
    if (r.why == why) return &r;
  }
  return nullptr;
}

}  // namespace

// The span refers to the static table, so it stays valid as long as the program runs.
std::span<const reasonrow> reasons() { return kRows; }

std::string_view code(reason why) {
  const reasonrow* r = row_of(why);
  return r != nullptr ? r->code : std::string_view();
}

std::string_view words(reason why) {
  const reasonrow* r = row_of(why);
  return r != nullptr ? r->words : std::string_view();
}

reason at_site(unsigned site) {
  for (const reasonrow& r : kRows) {
    // Site 0 marks rows without a site, so it must never match: without this test at_site(0) would
    // return not_archive, the first row. Site 53 gives names_cut.
    if (site != 0 && r.site == site) return r.why;
  }
  return reason::none;
}

}  // namespace tamsel
