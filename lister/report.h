// How a prediction is shown: the tool's own listing lines with a verdict
// line, for people, or one JSON object, for scripts.
#pragma once

#include <string>

#include "common/writer.h"
#include "lister/predict.h"

namespace tamsel::lister {

// Prints the listing of `p` in the tool's columns, each entry that would
// not be written marked so, then one verdict line; with `hashes`, each
// line ends in its entry's SHA-256.
void print_listing(const prediction& p, bool hashes, sink& out);

// Returns `p` as one line of JSON, without its line end.
std::string json_line(const prediction& p, bool hashes);

// Returns `bytes` in lower-case hexadecimal.
std::string hex(const void* bytes, std::size_t n);

}  // namespace tamsel::lister
