// The test-side archive writer.
#include "testkit/archive_writer.h"

#include <stdexcept>

namespace tamsel::testkit {

std::uint32_t dos_end(const archive& a) {
  return (static_cast<std::uint32_t>(a.pages) * 512 + a.last_page - 512) & 0xFFFF;
}

void put16(std::string& bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>(value >> 8);
}

std::uint64_t data_start(const archive& a) {
  std::uint64_t p = dos_end(a) + 4;
  for (const entry& e : a.entries) p += e.name.size() + 1;
  if (a.terminated) p += 1;
  return p + 6 * a.entries.size();
}

std::string build(const archive& a) {
  const std::uint32_t end = dos_end(a);
  if (end < 6) throw std::invalid_argument("DOS image ends inside its header");
  std::string bytes(end + 4, static_cast<char>(a.stub_fill));
  bytes[0] = 'M';
  bytes[1] = 'Z';
  put16(bytes, 2, a.last_page);
  put16(bytes, 4, a.pages);
  for (const entry& e : a.entries) {
    if (e.name.find('\0') != std::string::npos || e.name.empty()) {
      throw std::invalid_argument("entry names are non-empty and hold no zero byte");
    }
    if (e.data.size() > 0xFFFF) throw std::invalid_argument("entry over 65535 bytes");
    bytes += e.name;
    bytes.push_back('\0');
  }
  if (a.terminated) bytes.push_back('\0');
  for (const entry& e : a.entries) {
    const std::size_t at = bytes.size();
    bytes.append(6, static_cast<char>(a.record_fill));
    put16(bytes, at + 2, static_cast<std::uint16_t>(e.data.size()));
  }
  for (const entry& e : a.entries) bytes += e.data;
  return bytes;
}

archive sample() {
  archive a;
  a.entries = {
      {"README.TXT", "This file came out of the tamsel sample archive.\r\n"},
      {"GREETING.TXT", "Hello, world!\r\n"},
      {"EMPTY.DAT", ""},
      {"TABLE.BIN", std::string()},
  };
  for (int i = 0; i < 256; ++i) a.entries[3].data.push_back(static_cast<char>(i));
  return a;
}

}  // namespace tamsel::testkit
