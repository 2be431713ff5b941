// The test-side archive writer.
#include "testkit/archive_writer.h"

#include <stdexcept>

namespace tamsel::testkit {

std::uint32_t dos_end(const recipe& a) {
  // The sum is reduced to 16 bits: 2 pages with 0x10 in the last give 0x210, while 0 pages with
  // 0x20 give 0xFE20.
  return (static_cast<std::uint32_t>(a.pages) * 512 + a.last_page - 512) & 0xFFFF;
}

void put16(std::string& bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>(value >> 8);
}

void put32(std::string& bytes, std::size_t at, std::uint32_t value) {
  put16(bytes, at, static_cast<std::uint16_t>(value & 0xFFFF));
  put16(bytes, at + 2, static_cast<std::uint16_t>(value >> 16));
}

std::string dos_program(std::uint32_t at, const std::string& rest) {
  std::string bytes(0x40, '\0');
  bytes[0] = 'M';
  bytes[1] = 'Z';
  put16(bytes, 2, 0x40);  // bytes in the last page
  put16(bytes, 4, 1);     // pages
  put32(bytes, 0x3C, at);
  return bytes + rest;
}

std::string windows_program() {
  // The length is given because a plain literal would stop at its first zero byte.
  std::string pe("PE\0\0", 4);
  std::string header(20, '\0');
  put16(header, 0, 0x014C);      // the machine: i386
  put16(header, 2, 3);           // sections
  put32(header, 4, 0x613B5AE0);  // the time it was linked
  put16(header, 16, 0xE0);       // the size of the optional header
  put16(header, 18, 0x0102);     // an executable for a 32-bit machine
  // Its length has to match the size written at offset 16 of the file header.
  std::string optional(0xE0, '\0');
  put16(optional, 0, 0x010B);  // the optional header's magic: PE32
  std::string bytes = dos_program(0x40, pe + header + optional);
  bytes.resize(512, '\0');
  return bytes;
}

std::string build(const recipe& a) {
  const std::uint32_t end = dos_end(a);
  if (end < 6) throw std::invalid_argument("DOS image ends inside its header");
  std::string bytes(end + 4, static_cast<char>(a.stub_fill));
  bytes[0] = 'M';
  bytes[1] = 'Z';
  put16(bytes, 2, a.last_page);
  put16(bytes, 4, a.pages);
  for (const entry& e : a.entries) {
    // A zero byte would split the name in two, and an empty name would end the list early.
    if (e.name.find('\0') != std::string::npos || e.name.empty()) {
      throw std::invalid_argument("entry names are non-empty and hold no zero byte");
    }
    // The record's size field has 16 bits.
    if (e.data.size() > 0xFFFF) throw std::invalid_argument("entry over 65535 bytes");
    bytes += e.name;
    bytes.push_back('\0');
  }
  if (a.terminated) bytes.push_back('\0');
  for (const entry& e : a.entries) {
    const std::size_t at = bytes.size();
    // Only the size, at byte 2 of the six, is set below; the other four bytes keep the fill.
    bytes.append(6, static_cast<char>(a.record_fill));
    put16(bytes, at + 2, static_cast<std::uint16_t>(e.data.size()));
  }
  for (const entry& e : a.entries) bytes += e.data;
  return bytes;
}

// build() runs before any position is worked out, so a recipe that it rejects throws here too. The
// walk below repeats its layout and must change along with it.
archiveimage::archiveimage(const recipe& a)
    : entries_(a.entries), bytes_(build(a)), names_start_(dos_end(a) + 4) {
  // For sample() the names start at 0x24 and take 44 bytes, the empty name one more, so the
  // records start at 0x51 and, after 4 records of 6 bytes, the data at 0x69.
  std::uint64_t p = names_start_;
  for (const entry& e : a.entries) p += e.name.size() + 1;
  if (a.terminated) p += 1;
  records_start_ = p;
  data_start_ = p + 6 * a.entries.size();
  std::uint64_t offset = data_start_;
  for (const entry& e : a.entries) {
    entry_offsets_.push_back(offset);
    offset += e.data.size();
  }
}

archiveimage& archiveimage::set_byte(std::uint64_t pos, std::uint8_t value) {
  bytes_.at(static_cast<std::size_t>(pos)) = static_cast<char>(value);
  return *this;
}

archiveimage& archiveimage::bump_byte(std::uint64_t pos) {
  char& c = bytes_.at(static_cast<std::size_t>(pos));
  // Going through an unsigned byte makes 0xFF turn into 0x00.
  c = static_cast<char>(static_cast<std::uint8_t>(c) + 1);
  return *this;
}

archiveimage& archiveimage::set16(std::uint64_t pos, std::uint16_t value) {
  // put16() does not check its index, so the range is checked here.
  if (pos + 2 > bytes_.size()) throw std::out_of_range("set16 past the image's end");
  put16(bytes_, static_cast<std::size_t>(pos), value);
  return *this;
}

archiveimage& archiveimage::cut(std::uint64_t new_length) {
  // resize() would otherwise lengthen the image with zero bytes.
  if (new_length > bytes_.size()) throw std::out_of_range("cut past the image's end");
  bytes_.resize(static_cast<std::size_t>(new_length));
  return *this;
}

archiveimage& archiveimage::cut_tail(std::uint64_t n) {
  if (n > bytes_.size()) throw std::out_of_range("cut_tail of more than the image");
  return cut(bytes_.size() - n);
}

recipe sample() {
  recipe a;
  a.entries = {
      {"README.TXT", "This file came out of the tamsel sample archive.\r\n"},
      {"GREETING.TXT", "Hello, world!\r\n"},
      {"EMPTY.DAT", ""},
      {"TABLE.BIN", std::string()},
  };
  // Index 3 is TABLE.BIN, which gets every byte value once, zero, LF and CR included.
  for (int i = 0; i < 256; ++i) a.entries[3].data.push_back(static_cast<char>(i));
  return a;
}

std::vector<example> examples() {
  recipe evil;
  evil.entries = {{"GOOD.TXT", "hi\n"}, {"../EVIL.TXT", "hi\n"}};
  recipe old;
  // The second name's literal is split because B and E are hexadecimal digits and would be read as
  // part of the \x9A escape.
  old.entries = {{"README.TXT", "An old archive.\r\n"},
                 {"\x9A"
                  "BER.TXT",
                  "Danke\r\n"},
                 {"MENU.DAT", std::string(300, 'm')}};
  return {{"sample.exe", sample()}, {"evil.exe", evil}, {"old.exe", old}};
}

}  // namespace tamsel::testkit
