// The two forms of a prediction.
#include "lister/report.h"

#include <cstdint>
#include <nlohmann/json.hpp>

#include "common/errors.h"
#include "common/utf8.h"
#include "cutter/listing.h"
#include "lister/cp437.h"

namespace tamsel::lister {
namespace {

bool well_formed(const std::string& text) {
  try {
    utf8::validate(text);
    return true;
  } catch (const UtfException&) {
    return false;
  }
}

// A name as a person can read it: itself when it is UTF-8, otherwise its
// code page 437 reading.
std::string shown(const std::string& bytes) { return well_formed(bytes) ? bytes : cp437(bytes); }

std::string digest_text(const entry& e) {
  return e.digest ? hex(e.digest->data(), e.digest->size()) : std::string("-");
}

using kind = platform::sight::kind;

const char* kind_name(kind k) {
  switch (k) {
    case kind::file:
      return "file";
    case kind::link:
      return "link";
    case kind::directory:
      return "directory";
    case kind::fifo:
      return "fifo";
    case kind::socket:
      return "socket";
    case kind::device:
      return "device";
    default:
      return "nothing";
  }
}

// What stood at an entry's name, for people: empty where nothing stood.
std::string there_note(const entry& e) {
  if (!e.there) return "";
  const existing& x = *e.there;
  if (x.archive) return "  (over the archive itself)";
  auto file_of = [](std::uint64_t size) { return "a file of " + std::to_string(size) + " bytes"; };
  std::string note;
  switch (x.kind) {
    case kind::file:
      note = "over " + file_of(x.size);
      // Found under another name: its 8.3 alias, or in another case.
      if (!x.name.empty() && x.name != e.name.substr(e.name.find_last_of("/\\") + 1)) {
        note += " held as " + shown(x.name);
      }
      break;
    case kind::link:
      note = "through the link to " + shown(x.target);
      if (!x.reaches) {
        note += ", which it creates";
      } else if (x.reaches->what == kind::file) {
        note += ", " + file_of(x.reaches->size);
      }
      break;
    default:
      note = std::string("a ") + kind_name(x.kind) + " is there";
      break;
  }
  return "  (" + note + ")";
}

// What stood at an entry's name, for scripts: null where nothing stood.
nlohmann::ordered_json there_json(const entry& e) {
  using json = nlohmann::ordered_json;
  if (!e.there) return nullptr;
  const existing& x = *e.there;
  json j;
  j["kind"] = kind_name(x.kind);
  if (x.kind == kind::file) j["size"] = x.size;
  if (x.kind == kind::link) {
    j["target"] = well_formed(x.target) ? json(x.target) : json(nullptr);
    j["target_hex"] = hex(x.target.data(), x.target.size());
    if (x.reaches) {
      json r;
      r["kind"] = kind_name(x.reaches->what);
      if (x.reaches->what == kind::file) r["size"] = x.reaches->size;
      const std::string& at = x.reaches->reached;
      r["path"] = well_formed(at) && !at.empty() ? json(at) : json(nullptr);
      r["path_hex"] = hex(at.data(), at.size());
      j["reaches"] = std::move(r);
    } else {
      j["reaches"] = nullptr;
    }
  }
  if (!x.name.empty()) j["held_as"] = x.name;
  if (!x.short_name.empty()) j["short_name"] = x.short_name;
  j["archive"] = x.archive;
  return j;
}

}  // namespace

std::string hex(const void* bytes, std::size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const auto* b = static_cast<const std::uint8_t*>(bytes);
  std::string text(2 * n, '0');
  for (std::size_t i = 0; i < n; ++i) {
    text[2 * i] = kDigits[b[i] >> 4];
    text[2 * i + 1] = kDigits[b[i] & 0xF];
  }
  return text;
}

void print_listing(const prediction& p, bool hashes, sink& out) {
  const std::string path = shown(p.path);
  if (p.listed) {
    listing::header(out, path);
    for (const entry& e : p.entries) {
      std::string notes;
      if (!e.written) {
        notes += e.refusal.empty() ? "  (not written)" : "  (not written: " + e.refusal + ")";
      }
      // A refusal says what is in the way itself.
      if (p.here && e.refusal.empty()) notes += there_note(e);
      if (e.replaced) notes += "  (replaced by entry " + std::to_string(*e.replaced) + ")";
      if (e.may_alias) notes += "  (may be an earlier file's short name)";
      if (hashes) notes += "  " + digest_text(e);
      listing::entry(out, shown(e.name), e.offset, e.size, notes);
    }
  }
  if (p.whole()) {
    println(out, "%s: would write all %s entries", path, std::to_string(p.entries.size()));
  } else if (p.stopped && !p.stopped->caught) {
    println(out, "%s", p.stopped->text);
  } else if (p.stopped && p.stopped->entry) {
    println(out, "%s: would stop at entry %s: %s", path, std::to_string(*p.stopped->entry),
            p.stopped->text);
  } else {
    println(out, "%s: would stop: %s", path, p.stopped ? p.stopped->text : std::string());
  }
}

std::string json_line(const prediction& p, bool hashes) {
  using json = nlohmann::ordered_json;
  json file;
  file["file"] = well_formed(p.path) ? json(p.path) : json(nullptr);
  file["file_hex"] = hex(p.path.data(), p.path.size());
  file["archive"] = p.archive;
  json entries = json::array();
  for (std::size_t i = 0; i < p.entries.size(); ++i) {
    const entry& e = p.entries[i];
    const bool text = well_formed(e.name);
    json one;
    one["index"] = i;
    one["name"] = text ? json(e.name) : json(nullptr);
    one["name_hex"] = hex(e.name.data(), e.name.size());
    one["cp437"] = text ? json(nullptr) : json(cp437(e.name));
    one["offset"] = e.offset;
    one["size"] = e.size;
    one["written"] = e.written;
    one["replaced_by"] = e.replaced ? json(*e.replaced) : json(nullptr);
    one["may_alias"] = e.may_alias;
    if (p.here) {
      one["existing"] = there_json(e);
      one["refused"] = e.refusal.empty() ? json(nullptr) : json(e.refusal);
    }
    if (hashes) one["sha256"] = e.digest ? json(digest_text(e)) : json(nullptr);
    entries.push_back(std::move(one));
  }
  file["entries"] = std::move(entries);
  if (p.stopped) {
    json s;
    s["entry"] = p.stopped->entry ? json(*p.stopped->entry) : json(nullptr);
    // The system's texts are UTF-8, as every other part of the line.
    s["text"] = p.stopped->text;
    file["stop"] = std::move(s);
  } else {
    file["stop"] = nullptr;
  }
  file["whole"] = p.whole();
  // Nothing but well-formed text went in; a stray byte would be replaced
  // rather than end the listing.
  return file.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace tamsel::lister
