// The listing pass.
#include "cutter/cutter.h"

#include "common/bounds.h"
#include "common/entryfile.h"
#include "common/image.h"
#include "common/writer.h"
#include "cutter/extract.h"
#include "cutter/layout.h"
#include "cutter/listing.h"
#include "cutter/window.h"

namespace tamsel {

void cutter(const std::string& path, platform::archive& file, std::uint64_t z, platform::disk& disk,
            sink& out, progress& reached) {
  image img(file);
  if (!layout::recognise(img)) {
    listing::notice(out, path);
    return;
  }
  reached.recognised = true;

  const layout::namelist list = layout::scan_names(img, z, layout::namelist_start(img));

  listing::header(out, path);
  reached.listed = true;

  // The names and the records are walked side by side in the image, so
  // that a long head costs no more memory than its own bytes.
  const layout::tablestarts starts = layout::table_starts(list.end, list.count);
  layout::names names(img, list);
  window data(file);
  // Needed only where an entry replaces the archive: where the data of
  // the entries ends, the same from any entry on, walked then.
  const auto data_end = [&img, &starts, &list] {
    return layout::data_end(img, starts.records, 0, list.count, starts.data);
  };
  unpacking with{disk, file, data, data_end};
  std::uint64_t offset = starts.data;
  for (std::uint64_t i = 0; i < list.count; ++i) {
    entryfile entry;
    entry.name = names.next();
    entry.size = layout::read_size(img, starts.records, list.count, i);
    check(i < list.count, 70);  // cannot fail: the loop runs below the count
    listing::entry(out, entry.name, entry.name, offset, entry.size);
    check(i < list.count, 71);  // cannot fail, as site 70
    extract(entry, offset, with);
    ++reached.done;
    check(i < list.count, 76);  // cannot fail, as site 70
    offset += entry.size;
  }
}

}  // namespace tamsel
