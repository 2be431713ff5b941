// The entries of a prediction with their facts.
#include "lister/cursor.h"

#include <cstdint>

#include "common/errors.h"
#include "cutter/layout.h"
#include "lister/program.h"

namespace tamsel::lister {

// Tests p_.entries for null first; next() dereferences it unchecked and so relies on this having
// given true.
bool cursor::listed() { return p_.listed && p_.entries && p_.entries->listed(); }

std::optional<predicted> cursor::next() {
  const std::optional<decoded> e = p_.entries->next();
  if (!e) return std::nullopt;
  predicted got;
  got.entry = *e;
  got.written = e->index < p_.written;
  // The per-entry lists are indexed only below p_.written; a later entry keeps the defaults, kNone
  // and false.
  if (got.written) {
    got.replaced = p_.replaced[e->index];
    got.may_alias = p_.may_alias[e->index];
  }
  got.digest = digest(*e);
  got.found = found(e->index);
  if (!text_name(e->name)) p_.names_not_text = true;
  return got;
}

std::optional<platform::sha256::digest> cursor::digest(const decoded& e) {
  if (!p_.asked.digests) return std::nullopt;
  if (e.index < p_.written) return p_.digests[e.index];
  if (!readable_ || !layout::inside(e.offset, e.size, p_.file->length())) return std::nullopt;
  if (!data_) data_ = std::make_unique<window>(*p_.file);
  try {
    platform::sha256 hash;
    // An empty entry skips the read and gets the digest of no bytes, rather than none.
    if (e.size > 0) hash.add(data_->bytes(e.offset, e.size), e.size);
    return hash.finish();
  } catch (const Exception&) {
    // The file shrank or cannot be read further: the rest stays without.
    readable_ = false;
    return std::nullopt;
  }
}

// Moves next_finding_ forward only, so the findings must be in ascending entry order and the
// indexes asked for must not go down. With findings for entries 2 and 5, index 3 passes the first
// and gives null; index 5 then gives the second.
const predictingdisk::finding* cursor::found(std::size_t index) {
  const auto& all = p_.findings;
  while (next_finding_ < all.size() && all[next_finding_].entry < index) ++next_finding_;
  return next_finding_ < all.size() && all[next_finding_].entry == index ? &all[next_finding_]
                                                                         : nullptr;
}

}  // namespace tamsel::lister
