// The strict UTF-8 decoder and the conversions built on it.
#include "common/utf8.h"

#include <cassert>
#include <cstdint>

#include "common/errors.h"

namespace tamsel::utf8 {
namespace {

// Tests the top two bits for 10, so exactly 0x80 to 0xBF pass.
bool continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

std::size_t sequence_length(std::string_view text, std::size_t pos) {
  assert(pos < text.size());
  const auto lead = static_cast<unsigned char>(text[pos]);
  if (lead < 0x80) return 1;
  std::size_t length;
  // The range that the second byte may take narrows for the lead bytes that
  // could otherwise start an overlong form, a surrogate or a value above
  // U+10FFFF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // For example, ED A0 80 would decode to the surrogate U+D800; with `high` at 0x9F its second
    // byte A0 is refused.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    // Lands here for 0x80 to 0xC1 and 0xF5 to 0xFF: stray continuation bytes, leads of overlong
    // two-byte forms, and leads beyond U+10FFFF.
    throw UtfException();
  }
  // Must come before the reads below, which index up to pos + length - 1.
  if (text.size() - pos < length) throw UtfException();
  const auto second = static_cast<unsigned char>(text[pos + 1]);
  if (second < low || second > high) throw UtfException();
  // Starts at the third byte, since the second has already met its narrower range.
  for (std::size_t i = 2; i < length; ++i) {
    if (!continuation(static_cast<unsigned char>(text[pos + i]))) {
      throw UtfException();
    }
  }
  return length;
}

char32_t decode(std::string_view text, std::size_t& pos) {
  assert(pos < text.size());
  // Raises before `pos` is touched, which keeps the caller's position on failure.
  const std::size_t length = sequence_length(text, pos);
  const auto lead = static_cast<unsigned char>(text[pos]);
  static constexpr unsigned char kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  // The mask, indexed by length, strips the lead's marker bits. E2 82 AC gives 0x2, then 0x82,
  // then 0x20AC.
  char32_t value = lead & kLeadMask[length];
  for (std::size_t i = 1; i < length; ++i) {
    value = (value << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3F);
  }
  pos += length;
  return value;
}

void validate(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Runs of ASCII are the common case in names and paths.
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    pos += sequence_length(text, pos);
  }
}

std::u16string to_utf16(std::string_view text) {
  std::u16string result;
  // Enough for any input: one to three bytes become one unit, and four become two.
  result.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = decode(text, pos);
    if (c < 0x10000) {
      result.push_back(static_cast<char16_t>(c));
    } else {
      // U+1F600 leaves v = 0xF600, whose upper ten bits 0x3D give D83D and lower ten 0x200 give
      // DE00.
      const char32_t v = c - 0x10000;
      result.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
      result.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    }
  }
  return result;
}

std::string from_utf16(std::u16string_view text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // A high surrogate at the very end, or without a low one after it, stays in `c` unpaired.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      // Skips the low half, which would otherwise be encoded again as a lone surrogate.
      ++i;
    }
    if (c < 0x80) {
      result.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      result.push_back(static_cast<char>(0xC0 | (c >> 6)));
      result.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      // Lone surrogates land here too, as ED A0..BF xx.
      result.push_back(static_cast<char>(0xE0 | (c >> 12)));
      result.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      result.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      // U+1F600 comes out as F0 9F 98 80.
      result.push_back(static_cast<char>(0xF0 | (c >> 18)));
      result.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      result.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      result.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return result;
}

}  // namespace tamsel::utf8
