// The Windows rules for names, for the programs that predict.
#include "platform/emptydir.h"

namespace tamsel::platform {

// A component holds at most 255 UTF-16 units. The path as a whole counts
// the working directory, which a prediction does not know: its limit is
// the one the long-path form has.
naming native_naming() { return {naming::rules::windows, 255, 32767}; }

}  // namespace tamsel::platform
