// The causes, their codes and their words, in one table.
#include "common/reasons.h"

namespace tamsel {
namespace {

constexpr std::string_view kOutside = "outside-directory";

constexpr reasonrow kRows[] = {
    {reason::not_archive, "not-archive", "it does not start with \"MZ\"", 0},
    {reason::too_short, "too-short", "the file is too short to tell what it is", 40},
    {reason::header_cut, "header-cut", "the file ends inside its DOS header", 47},
    {reason::names_cut, "names-cut", "the name list lies past the end of the file", 53},
    {reason::records_cut, "records-cut", "the record table ends early", 68},
    {reason::data_cut, "data-cut", "the entry's data runs past the end of the file", 73},
    {reason::ended_early, "ended-early", "the file ended before the entry's data", 0},
    {reason::path_not_utf8, "path-not-utf8", "the file's path is not UTF-8", 0},
    {reason::cannot_read, "cannot-read", "the file cannot be opened or read", 0},
    {reason::write_failed, "write-failed", "the file takes no more bytes", 0},
    {reason::name_not_utf8, "name-not-utf8", "the name is not UTF-8", 0},
    {reason::empty, "empty-name", "it is empty", 0},
    {reason::absolute, kOutside, "it is absolute: it would land outside the directory", 0},
    {reason::drive, kOutside, "it starts with a drive: it would land outside the directory", 0},
    {reason::parent, kOutside, "it has a \"..\" part: it would land outside the directory", 0},
    {reason::no_directory, "no-directory", "its directory does not exist, and tamsel creates none",
     0},
    {reason::names_directory, "names-directory", "it names a directory, not a file", 0},
    {reason::empty_name, "empty-name",
     "nothing is left of it once Windows drops its trailing dots and blanks", 0},
    {reason::name_too_long, "name-too-long", "a part of it is longer than the system takes", 0},
    {reason::path_too_long, "path-too-long", "it is longer than the system takes for a path", 0},
    {reason::reserved_name, "reserved-name",
     "Windows would send it to a device or a stream, or read a part as \"..\"", 0},
    {reason::bad_character, "bad-character", "it holds a character that Windows refuses in names",
     0},
    {reason::in_the_way, "in-the-way", "what stands at its name refuses it", 0},
};

const reasonrow* row_of(reason why) {
  for (const reasonrow& r : kRows) {
    if (r.why == why) return &r;
  }
  return nullptr;
}

}  // namespace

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
    if (site != 0 && r.site == site) return r.why;
  }
  return reason::none;
}

}  // namespace tamsel
