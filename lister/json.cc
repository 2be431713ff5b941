// The JSON line of a prediction.
#include "lister/json.h"

#include <cstdint>
#include <new>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "common/reasons.h"
#include "common/utf8.h"
#include "common/writer.h"
#include "lister/cp437.h"
#include "lister/report.h"
#include "lister/standing.h"

namespace tamsel::lister {
namespace {

using json = nlohmann::json;
using kind = platform::sight::kind;

// One value in JSON, by the library's own serializer. Nothing but
// well-formed text goes in; a stray byte would be replaced rather than end
// the listing.
std::string value(const json& v) { return v.dump(-1, ' ', false, json::error_handler_t::replace); }

std::string text_or_null(std::string_view text) {
  return utf8::well_formed(text) ? value(json(std::string(text))) : std::string("null");
}

std::string kind_value(kind k) { return value(json(std::string(kind_code(k)))); }

// Text and its raw bytes as two members, "KEY" and "KEY_hex".
std::string text_and_hex(const char* key, const std::string& text) {
  return "\"" + std::string(key) + "\":" + text_or_null(text) + ",\"" + key + "_hex\":\"" +
         hex(text.data(), text.size()) + "\"";
}

// What stood at an entry's name: null where nothing stood. Written member
// by member, as the rest of the line.
std::string there_json(const std::optional<existing>& there) {
  if (!there) return "null";
  const existing& x = *there;
  std::string j = "{\"kind\":" + kind_value(x.kind);
  if (x.kind == kind::file) j += ",\"size\":" + value(json(x.size));
  if (x.kind == kind::link) {
    j += "," + text_and_hex("target", x.target);
    if (x.reaches) {
      j += ",\"reaches\":{\"kind\":" + kind_value(x.reaches->what);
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

}  // namespace

void jsonrenderer::start(const prediction& p) {
  p_ = &p;
  started_ = in_entries_ = closed_ = false;
  put("{\"file\":" + text_or_null(p.path) + ",\"file_hex\":\"" + hex(p.path.data(), p.path.size()) +
      "\"");
  started_ = true;
  put(std::string(",\"archive\":") + (p.archive ? "true" : "false"));
}

void jsonrenderer::entry(const predicted& p) {
  const decoded& e = p.entry;
  const bool text = utf8::well_formed(e.name);
  std::string one = in_entries_ ? ",{\"index\":" : ",\"entries\":[{\"index\":";
  one += value(json(e.index));
  one += ",\"name\":" + (text ? value(json(std::string(e.name))) : std::string("null"));
  one += ",\"name_hex\":\"" + hex(e.name.data(), e.name.size()) + "\"";
  one += ",\"cp437\":" + (text ? std::string("null") : value(json(cp437(e.name))));
  one += ",\"offset\":" + value(json(e.offset));
  one += ",\"size\":" + value(json(e.size));
  one += std::string(",\"written\":") + (p.written ? "true" : "false");
  one += ",\"replaced_by\":" +
         (p.replaced != prediction::kNone ? value(json(p.replaced)) : std::string("null"));
  one += std::string(",\"may_alias\":") + (p.may_alias ? "true" : "false");
  if (p_->asked.as_it_stands) {
    const predictingdisk::finding* found = p.found;
    one += ",\"existing\":" + (found != nullptr ? there_json(found->there) : std::string("null"));
    one +=
        ",\"refused\":" + (found != nullptr && !found->refusal.empty() ? value(json(found->refusal))
                                                                       : std::string("null"));
  }
  if (digests_) {
    one += ",\"sha256\":" +
           (p.digest ? "\"" + hex(p.digest->data(), p.digest->size()) + "\"" : std::string("null"));
  }
  one += "}";
  put(one);
  in_entries_ = true;
}

void jsonrenderer::finish() {
  std::string tail = in_entries_ ? "]" : ",\"entries\":[]";
  const std::string_view program = p_->looks_like_program();
  tail += ",\"ordinary_program\":" +
          (program.empty() ? std::string("null") : value(json(std::string(program))));
  tail += ",\"stop\":";
  if (p_->stopped) {
    const stop& s = *p_->stopped;
    tail += "{\"entry\":" + (s.entry ? value(json(*s.entry)) : std::string("null"));
    // The system's texts are UTF-8, as every other part of the line.
    tail += ",\"text\":" + value(json(s.text)) +
            ",\"reason\":" + value(json(std::string(code(s.why)))) + "}";
  } else {
    tail += "null";
  }
  tail += std::string(",\"whole\":") + (p_->stopped ? "false" : "true") + "}";
  stopped_ = p_->stopped.has_value();
  put(tail);
  closed_ = true;
  println(out_, "");
}

ending jsonrenderer::ran_out(const std::string& path) {
  p_ = nullptr;
  if (closed_) {
    // The verdict is out whole; only its line end is missing.
    println(out_, "");
    return stopped_ ? ending::stopped : ending::whole;
  }
  if (!started_) {
    try {
      put("{\"file\":" + text_or_null(path) + ",\"file_hex\":\"" + hex(path.data(), path.size()) +
          "\"");
      started_ = true;
    } catch (const std::bad_alloc&) {
      // Written below without the memory it lacked.
    }
  }
  if (!started_) {
    put("{\"file_hex\":\"");
    // Two digits a byte, without a string to hold them.
    for (const char c : path) {
      const auto b = static_cast<std::uint8_t>(c);
      const char digits[2] = {"0123456789abcdef"[b >> 4], "0123456789abcdef"[b & 0xF]};
      out_.write(digits, 2);
    }
    put("\"");
  }
  if (in_entries_) put("]");
  put(",\"error\":\"out of memory\"}");
  println(out_, "");
  return ending::out_of_memory;
}

}  // namespace tamsel::lister
