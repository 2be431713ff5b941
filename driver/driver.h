// The command-line driver: walks the argument vector and handles each
// archive path, reporting every failure on a "catch" line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/sink.h"
#include "platform/disk.h"

namespace tamsel {

// An archive open for its listing pass, with the size Z that the pass takes.
struct forpass {
  std::unique_ptr<platform::archive> file;
  // The size looked up for the path, or for a pipe, whose directory entry
  // says nothing of its bytes, the count read.
  std::uint64_t z = 0;
};

// Checks that `path` is UTF-8 (UtfException) before any file call, so that
// a bad path touches nothing, then looks its size up and opens it on `disk`
// (FileException).
forpass open_for_pass(const std::string& path, platform::disk& disk);

// Prints the usage line with the program path.
void usage(const std::string& program, sink& out);

// The error that stopped the handling of a path, told by its facts.
struct caught {
  errorkind kind = errorkind::other;
  unsigned site = 0;              // an ArrayBoundsError's check site, otherwise 0
  reason refused = reason::none;  // the name's rule that refused an OpenException's file
  std::string message;            // the text of its "catch" line (empty when memory ran out)
};

// What the handling of one path did, as far as it got.
struct unpacked {
  // The error that stopped it; none when nothing failed.
  std::optional<caught> failure;
  // The size Z that the listing pass took: the size looked up for the path,
  // or for a pipe, whose directory entry says nothing of its bytes, the
  // count read. None when the file was not opened.
  std::optional<std::uint64_t> z;
  bool recognised = false;  // the file starts as an archive does
  bool listed = false;      // the listing's header was printed
  std::size_t done = 0;     // the entries written out, from the first on
};

// Handles one archive path: looks its size up, opens it on `disk`, runs the
// listing pass with its output on `out` and closes it. Returns what it did,
// also when an error stopped it.
unpacked unpack(const std::string& path, platform::disk& disk, sink& out);

// Handles the argument vector `argv` (the program as started, then the
// archive paths) with its files on `disk` and its output on `out`; with no
// paths, prints the usage line with the program's full path. Returns 1 when at
// least one path ended in a "catch" line, otherwise 0. Raises what happens
// outside the per-path handling (a failing usage line).
int main(const std::vector<std::string>& argv, platform::disk& disk, sink& out);

}  // namespace tamsel
