// One file's prediction shown, from the pass to the verdict: the one place
// where memory running out ends the output for a file.
#include "lister/report.h"

#include <cstdint>
#include <new>
#include <optional>

#include "common/utf8.h"
#include "lister/cp437.h"
#include "lister/cursor.h"
#include "lister/json.h"
#include "lister/predict.h"
#include "lister/text.h"

namespace tamsel::lister {
namespace {

ending show_by(const std::string& path, platform::disk& disk, request asked, renderer& shown) {
  try {
    prediction p = predict(path, disk, asked);
    shown.start(p);
    cursor entries(p);
    if (entries.listed()) {
      shown.header();
      while (const std::optional<predicted> e = entries.next()) shown.entry(*e);
    }
    p.close();
    shown.finish();
    return p.stopped ? ending::stopped : ending::whole;
  } catch (const std::bad_alloc&) {
    // The prediction, and the memory it held, is gone by now.
    return shown.ran_out(path);
  }
}

}  // namespace

ending show(const std::string& path, platform::disk& disk, request asked, form how, sink& out) {
  if (how == form::json) {
    jsonrenderer shown(out, asked.digests);
    return show_by(path, disk, asked, shown);
  }
  textrenderer shown(out, asked.digests);
  return show_by(path, disk, asked, shown);
}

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

}  // namespace tamsel::lister
