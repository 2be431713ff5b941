// The rules of Windows' texts that need no system call.
#include "platform/texts_win32.h"

#include "common/utf8.h"

namespace tamsel::platform {

std::wstring wide(std::string_view text) {
  const std::u16string converted = utf8::to_utf16(text);
  return {converted.begin(), converted.end()};
}

std::u16string filled_text(std::u16string_view raw, std::u16string_view path) {
  std::u16string text;
  for (std::size_t i = 0; i < raw.size();) {
    // At most two digits are taken, so %123 is insert 12 followed by the text 3.
    std::size_t end = i + 1;
    while (end < raw.size() && end < i + 3 && raw[end] >= u'0' && raw[end] <= u'9') ++end;
    if (raw[i] != u'%' || end == i + 1 || raw[i + 1] == u'0') {
      text.push_back(raw[i++]);
      continue;
    }
    // %10 also begins with %1, so the length has to be checked as well.
    const bool first = end == i + 2 && raw[i + 1] == u'1';
    if (end < raw.size() && raw[end] == u'!') {
      const std::size_t close = raw.find(u'!', end + 1);
      if (close != std::u16string_view::npos) end = close + 1;
    }
    if (first && !path.empty()) {
      text += path;
    } else if (!text.empty() && text.back() == u' ') {
      // In "File %2 missing" this takes the blank after File, and the one before missing stays.
      text.pop_back();
    } else if (end < raw.size() && raw[end] == u' ') {
      ++end;
    }
    i = end;
  }
  while (!text.empty() && (text.back() == u'\r' || text.back() == u'\n')) text.pop_back();
  return text;
}

std::size_t incomplete_tail(std::string_view text) {
  // For the bytes 61 E2 82 the loop passes 82, finds E2 two from the end, needs three bytes there
  // and returns 2.
  for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    const auto b = static_cast<unsigned char>(text[text.size() - back]);
    if ((b & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    if (b < 0xC0) return 0;
    const std::size_t needed = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
    return needed > back ? back : 0;
  }
  // The text is empty or its last bytes are all continuation bytes; three of them would already
  // complete the longest character.
  return 0;
}

}  // namespace tamsel::platform
