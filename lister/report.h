// How a prediction is shown: the tool's own listing lines with a verdict
// line, for people, or one JSON object on a line of its own, for scripts
// (lister/text.h, lister/json.h). Either is written entry by entry as the
// entries are decoded, so that nothing of the whole file is held but its
// head.
#pragma once

#include <cstddef>
#include <string>

#include "common/sink.h"
#include "lister/predicting.h"
#include "lister/render.h"
#include "platform/disk.h"

namespace tamsel::lister {

// The form a prediction is shown in.
enum class form {
  text,  // the listing, for people
  json,  // one JSON object on a line of its own, for scripts
};

// Predicts `tamsel path` with the files on `disk` and what `asked` asks for
// (lister/predict.h), and writes the prediction to `out` in the form
// `how`, decoding its entries as it goes; closes the file and writes the
// verdict. When memory runs out, in the pass or on the way, ends the output
// for the file with a line that says so instead. Raises what `out` raises.
ending show(const std::string& path, platform::disk& disk, request asked, form how, sink& out);

// Returns `bytes` in lower-case hexadecimal.
std::string hex(const void* bytes, std::size_t n);

// Returns `text` when it is well-formed UTF-8, otherwise its reading as
// code page 437: a name or path as a person can read it.
std::string readable(const std::string& text);

}  // namespace tamsel::lister
