// The two forms of a prediction, written as the entries are decoded.
#include "lister/report.h"

#include <cstdint>
#include <new>
#include <nlohmann/json.hpp>
#include <string_view>

#include "common/errors.h"
#include "common/utf8.h"
#include "common/writer.h"
#include "cutter/layout.h"
#include "cutter/listing.h"
#include "cutter/window.h"
#include "lister/cp437.h"
#include "platform/sha256.h"

namespace tamsel::lister {
namespace {

using json = nlohmann::json;

// One value in JSON, by the library's own serializer. Nothing but
// well-formed text goes in; a stray byte would be replaced rather than end
// the listing.
std::string value(const json& v) { return v.dump(-1, ' ', false, json::error_handler_t::replace); }

std::string text_or_null(std::string_view text) {
  return utf8::well_formed(text) ? value(json(std::string(text))) : std::string("null");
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

// What stood at the entry `name`'s name, for people: empty where nothing
// stood.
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

// Text and its raw bytes as two members, "KEY" and "KEY_hex".
std::string text_and_hex(const char* key, const std::string& text) {
  return "\"" + std::string(key) + "\":" + text_or_null(text) + ",\"" + key + "_hex\":\"" +
         hex(text.data(), text.size()) + "\"";
}

// What stood at an entry's name, for scripts: null where nothing stood.
// Written member by member, as the rest of the line.
std::string there_json(const std::optional<existing>& there) {
  if (!there) return "null";
  const existing& x = *there;
  std::string j = "{\"kind\":" + value(json(kind_name(x.kind)));
  if (x.kind == kind::file) j += ",\"size\":" + value(json(x.size));
  if (x.kind == kind::link) {
    j += "," + text_and_hex("target", x.target);
    if (x.reaches) {
      j += ",\"reaches\":{\"kind\":" + value(json(kind_name(x.reaches->what)));
      if (x.reaches->what == kind::file) j += ",\"size\":" + value(json(x.reaches->size));
      const std::string& at = x.reaches->reached;
      j += ",\"path\":" + (at.empty() ? std::string("null") : text_or_null(at)) +
           ",\"path_hex\":\"" + hex(at.data(), at.size()) + "\"}";
    } else {
      j += ",\"reaches\":null";
    }
  }
  if (!x.name.empty()) j += ",\"held_as\":" + value(json(x.name));
  if (!x.short_name.empty()) j += ",\"short_name\":" + value(json(x.short_name));
  j += std::string(",\"archive\":") + (x.archive ? "true" : "false") + "}";
  return j;
}

std::string entries_text(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " entry" : " entries");
}

// The plain words for a stop's cause, by its code; `name` is the name of
// the entry it stops at, when it stops at one.
std::string gloss(const std::string& reason, std::string_view name) {
  static constexpr std::pair<const char*, const char*> kWords[] = {
      {"not-archive", "it does not start with \"MZ\""},
      {"too-short", "the file is too short to tell what it is"},
      {"header-cut", "the file ends inside its DOS header"},
      {"names-cut", "the name list lies past the end of the file"},
      {"records-cut", "the record table ends early"},
      {"data-cut", "the entry's data runs past the end of the file"},
      {"ended-early", "the file ended before the entry's data"},
      {"name-not-utf8", "the name is not UTF-8"},
      {"path-not-utf8", "the file's path is not UTF-8"},
      {"cannot-read", "the file cannot be opened or read"},
      {"write-failed", "the file takes no more bytes"},
      {"no-directory", "its directory does not exist, and tamsel creates none"},
      {"names-directory", "it names a directory, not a file"},
      {"empty-name", "nothing is left of it once Windows drops its trailing dots and blanks"},
      {"name-too-long", "a part of it is longer than the system takes"},
      {"path-too-long", "it is longer than the system takes for a path"},
      {"reserved-name", "Windows would send it to a device or a stream, or read a part as \"..\""},
      {"bad-character", "it holds a character that Windows refuses in names"},
  };
  if (reason == "outside-directory") {
    const bool absolute = !name.empty() && (name[0] == '/' || name[0] == '\\');
    const bool drive = !absolute && name.size() >= 2 && name[1] == ':';
    return std::string(absolute ? "it is absolute"
                       : drive  ? "it starts with a drive"
                                : "it has a \"..\" part") +
           ": it would land outside the directory";
  }
  for (const auto& [code, words] : kWords) {
    if (reason == code) return words;
  }
  return {};
}

// The facts of one entry beside its decoding.
struct shownentry {
  const decoded& e;
  bool written;
  std::size_t replaced;  // prediction::kNone when none
  std::optional<platform::sha256::digest> digest;
};

class writer {
 public:
  writer(prediction& p, style how, sink& out) : p_(p), how_(how), out_(out) {}

