// The expected listing lines, written out by hand for the tests.
#include "testkit/listing.h"

#include <cstdio>

namespace tamsel::testkit {
namespace {

// `text` with each newline as CR LF.
std::string crlf(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace

std::string listing_header(std::string_view path) {
  return "\r\n[" + crlf(path) +
         "]\r\nfile name     : offset  : size\r\n"
         "-------------------------------\r\n";
}

std::string line(std::string_view name, std::uint64_t offset, std::uint64_t size) {
  // The test keeps the unsigned subtraction from wrapping: README.TXT gets three blanks, a name of
  // 13 bytes or more none.
  const std::string padding(name.size() < 13 ? 13 - name.size() : 0, ' ');
  // The longest result has 46 characters, 16 hexadecimal and 20 decimal digits among them.
  char numbers[64];
  std::snprintf(numbers, sizeof numbers, " : 0x%05llx : %5llu\r\n",
                static_cast<unsigned long long>(offset), static_cast<unsigned long long>(size));
  return padding + crlf(name) + numbers;
}

std::string crlf_undone(std::string_view printed) {
  std::string text;
  text.reserve(printed.size());
  for (std::size_t i = 0; i < printed.size(); ++i) {
    // Only a CR right before an LF is dropped, so CR CR LF, printed for a CR LF inside a name,
    // comes back as CR LF.
    if (printed[i] == '\r' && i + 1 < printed.size() && printed[i + 1] == '\n') continue;
    text += printed[i];
  }
  return text;
}

std::string unhex(const std::string& hex) {
  std::string raw;
  // 0D0A gives CR and LF; a last digit without a partner is left out.
  for (std::size_t k = 0; k + 1 < hex.size(); k += 2) {
    raw += static_cast<char>(std::stoi(hex.substr(k, 2), nullptr, 16));
  }
  return raw;
}

std::string lines(const archiveimage& img, std::size_t count) {
  std::string text;
  // Names, offsets and sizes are those of the archive as built, so mutating the image does not
  // alter the lines.
  for (std::size_t i = 0; i < img.count() && i < count; ++i) {
    text += line(img.name(i), img.entry_offset(i), img.entry_size(i));
  }
  return text;
}

}  // namespace tamsel::testkit
