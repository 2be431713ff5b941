// The arithmetic that finds each region of an archive, and its checks.
#include "cutter/layout.h"

#include "common/bounds.h"

namespace tamsel::layout {

bool recognise(const image& img) {
  if (img.at(0, 40) != 'M') return false;
  return img.at(1, 40) == 'Z';
}

std::uint64_t namelist_start(const image& img) {
  const unsigned b5 = img.at(5, 47);
  const unsigned b4 = img.at(4, 47);
  const unsigned b3 = img.at(3, 47);
  const unsigned b2 = img.at(2, 47);
  const std::uint32_t pages = b5 * 256 + b4;
  const std::uint32_t last_page = b3 * 256 + b2;
  // In 16 bits, as the DOS header's own arithmetic: only the low seven bits
  // of the page count reach the result.
  const std::uint32_t end = (pages * 512 + last_page - 512) & 0xFFFF;
  return end + 4;
}

std::uint64_t scan_names(const image& img, std::uint64_t z, std::uint64_t start,
                         std::vector<entryfile>& entries) {
  // Where each name starts and how long it is; the views are made once the
  // whole head is held, since reading more of it may move the bytes.
  struct span {
    std::uint64_t start;
    std::size_t length;
  };
  std::vector<span> spans;
  std::uint64_t p = start;
  while (p < z) {
    if (img.at(p, 53) == 0) break;
    // A name not ended by a zero byte inside the file ends at its end.
    const std::uint64_t stop = img.find_zero(p);
    entries.emplace_back();
    check(!entries.empty(), 55);  // cannot fail: an element was just added
    check(p < img.size(), 56);    // cannot fail: site 53 passed for p
    spans.push_back({p, static_cast<std::size_t>(stop - p)});
    p = stop + 1;
  }
  img.hold(table_starts(p, entries.size()).records + 6 * entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    entries[i].name = img.view(spans[i].start, spans[i].length);
  }
  return p;
}

tables table_starts(std::uint64_t end, std::uint64_t count) {
  const std::uint64_t records = end + 1;
  return {records, (records + 6 * count) & 0xFFFF};
}

void read_size(const image& img, std::vector<entryfile>& entries, std::uint64_t records,
               std::uint64_t i) {
  const std::uint64_t r = records + 6 * i;
  check(i < entries.size(), 68);
  const unsigned high = img.at(r + 3, 68);
  check(i < entries.size(), 69);  // cannot fail: site 68 passed for i and r + 3
  const unsigned low = img.at(r + 2, 69);
  const auto size = static_cast<std::uint16_t>(high * 256 + low);
  entries[static_cast<std::size_t>(i)].size = size;
}

std::uint64_t data_end(const image& img, std::uint64_t records, std::uint64_t first,
                       std::uint64_t count, std::uint64_t offset) {
  std::uint64_t end = offset;
  for (std::uint64_t i = first; i < count; ++i) {
    const std::uint64_t r = records + 6 * i;
    if (r + 3 >= img.size()) break;  // site 68 will stop the pass there
    end += img.at(r + 3, 68) * 256u + img.at(r + 2, 69);
  }
  return end < img.size() ? end : img.size();
}

}  // namespace tamsel::layout