  outcome run() {
    try {
      path_ = readable(p_.path);
      if (p_.out_of_memory) return cut();
      start();
      if (p_.archive && p_.entries->listed()) {
        header();
        while (const std::optional<decoded> e = p_.entries->next()) entry(*e);
      }
      p_.close();
      finish();
      return p_.stopped ? outcome::stopped : outcome::whole;
    } catch (const OutOfMemoryException&) {
      return cut();
    } catch (const std::bad_alloc&) {
      return cut();
    }
  }

 private:
  void put(std::string_view s) { out_.write(s.data(), s.size()); }
  void end_line() { println(out_, ""); }

  // One line of the listing; a line that failed half-way is ended by cut().
  template <typename... Args>
  void line(format<std::type_identity_t<Args>...> fmt, const Args&... args) {
    in_line_ = true;
    println(out_, fmt, args...);
    in_line_ = false;
  }

  // The object's first members; `archive` only where the pass told.
  void start(bool archive = true) {
    if (!how_.json) return;
    std::string first = "{\"file\":" + text_or_null(p_.path) + ",\"file_hex\":\"" +
                        hex(p_.path.data(), p_.path.size()) + "\"";
    if (archive) first += std::string(",\"archive\":") + (p_.archive ? "true" : "false");
    put(first);
    started_ = true;
  }

  void header() {
    if (how_.json) return;
    in_line_ = true;
    listing::header(out_, path_);
    in_line_ = false;
  }

  std::optional<platform::sha256::digest> digest(const decoded& e) {
    if (!how_.hashes) return std::nullopt;
    if (e.index < p_.written) return p_.digests[e.index];
    if (!readable_ || !layout::inside(e.offset, e.size, p_.file->length())) return std::nullopt;
    if (!data_) data_ = std::make_unique<window>(*p_.file);
    try {
      platform::sha256 hash;
      if (e.size > 0) hash.add(data_->bytes(e.offset, e.size), e.size);
      return hash.finish();
    } catch (const OutOfMemoryException&) {
      throw;
    } catch (const Exception&) {
      // The file shrank or cannot be read further: the rest stays without.
      readable_ = false;
      return std::nullopt;
    }
  }

  bool aliases(const decoded& e) const { return e.index < p_.written && p_.may_alias[e.index]; }

  // What entry `index` met in the directory as it stands; null for nothing.
  const predictingdisk::met* met(std::size_t index) {
    while (met_at_ < p_.met.size() && p_.met[met_at_].entry < index) ++met_at_;
    return met_at_ < p_.met.size() && p_.met[met_at_].entry == index ? &p_.met[met_at_] : nullptr;
  }

  void entry(const decoded& e) {
    const bool written = e.index < p_.written;
    const std::size_t replaced = written ? p_.replaced[e.index] : prediction::kNone;
    const std::optional<platform::sha256::digest> d = digest(e);
    const predictingdisk::met* m = met(e.index);
    if (p_.stopped && p_.stopped->entry == e.index) {
      stop_name_ = std::string(e.name);
      if (m != nullptr) stop_refusal_ = m->refusal;
    }
    if (how_.json) {
      entry_json(e, written, replaced, d, m);
    } else {
      entry_line(e, written, replaced, d, m);
    }
  }

  void entry_line(const decoded& e, bool written, std::size_t replaced,
                  const std::optional<platform::sha256::digest>& d, const predictingdisk::met* m) {
    const bool refused = m != nullptr && !m->refusal.empty();
    std::string notes;
    if (!written) notes += refused ? "  (not written: " + m->refusal + ")" : "  (not written)";
    // A refusal says what is in the way itself.
    if (p_.here && !refused && m != nullptr) notes += there_note(e.name, m->there);
    if (replaced != prediction::kNone) {
      notes += "  (replaced by entry " + std::to_string(replaced) + ")";
    }
    if (aliases(e)) notes += "  (may be an earlier file's short name)";
    if (how_.hashes) notes += "  " + (d ? hex(d->data(), d->size()) : std::string("-"));
    // Padded by the stored bytes, as the tool pads, whatever reading shows:
    // the blanks the stored name lacks, and a reading at least as long.
    const std::string pad(e.name.size() < 13 ? 13 - e.name.size() : 0, ' ');
    in_line_ = true;
    listing::entry(out_, pad + readable(std::string(e.name)), e.offset, e.size, notes);
    in_line_ = false;
  }

