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
      if (!e.written) notes += "  (not written)";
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
