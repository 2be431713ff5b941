// The entries side by side with their records, one at a time.
#include "lister/walk.h"

#include "common/errors.h"

namespace tamsel::lister {

bool walk::recognised() {
  try {
    return layout::recognise(img_);
  } catch (const Exception&) {
    return false;
  }
}

bool walk::listed() {
  try {
    list_ = layout::scan_names(img_, z_, layout::namelist_start(img_));
    const layout::tablestarts starts = layout::table_starts(list_.end, list_.count);
    records_ = starts.records;
    names_.emplace(img_, list_);
    sizes_.emplace(img_, starts.records, 0, list_.count, starts.data);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

std::optional<decoded> walk::next() {
  // The sizes stop where a record lies past the end of the file, where
  // the tool stops too (site 68).
  if (!sizes_ || !sizes_->next()) return std::nullopt;
  decoded e;
  e.index = static_cast<std::size_t>(sizes_->index());
  e.name = names_->next();
  e.offset = sizes_->offset();
  e.size = sizes_->size();
  return e;
}

}  // namespace tamsel::lister
