// The listing for people, with notes and a verdict in plain words.
#include "lister/text.h"

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/utf8.h"
#include "cutter/listing.h"
#include "lister/report.h"
#include "lister/standing.h"

namespace tamsel::lister {
namespace {

using kind = platform::sight::kind;

std::string entries_text(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " entry" : " entries");
}

// What stood at the entry `name`'s name: empty where nothing stood.
std::string there_note(std::string_view name, const std::optional<existing>& there) {
  if (!there) return "";
  const existing& x = *there;
  if (x.archive) return "  (over the archive itself)";
  auto file_of = [](std::uint64_t size) { return "a file of " + std::to_string(size) + " bytes"; };
  std::string note;
  switch (x.kind) {
    case kind::file:
      note = "over " + file_of(x.size);
      // Found under another name: its 8.3 alias, or in another case.
      if (!x.name.empty() && x.name != name.substr(name.find_last_of("/\\") + 1)) {
        note += " held as " + readable(x.name);
      }
      break;
    case kind::link:
      note = "through the link to " + readable(x.target);
      // A chain is named by its end too.
      if (x.chain && x.reaches && !x.reaches->reached.empty()) {
        note += " and on to " + readable(x.reaches->reached);
      }
      if (!x.reaches || x.reaches->what == kind::nothing) {
        note += ", which it creates";
      } else if (x.reaches->what == kind::file) {
        note += ", " + file_of(x.reaches->size);
      }
      break;
    default:
      note = std::string(kind_words(x.kind)) + " is there";
      break;
  }
  return "  (" + note + ")";
}

}  // namespace

void textrenderer::start(const prediction& p) {
  p_ = &p;
  in_line_ = false;
  path_ = readable(p.path);
}

void textrenderer::header() {
  in_line_ = true;
  listing::header(out_, path_);
  in_line_ = false;
}

void textrenderer::entry(const predicted& e) {
  const predictingdisk::finding* found = e.found;
  const bool refused = found != nullptr && !found->refusal.empty();
  std::string notes;
  if (!e.written) notes += refused ? "  (not written: " + found->refusal + ")" : "  (not written)";
  // A refusal says what is in the way itself.
  if (p_->asked.as_it_stands && !refused && found != nullptr) {
    notes += there_note(e.entry.name, found->there);
  }
  if (e.replaced != prediction::kNone) {
    notes += "  (replaced by entry " + std::to_string(e.replaced) + ")";
  }
  if (e.may_alias) notes += "  (may be an earlier file's short name)";
  if (digests_) {
    notes += "  " + (e.digest ? hex(e.digest->data(), e.digest->size()) : std::string("-"));
  }
  const std::string shown = readable(std::string(e.entry.name));
  in_line_ = true;
  listing::entry(out_, e.entry.name, shown, e.entry.offset, e.entry.size, notes);
  in_line_ = false;
}

void textrenderer::finish() {
  // After the stop's own words, if any: what tamsel takes for an archive.
  const std::string program =
      p_->looks_like_program().empty() ? "" : "it looks like an ordinary program, not an archive";
  if (!p_->stopped) {
    const std::string note = program.empty() ? std::string() : " (" + program + ")";
    line("%s: would write all %s%s", path_, entries_text(p_->written), note);
    return;
  }
  const stop& s = *p_->stopped;
  const std::string words = program.empty()   ? s.words
                            : s.words.empty() ? program
                                              : s.words + "; " + program;
  const std::string note = words.empty() ? std::string() : " (" + words + ")";
  if (!s.caught) {
    in_line_ = true;
    listing::notice(out_, path_, note);
    in_line_ = false;
  } else if (s.entry) {
    line("%s: would stop at entry %s: %s%s", path_, std::to_string(*s.entry), s.text, note);
  } else {
    line("%s: would stop: %s%s", path_, s.text, note);
  }
}

ending textrenderer::ran_out(const std::string& path) {
  p_ = nullptr;
  if (in_line_) println(out_, "");
  in_line_ = false;
  // The path as the listing shows it where there was memory to make it,
  // or where it is text as it stands.
  const std::string_view shown = !path_.empty()            ? std::string_view(path_)
                                 : utf8::well_formed(path) ? std::string_view(path)
                                                           : std::string_view();
  if (shown.empty()) {
    println(out_, "out of memory: the prediction of a file ends here");
  } else {
    println(out_, "%s: out of memory: the prediction ends here", shown);
  }
  return ending::out_of_memory;
}

}  // namespace tamsel::lister
