// What a prediction is shown by: the listing with a verdict line, for
// people, or one JSON object on a line of its own, for scripts. Both take
// the prediction in the same steps, entry by entry as the entries are
// decoded, so that nothing of the whole file is held but its head.
#pragma once

#include <string>

#include "common/sink.h"
#include "lister/cursor.h"
#include "lister/predict.h"

namespace tamsel::lister {

// What a file's prediction came to.
enum class ending {
  whole,          // tamsel would unpack it whole
  stopped,        // tamsel would stop, or it is not an archive
  out_of_memory,  // memory ran out: the output for the file ends early, with no verdict
};

// The steps of showing one prediction: start(), then header() and entry()
// per entry where tamsel prints the listing, then finish(); where memory
// runs out, in the pass or on the way, ran_out() in place of the rest (of
// start() too). Each step raises what the sink raises.
class renderer {
 public:
  virtual ~renderer() = default;

  // Begins the output for `p`, which outlives every step up to finish().
  virtual void start(const prediction& p) = 0;

  // Writes what comes before the entries of a file that tamsel lists.
  virtual void header() = 0;

  // Writes one entry.
  virtual void entry(const predicted& e) = 0;

  // Writes the verdict, once the file is closed.
  virtual void finish() = 0;

  // Ends the output for the file at `path`, whose prediction is gone, with
  // the word that memory ran out, in text that needs no memory of its own;
  // past a verdict written whole, only what it lacks. Returns what the
  // prediction came to.
  virtual ending ran_out(const std::string& path) = 0;
};

}  // namespace tamsel::lister
