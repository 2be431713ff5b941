// The prediction: the tool's own pass on a predicting disk.
#include "lister/predict.h"

#include <algorithm>
#include <new>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "common/errors.h"
#include "common/sink.h"
#include "cutter/listing.h"
#include "driver/driver.h"
#include "lister/predicting.h"

namespace tamsel::lister {
namespace {

// Stands for standard output during the pass, which the prediction does
// not read: a listing of a million lines costs nothing to hold.
class nowhere final : public sink {
 public:
  nowhere() : sink(false) {}
  void write(const char* /*data*/, std::size_t /*n*/) override {}
};

// The cause of the failure `f` of the pass; `at_entry` when it stopped at
// an entry.
reason cause_of(const caught& f, bool at_entry, const predictingdisk& disk) {
  switch (f.kind) {
    case errorkind::utf:
      return at_entry ? reason::name_not_utf8 : reason::path_not_utf8;
    case errorkind::open: {
      // The cutter's own rules of the name come first; past them, the
      // system's rules, or in the directory as it stands what is there.
      if (f.refused != reason::none) return f.refused;
      const auto& found = disk.findings();
      // A directory on the road that is not there is the rule's own case.
      if (disk.refused() == reason::none && !found.empty() && !found.back().refusal.empty()) {
        return found.back().no_directory ? reason::no_directory : reason::in_the_way;
      }
      return disk.refused();
    }
    case errorkind::bounds: {
      const reason at = at_site(f.site);
      return at != reason::none ? at : reason::cannot_read;
    }
    case errorkind::write:
      return reason::write_failed;
    case errorkind::ended:
      return reason::ended_early;
    case errorkind::file:
    case errorkind::memory:
    case errorkind::other:
      break;
  }
  return reason::cannot_read;
}

// The words for `why` at a stop; in the directory as it stands, what is in
// the way says itself what it is.
std::string words_of(reason why, const predictingdisk& disk) {
  if (why == reason::in_the_way) return disk.findings().back().refusal;
  return std::string(words(why));
}

}  // namespace

std::string_view prediction::looks_like_program() const {
  if (header != newheader::none) return header_code(header);
  return names_not_text ? "names" : "";
}

void prediction::close() {
  entries.reset();
  head.reset();
  if (!file) return;
  try {
    file->close();
  } catch (const Exception& e) {
    if (!stopped) {
      const reason why = reason::cannot_read;
      stopped = stop{std::nullopt, "catch " + e.message(), true, why, std::string(words(why))};
    }
  }
}

prediction predict(const std::string& path, platform::disk& real, request asked) {
  prediction p;
  p.path = path;
  p.asked = asked;
  predictingdisk disk(real, platform::native_naming(), asked);
  nowhere out;  // what the tool would print for this path
  // The tool's own handling of one path, its catch included.
  const unpacked pass = unpack(path, disk, out);
  if (pass.failure && pass.failure->kind == errorkind::memory) throw std::bad_alloc();

  p.archive = pass.recognised;
  p.listed = pass.listed;
  p.findings = disk.findings();
  const auto& files = disk.files();
  p.written = std::min(pass.done, files.size());
  // From the last file back, so that each entry finds the next one that
  // lands in its file.
  p.replaced.assign(p.written, prediction::kNone);
  {
    std::unordered_map<std::string_view, std::size_t> next;
    for (std::size_t i = p.written; i-- > 0;) {
      const auto [at, fresh] = next.try_emplace(files[i].key, i);
      if (!fresh) {
        p.replaced[i] = at->second;
        at->second = i;
      }
    }
  }
  p.may_alias.reserve(p.written);
  for (std::size_t i = 0; i < p.written; ++i) p.may_alias.push_back(files[i].may_alias);
  if (asked.digests) {
    p.digests.reserve(p.written);
    for (std::size_t i = 0; i < p.written; ++i) p.digests.push_back(files[i].digest.value());
  }

  // The head that the pass read, decoded once more with the size it took.
  if (pass.z) p.entries = std::make_unique<walk>(disk.head(), *pass.z);
  if (pass.failure) {
    // Inside the listing when the pass failed after printing its header:
    // the entry it stopped at is the one after those written. A failure of
    // the archive's close comes after the listing.
    std::optional<std::size_t> at;
    if (pass.listed) at = p.written;
    const reason why = cause_of(*pass.failure, at.has_value(), disk);
    p.stopped = stop{at, "catch " + pass.failure->message, true, why, words_of(why, disk)};
  } else if (!p.archive) {
    // The notice as the tool prints it, without its line end.
    stringsink notice;
    notice.set_line_end("\n");
    listing::notice(notice, path);
    notice.text.pop_back();
    const reason why = reason::not_archive;
    p.stopped = stop{std::nullopt, std::move(notice.text), false, why, std::string(words(why))};
  }
  std::tie(p.file, p.head) = disk.release();
  if (p.archive && p.file) p.header = newer_header(*p.file);
  return p;
}

}  // namespace tamsel::lister
