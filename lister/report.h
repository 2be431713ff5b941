// How a prediction is shown: the tool's own listing lines with a verdict
// line, for people, or one JSON object on a line of its own, for scripts.
// Either is written entry by entry as the entries are decoded, so that
// nothing of the whole file is held but its head.
#pragma once

#include <cstddef>
#include <string>

#include "common/sink.h"
#include "lister/predict.h"

namespace tamsel::lister {

// What is shown, and how.
struct style {
  bool json = false;    // the JSON line instead of the listing
  bool hashes = false;  // each entry's SHA-256 beside it
};

// What a file's prediction came to.
enum class outcome {
  whole,    // tamsel would unpack it whole
  stopped,  // tamsel would stop, or it is not an archive
  cut,      // memory ran out: the prediction ends early, with no verdict
};

// Writes `p` to `out` in the style `how`, decoding its entries as it goes
// (an entry that would not be written gets its digest read from the file
// here), then closes p's file and writes the verdict. When memory runs out
// on the way, or ran out in the pass, ends the output for `p` with a line
// that says so instead. Raises what `out` raises.
outcome show(prediction& p, style how, sink& out);

// Returns `bytes` in lower-case hexadecimal.
std::string hex(const void* bytes, std::size_t n);

// Returns `text` when it is well-formed UTF-8, otherwise its reading as
// code page 437: a name or path as a person can read it.
std::string readable(const std::string& text);

}  // namespace tamsel::lister
