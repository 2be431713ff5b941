// The POSIX system's limits on names, for the programs that predict.
#include <limits.h>

#include "platform/emptydir.h"

namespace tamsel::platform {

naming native_naming() { return {naming::rules::posix, NAME_MAX, PATH_MAX}; }

}  // namespace tamsel::platform
