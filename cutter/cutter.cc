// The listing pass.
#include "cutter/cutter.h"

#include <vector>

#include "common/bounds.h"
#include "common/entryfile.h"
#include "common/image.h"
#include "cutter/extract.h"
#include "cutter/layout.h"
#include "cutter/listing.h"
#include "cutter/window.h"

namespace tamsel {

void cutter(const std::string& path, platform::archive& file, std::uint64_t z, platform::disk& disk,
            sink& out, progress& reached) {
  image img(file);
  if (!layout::recognise(img)) {
    println(out, "%s : not kelbo's archive!", path);
    return;
  }

  std::vector<entryfile> entries;
  const std::uint64_t end = layout::scan_names(img, z, layout::namelist_start(img), entries);

  listing::header(out, path);
  reached.listed = true;

  const layout::tables starts = layout::table_starts(end, entries.size());
  window data(file);
  // Needed only where an entry replaces the archive, and the same for every
  // entry: the offset plus the sizes of the entries from there on.
  unpacking u{disk, file, data,
              layout::data_end(img, starts.records, 0, entries.size(), starts.data)};
  std::uint64_t offset = starts.data;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    layout::read_size(img, entries, starts.records, i);
    check(i < entries.size(), 70);  // cannot fail: the loop runs below the size
    const entryfile& entry = entries[i];
    listing::entry(out, entry.name, offset, entry.size);
    check(i < entries.size(), 71);  // cannot fail, as site 70
    extract(entry, offset, u);
    ++reached.done;
    check(i < entries.size(), 76);  // cannot fail, as site 70
    offset += entry.size;
  }
}

}  // namespace tamsel
