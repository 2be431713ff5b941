// Entry extraction: bounds first, then the name, then create, write, close.
#include "cutter/extract.h"

#include "common/bounds.h"
#include "common/errors.h"
#include "common/utf8.h"
#include "cutter/layout.h"

namespace tamsel {
namespace {

bool separator(char c) { return c == '/' || c == '\\'; }

bool ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

splitname split_name(std::string_view name) {
  splitname split;
  if (name.empty()) split.refused = reason::empty;
  if (!name.empty() && separator(name[0])) split.refused = reason::absolute;
  if (name.size() >= 2 && ascii_letter(name[0]) && name[1] == ':') split.refused = reason::drive;
  if (split.refused != reason::none) return split;
  std::size_t start = 0;
  for (;;) {
    std::size_t stop = start;
    while (stop < name.size() && !separator(name[stop])) ++stop;
    const std::string_view part = name.substr(start, stop - start);
    if (part == "..") {
      split.parts.clear();
      split.refused = reason::parent;
      return split;
    }
    split.parts.push_back(part);
    if (stop == name.size()) return split;
    start = stop + 1;
  }
}

void extract(const entryfile& entry, std::uint64_t offset, unpacking& with) {
  check(layout::inside(offset, entry.size, with.file.length()), 73);

  utf8::validate(entry.name);
  const auto parts = split_name(entry.name);
  if (!parts) throw OpenException(entry.name, parts.refused);
  // The bytes come first: an archive that ends early fails here, before an
  // existing file of the entry's name is opened.
  const std::size_t n = entry.size;
  const std::uint8_t* p = n > 0 ? with.data.bytes(offset, n) : nullptr;
  platform::created made = with.disk.create(*parts, with.file);
  if (made.leads_to_archive) {
    // The entry replaces the archive that the rest is read from: the rest
    // comes from memory from here on, as the original bytes.
    with.data.take_into_memory(offset, with.data_end());
    with.file.close();
    p = n > 0 ? with.data.bytes(offset, n) : nullptr;
    made = with.disk.create(*parts, with.file);
  }
  if (!made.file || !made.file->fit(entry.size)) throw OpenException(entry.name);

  const std::uint8_t* const first = p;
  std::size_t left = n;
  while (left > 0) {
    const std::size_t stored = made.file->write(p, left);
    if (stored == 0) {
      // An existing file that ran out of space while written over has been
      // cut to zero, which frees its blocks: the entry goes again from its
      // first byte, still in memory. Only once: the file is new now.
      if (made.file->restart()) {
        p = first;
        left = n;
        continue;
      }
      // What was written stays, and nothing of an older file after it: the
      // file ends as a truncating open would have left it.
      static_cast<void>(made.file->close());
      throw WriteException();
    }
    p += stored;
    left -= stored;
  }
  if (!made.file->close()) throw WriteException();
}

}  // namespace tamsel
