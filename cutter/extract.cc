// Entry extraction: bounds first, then the name, then create, write, close.
#include "cutter/extract.h"

#include "common/bounds.h"
#include "common/errors.h"
#include "common/utf8.h"
#include "platform/platform.h"

namespace tamsel {
namespace {

bool separator(char c) { return c == '/' || c == '\\'; }

bool ascii_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

bool safe_name(std::string_view name) {
  if (name.empty() || separator(name[0])) return false;
  if (name.size() >= 2 && ascii_letter(name[0]) && name[1] == ':') return false;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t stop = start;
    while (stop < name.size() && !separator(name[stop])) ++stop;
    if (name.substr(start, stop - start) == "..") return false;
    start = stop + 1;
  }
  return true;
}

void extract(const entryfile& entry, const image& img, std::uint64_t offset) {
  // Written so that it cannot overflow: offset + size <= L.
  check(entry.size <= img.size() && offset <= img.size() - entry.size, 73);

  utf8::validate(entry.name);
  platform::outfile file;
  if (!safe_name(entry.name) || !file.create(entry.name)) {
    throw OpenException(entry.name);
  }

  const std::uint8_t* p = img.data() + offset;
  std::size_t left = entry.size;
  while (left > 0) {
    const std::size_t stored = file.write(p, left);
    if (stored == 0) throw WriteException();
    p += stored;
    left -= stored;
  }
  if (!file.close()) throw WriteException();
}

}  // namespace tamsel
