// The prediction: the tool's own pass on a predicting disk.
#include "lister/predict.h"

#include <algorithm>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "common/errors.h"
#include "common/sink.h"
#include "driver/driver.h"
#include "lister/predicting.h"

namespace tamsel::lister {
namespace {

// Stands for standard output during the pass: keeps the first bytes the
// tool prints (the notice of another kind of file is one line), so that a
// listing of a million lines costs nothing to hold.
class firstbytes final : public sink {
 public:
  static constexpr std::size_t kKept = 1 << 16;

  firstbytes() : sink(false) {}
  void write(const char* data, std::size_t n) override {
    if (text.size() < kKept) text.append(data, std::min(n, kKept - text.size()));
  }

  std::string text;
};

std::string_view refusal_code(refusal why) {
  switch (why) {
    case refusal::no_directory:
      return "no-directory";
    case refusal::names_directory:
      return "names-directory";
    case refusal::empty_name:
      return "empty-name";
    case refusal::name_too_long:
      return "name-too-long";
    case refusal::path_too_long:
      return "path-too-long";
    case refusal::reserved_name:
      return "reserved-name";
    case refusal::bad_character:
      return "bad-character";
    case refusal::none:
      break;
  }
  // No rule of the directory was asked: the cutter's own split refused a
  // name that leads out of it.
  return "outside-directory";
}

// The code of the failure `message` of the pass over `path`; `at_entry`
// when it stopped at an entry.
std::string reason_of(const std::string& message, const std::string& path, bool at_entry,
                      const predictingdisk& disk, const platform::archive* file) {
  if (message == UtfException().message()) return at_entry ? "name-not-utf8" : "path-not-utf8";
  if (message.starts_with("Cannot open or create file '")) {
    // In the directory as it stands, what is in the way refused it.
    if (!disk.meetings().empty() && !disk.meetings().back().refusal.empty() &&
        disk.refused() == refusal::none) {
      return "in-the-way";
    }
    return std::string(refusal_code(disk.refused()));
  }
  static constexpr std::pair<unsigned, const char*> kSites[] = {{40, "too-short"},
                                                                {47, "header-cut"},
                                                                {53, "names-cut"},
                                                                {68, "records-cut"},
                                                                {73, "data-cut"}};
  for (const auto& [site, code] : kSites) {
    if (message == ArrayBoundsError(site).message()) return code;
  }
  if (message == WriteException().message()) return "write-failed";
  if (file != nullptr && message == FileException(path, file->ended_early()).message()) {
    return "ended-early";
  }
  return "cannot-read";
}

}  // namespace

void prediction::close() {
  entries.reset();
  head.reset();
  if (!file) return;
  try {
    file->close();
  } catch (const Exception& e) {
    if (!stopped) stopped = stop{std::nullopt, "catch " + e.message(), true, "cannot-read"};
  }
}

prediction predict(const std::string& path, platform::disk& real, bool hashes, bool here) {
  prediction p;
  p.path = path;
  p.here = here;
  predictingdisk disk(real, platform::native_naming(), hashes, here);
  firstbytes out;  // what the tool would print for this path
  // The tool's own handling of one path, its catch included.
  const unpacked did = unpack(path, disk, out);
  // Only running out of memory has an empty message.
  if (did.failure && did.failure->empty()) {
    p.out_of_memory = true;
    return p;
  }

  p.listed = did.listed;
  p.met = disk.meetings();
  const auto& files = disk.files();
  p.written = std::min(did.done, files.size());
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
  if (hashes) {
    p.digests.reserve(p.written);
    for (std::size_t i = 0; i < p.written; ++i) p.digests.push_back(files[i].digest.value());
  }

  if (did.z) {
    // The head that the pass read, decoded once more with the size it took.
    p.entries = std::make_unique<walk>(disk.head(), *did.z);
    p.archive = p.entries->recognised();
  }
  if (did.failure) {
    // Inside the listing when the pass failed after printing its header:
    // the entry it stopped at is the one after those written. A failure of
    // the archive's close comes after the listing.
    std::optional<std::size_t> at;
    if (did.listed) at = p.written;
    p.stopped = stop{at, "catch " + *did.failure, true,
                     reason_of(*did.failure, path, at.has_value(), disk, disk.opened())};
  } else if (!p.archive) {
    // The notice as the tool prints it, with the writer's CR LF taken back
    // to the newlines of the text and without its line end.
    std::string notice;
    for (std::size_t i = 0; i < out.text.size(); ++i) {
      if (out.text[i] == '\r' && i + 1 < out.text.size() && out.text[i + 1] == '\n') continue;
      notice += out.text[i];
    }
    if (!notice.empty() && notice.back() == '\n') notice.pop_back();
    p.stopped = stop{std::nullopt, notice, false, "not-archive"};
  }
  std::tie(p.file, p.head) = disk.release();
  return p;
}

}  // namespace tamsel::lister
