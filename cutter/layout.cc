// The arithmetic that finds each region of an archive, and its checks.
#include "cutter/layout.h"

#include "common/bounds.h"

namespace tamsel::layout {

bool recognise(const image& img) {
  if (img.at(0, 40) != 'M') return false;
  return img.at(1, 40) == 'Z';
}

std::int64_t dos_end(unsigned pages, unsigned last_page) {
  return std::int64_t{pages} * 512 + last_page - 512;
}

std::int64_t header_end(const image& img) {
  const unsigned b5 = img.at(5, 47);
  const unsigned b4 = img.at(4, 47);
  const unsigned b3 = img.at(3, 47);
  const unsigned b2 = img.at(2, 47);
  return dos_end(b5 * 256 + b4, b3 * 256 + b2);
}

std::uint64_t namelist_start(const image& img) {
  // In 16 bits, as the DOS header's own arithmetic: only the low seven bits
  // of the page count reach the result, and an end below 0 wraps.
  const auto end = static_cast<std::uint64_t>(header_end(img)) & 0xFFFF;
  return end + 4;
}

namelist scan_names(const image& img, std::uint64_t z, std::uint64_t start) {
  std::uint64_t p = start;
  std::uint64_t n = 0;
  while (p < z) {
    if (img.at(p, 53) == 0) break;
    // A name not ended by a zero byte inside the file ends at its end.
    const std::uint64_t stop = img.find_zero(p);
    ++n;
    check(n != 0, 55);          // cannot fail: one more name was just counted
    check(p < img.size(), 56);  // cannot fail: site 53 passed for p
    p = stop + 1;
  }
  img.hold(table_starts(p, n).records + 6 * n);
  return {start, n, p};
}

std::string_view names::next() {
  // Every name was read in by the scan: this only finds its end again.
  const std::uint64_t stop = img_->find_zero(p_);
  const std::string_view name = img_->view(p_, static_cast<std::size_t>(stop - p_));
  p_ = stop + 1;
  return name;
}

tablestarts table_starts(std::uint64_t end, std::uint64_t count) {
  const std::uint64_t records = end + 1;
  return {records, (records + 6 * count) & 0xFFFF};
}

std::uint16_t read_size(const image& img, std::uint64_t records, std::uint64_t count,
                        std::uint64_t i) {
  const std::uint64_t field = size_field(records, i);
  check(i < count, 68);
  const unsigned high = img.at(field + 1, 68);
  check(i < count, 69);  // cannot fail: site 68 passed for i and the high byte
  const unsigned low = img.at(field, 69);
  return static_cast<std::uint16_t>(high * 256 + low);
}

bool sizes::next() {
  if (next_ >= count_ || size_field(records_, next_) + 1 >= img_->size()) return false;
  size_ = read_size(*img_, records_, count_, next_);
  offset_ = following_;
  following_ += size_;
  ++next_;
  return true;
}

bool inside(std::uint64_t offset, std::uint64_t size, std::uint64_t length) {
  return size <= length && offset <= length - size;
}

std::uint64_t data_end(const image& img, std::uint64_t records, std::uint64_t first,
                       std::uint64_t count, std::uint64_t offset) {
  std::uint64_t end = offset;
  for (sizes s(img, records, first, count, offset); s.next();) end = s.offset() + s.size();
  return end < img.size() ? end : img.size();
}

std::optional<head> place_head(std::uint64_t end, std::uint64_t name_bytes, std::uint64_t count) {
  const std::uint64_t names = end + 4;
  const std::uint64_t empty = names + name_bytes + count;
  const std::uint64_t records = empty + 1;
  const std::uint64_t data = records + kRecord * count;
  if (data > 0xFFFF) return std::nullopt;
  // The reader's own formula, which leaves D as it is below 65536.
  return head{names, empty, table_starts(empty, count)};
}

void put_size(std::uint8_t* record, std::uint16_t size) {
  record[kSizeField] = static_cast<std::uint8_t>(size & 0xFF);
  record[kSizeField + 1] = static_cast<std::uint8_t>(size >> 8);
}

}  // namespace tamsel::layout
