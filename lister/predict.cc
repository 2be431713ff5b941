// The prediction: the tool's own pass on a predicting disk, then the layout
// decoded once more for the entries the pass did not reach.
#include "lister/predict.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "common/errors.h"
#include "common/image.h"
#include "common/writer.h"
#include "cutter/layout.h"
#include "cutter/window.h"
#include "driver/driver.h"
#include "lister/predicting.h"

namespace tamsel::lister {
namespace {

// Decodes every entry whose record lies inside the file, as the cutter
// does, but goes on past every point where writing would stop.
void decode(const image& img, std::uint64_t z, prediction& p) {
  try {
    as_tool_error([&] {
      p.archive = layout::recognise(img);
      if (!p.archive) return;
      const layout::namelist list = layout::scan_names(img, z, layout::namelist_start(img));
      const layout::tables starts = layout::table_starts(list.end, list.count);
      layout::names names(img, list);
      std::uint64_t offset = starts.data;
      for (std::uint64_t i = 0; i < list.count; ++i) {
        entry e;
        e.name = std::string(names.next());
        e.size = layout::read_size(img, starts.records, list.count, i);
        e.offset = offset;
        offset += e.size;
        p.entries.push_back(std::move(e));
      }
    });
  } catch (const Exception&) {
    // What is left cannot be decoded, a head too large to hold included:
    // the pass stops there too.
  }
}

// The SHA-256 of the entries that would not be written but whose bytes lie
// inside the file, read forward from where the pass left off.
void hash_rest(platform::archive& file, prediction& p) {
  window data(file);
  try {
    for (entry& e : p.entries) {
      if (e.written || e.offset > file.length() || e.size > file.length() - e.offset) continue;
      platform::sha256 hash;
      if (e.size > 0) hash.add(data.bytes(e.offset, e.size), e.size);
      e.digest = hash.finish();
    }
  } catch (const Exception&) {
    // The file shrank or cannot be read further: the rest stays without.
  }
}

}  // namespace

prediction predict(const std::string& path, platform::disk& real, bool hashes, bool here) {
  prediction p;
  p.path = path;
  p.here = here;
  predicting_disk disk(real, platform::native_naming(), hashes, here);
  stringsink out;  // what the tool would print for this path
  // The tool's own handling of one path, its catch included.
  const unpacked did = unpack(path, disk, out);
  std::optional<std::string> failure = did.failure;
  p.listed = did.listed;

  // The entries written, from the first on.
  std::size_t written = 0;
  if (did.z) {
    platform::archive& file = *disk.opened();
    // The head that the pass read, decoded once more with the size it took.
    decode(disk.head(), *did.z, p);
    const auto& files = disk.files();
    written = std::min({did.done, p.entries.size(), files.size()});
    for (std::size_t i = 0; i < written; ++i) {
      p.entries[i].written = true;
      p.entries[i].digest = files[i].digest;
      p.entries[i].may_alias = files[i].may_alias;
    }
    for (const predicting_disk::met& m : disk.meetings()) {
      if (m.entry >= p.entries.size()) break;
      p.entries[m.entry].there = m.there;
      p.entries[m.entry].refusal = m.refusal;
    }
    // From the last file back, so that each entry finds the next one that
    // lands in its file.
    std::unordered_map<std::string_view, std::size_t> next;
    for (std::size_t i = written; i-- > 0;) {
      const auto [at, fresh] = next.try_emplace(files[i].key, i);
      if (!fresh) {
        p.entries[i].replaced = at->second;
        at->second = i;
      }
    }
    if (hashes) hash_rest(file, p);
    if (!failure) {
      try {
        disk.finish();
      } catch (const Exception& e) {
        failure = e.message();
      }
    }
  }

  if (failure) {
    // Inside the listing when the pass failed after printing its header:
    // the entry it stopped at is the one after those written. A failure of
    // the archive's close comes after the listing.
    std::optional<std::size_t> at;
    if (did.failure && did.listed) at = written;
    p.stopped = stop{at, "catch " + *failure, true};
  } else if (!p.archive) {
    // The notice as the tool prints it, with the writer's CR LF taken back
    // to the newlines of the text and without its line end.
    std::string notice;
    for (std::size_t i = 0; i < out.text.size(); ++i) {
      if (out.text[i] == '\r' && i + 1 < out.text.size() && out.text[i + 1] == '\n') continue;
      notice += out.text[i];
    }
    if (!notice.empty() && notice.back() == '\n') notice.pop_back();
    p.stopped = stop{std::nullopt, notice, false};
  }
  return p;
}

}  // namespace tamsel::lister
