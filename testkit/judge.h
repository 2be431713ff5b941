// Judging the handling of one archive from the outside: the tool's output
// for it is parsed back into its listing, and the files of its working
// directory are held against the image bytes that each listed line names.
// Used by the fuzz target and by the real-world corpus test, so it must
// never report a broken invariant for output that a correct tool can make,
// however odd the entry names are.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tamsel::testkit {

// The content of a directory tree: relative paths with '/' separators; a
// file maps to its bytes, a directory appears as "name/" with no bytes.
using dirstate = std::map<std::string, std::string>;

// Returns the content of the tree under `dir`.
dirstate snapshot(const std::filesystem::path& dir);

struct verdict {
  // "listing", "notice", or the kind of the one "catch" line, such as
  // "catch ArrayBoundsError tamsel(68)" or "catch Cannot open or create file".
  std::string ending;
  // The number of complete entry lines.
  std::size_t entries = 0;
  // The first broken invariant; empty when every one holds.
  std::string problem;
  // Paths outside the working directory that a listed name would reach
  // (absolute, or climbing with ".."); the caller checks that they were
  // left alone.
  std::vector<std::string> outside;
};

// Judges the tool's output `out` for the archive at `path`, whose bytes were
// `image`, given the working directory's tree before and after the run.
verdict judge(std::string_view out, const std::string& path, std::string_view image,
              const dirstate& before, const dirstate& after);

}  // namespace tamsel::testkit
