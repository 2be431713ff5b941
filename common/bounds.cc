// Raising of the index-range error, kept out of line so that the checks
// themselves stay small.
#include "common/bounds.h"

#include "common/errors.h"

namespace tamsel {

void check(bool inside, unsigned site) {
  if (!inside) throw ArrayBoundsError(site);
}

}  // namespace tamsel
