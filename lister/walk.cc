// The entries side by side with their records, one at a time.
#include "lister/walk.h"

#include "common/errors.h"
#include "cutter/layout.h"

namespace tamsel::lister {

bool walk::recognised() {
  try {
    return layout::recognise(img_);
  } catch (const OutOfMemoryException&) {
    throw;
  } catch (const Exception&) {
    return false;
  }
}

bool walk::listed() {
  try {
    start_ = layout::namelist_start(img_);
    // The scan of the cutter's name list, counting the names instead of
    // keeping them: where it stops decides where the records start.
    std::uint64_t p = start_;
    while (p < z_) {
      if (img_.at(p, 53) == 0) break;
      p = img_.find_zero(p) + 1;
      ++count_;
    }
    const layout::tables starts = layout::table_starts(p, count_);
    img_.hold(starts.records + 6 * static_cast<std::uint64_t>(count_));
    records_ = starts.records;
    offset_ = starts.data;
    name_ = start_;
    return true;
  } catch (const OutOfMemoryException&) {
    throw;
  } catch (const Exception&) {
    return false;
  }
}

std::optional<decoded> walk::next() {
  if (over_ || index_ == count_) return std::nullopt;
  try {
    return decode_next();
  } catch (const OutOfMemoryException&) {
    throw;
  } catch (const Exception&) {
    over_ = true;
    return std::nullopt;
  }
}

std::optional<decoded> walk::decode_next() {
  const std::uint64_t r = records_ + 6 * static_cast<std::uint64_t>(index_);
  // The size field's high byte is the last one read: past the end, the
  // tool stops there (site 68).
  if (r + 3 >= img_.size()) {
    over_ = true;
    return std::nullopt;
  }
  decoded e;
  e.index = index_;
  const std::uint64_t stop = img_.find_zero(name_);
  e.name = img_.view(name_, static_cast<std::size_t>(stop - name_));
  e.offset = offset_;
  e.size = static_cast<std::uint16_t>(img_.at(r + 3, 68) * 256u + img_.at(r + 2, 69));
  name_ = stop + 1;
  offset_ += e.size;
  ++index_;
  return e;
}

}  // namespace tamsel::lister