  void entry_json(const decoded& e, bool written, std::size_t replaced,
                  const std::optional<platform::sha256::digest>& d, const predictingdisk::met* m) {
    const bool text = utf8::well_formed(e.name);
    std::string one = in_entries_ ? ",{\"index\":" : ",\"entries\":[{\"index\":";
    one += value(json(e.index));
    one += ",\"name\":" + (text ? value(json(std::string(e.name))) : std::string("null"));
    one += ",\"name_hex\":\"" + hex(e.name.data(), e.name.size()) + "\"";
    one += ",\"cp437\":" + (text ? std::string("null") : value(json(cp437(e.name))));
    one += ",\"offset\":" + value(json(e.offset));
    one += ",\"size\":" + value(json(e.size));
    one += std::string(",\"written\":") + (written ? "true" : "false");
    one += ",\"replaced_by\":" +
           (replaced != prediction::kNone ? value(json(replaced)) : std::string("null"));
    one += std::string(",\"may_alias\":") + (aliases(e) ? "true" : "false");
    if (p_.here) {
      one += ",\"existing\":" + (m != nullptr ? there_json(m->there) : std::string("null"));
      one += ",\"refused\":" +
             (m != nullptr && !m->refusal.empty() ? value(json(m->refusal)) : std::string("null"));
    }
    if (how_.hashes) {
      one += ",\"sha256\":" + (d ? "\"" + hex(d->data(), d->size()) + "\"" : std::string("null"));
    }
    one += "}";
    put(one);
    in_entries_ = true;
  }

  void finish() {
    if (how_.json) {
      std::string tail = in_entries_ ? "]" : ",\"entries\":[]";
      tail += ",\"stop\":";
      if (p_.stopped) {
        const stop& s = *p_.stopped;
        tail += "{\"entry\":" + (s.entry ? value(json(*s.entry)) : std::string("null"));
        // The system's texts are UTF-8, as every other part of the line.
        tail += ",\"text\":" + value(json(s.text)) + ",\"reason\":" + value(json(s.reason)) + "}";
      } else {
        tail += "null";
      }
      tail += std::string(",\"whole\":") + (p_.stopped ? "false" : "true") + "}";
      put(tail);
      closed_ = true;
      end_line();
      return;
    }
    if (!p_.stopped) {
      line("%s: would write all %s", path_, entries_text(p_.written));
      return;
    }
    const stop& s = *p_.stopped;
    const std::string words =
        s.reason == "in-the-way" ? stop_refusal_ : gloss(s.reason, stop_name_);
    const std::string note = words.empty() ? std::string() : " (" + words + ")";
    if (!s.caught) {
      line("%s%s", s.text, note);
    } else if (s.entry) {
      line("%s: would stop at entry %s: %s%s", path_, std::to_string(*s.entry), s.text, note);
    } else {
      line("%s: would stop: %s%s", path_, s.text, note);
    }
  }

  // Ends the output for the file with the word that memory ran out, in
  // text that needs no memory of its own.
  outcome cut() {
    if (closed_) {
      // The verdict is out whole; only its line end is missing.
      end_line();
      return p_.stopped ? outcome::stopped : outcome::whole;
    }
    p_.entries.reset();
    p_.file.reset();
    if (how_.json) {
      try {
        if (!started_) start(false);
      } catch (const std::bad_alloc&) {
        // Written below without the memory it lacked.
      }
      if (!started_) {
        put("{\"file_hex\":\"");
        // Two digits a byte, without a string to hold them.
        for (const char c : p_.path) {
          const auto b = static_cast<std::uint8_t>(c);
          const char digits[2] = {"0123456789abcdef"[b >> 4], "0123456789abcdef"[b & 0xF]};
          out_.write(digits, 2);
        }
        put("\"");
      }
      if (in_entries_) put("]");
      put(",\"error\":\"out of memory\"}");
      end_line();
    } else {
      if (in_line_) end_line();
      // The path as the listing shows it, when there was memory to make it.
      if (path_.empty()) {
        println(out_, "out of memory: the prediction of a file ends here");
      } else {
        println(out_, "%s: out of memory: the prediction ends here", path_);
      }
    }
    return outcome::cut;
  }

  prediction& p_;
  style how_;
  sink& out_;
  std::string path_;
  std::string stop_name_;
  std::string stop_refusal_;  // what in the directory refused the entry it stops at
  std::size_t met_at_ = 0;    // the first of p_.met not yet passed
  std::unique_ptr<window> data_;
  bool readable_ = true;  // the data can still be read for digests
  bool started_ = false;
  bool in_entries_ = false;
  bool in_line_ = false;  // a line of the listing is being written
  bool closed_ = false;   // the JSON object is written whole
};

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

std::string readable(const std::string& text) {
  return utf8::well_formed(text) ? text : cp437(text);
}

outcome show(prediction& p, style how, sink& out) { return writer(p, how, out).run(); }

}  // namespace tamsel::lister
