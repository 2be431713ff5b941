// The command-line driver: walks the argument vector and handles each
// archive path, reporting every failure on a "catch" line.
#pragma once

#include <string>
#include <vector>

#include "common/writer.h"
#include "platform/platform.h"

namespace tamsel {

// Prints the usage line with the program path.
void usage(const std::string& program, sink& out);

// Handles the argument vector `argv` (the program as started, then the
// archive paths) with its files on `disk` and its output on `out`; with no
// paths, prints the usage line with the program's full path. Returns 1 when at
// least one path ended in a "catch" line, otherwise 0. Raises what happens
// outside the per-path handling (a failing usage line).
int main(const std::vector<std::string>& argv, platform::disk& disk, sink& out);

}  // namespace tamsel
