// The index-range check: every index into the byte image, the entry list or
// the argument vector goes through here with the number of its check site.
#pragma once

namespace tamsel {

// Raises ArrayBoundsError for `site` unless `inside` holds.
void check(bool inside, unsigned site);

}  // namespace tamsel
