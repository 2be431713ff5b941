// The test-side archive writer: builds archives of the tool's kind in
// memory, valid ones and, through its knobs, near misses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tamsel::testkit {

struct entry {
  std::string name;
  std::string data;
};

// What an archive is to be made of: its entries and the header fields
// and fills that a test may turn.
struct recipe {
  std::vector<entry> entries;
  // DOS header fields; the defaults put the end of the DOS image at 0x20.
  std::uint16_t pages = 1;
  std::uint16_t last_page = 0x20;
  // Ends the name list with an empty name.
  bool terminated = true;
  // Fill of the record bytes that the reader never interprets.
  std::uint8_t record_fill = 0xEE;
  // Fill of the DOS image and of the four bytes behind it.
  std::uint8_t stub_fill = 0x00;
};

// Returns the end of the DOS image that `a`'s header fields give.
std::uint32_t dos_end(const recipe& a);

// Returns the bytes of `a`: the DOS header and image, four bytes, the names,
// the records and the data. Requires: dos_end(a) >= 6.
std::string build(const recipe& a);

// The bytes of an archive with the positions of its parts, so that a test
// breaks one thing by name instead of by an offset worked out by hand.
// Positions are those the writer used, before any reduction modulo 65536,
// and stay those of the archive as built whatever the mutators do.
class archiveimage {
 public:
  explicit archiveimage(const recipe& a);

  // The name list, the record table and the first entry's data.
  std::uint64_t names_start() const { return names_start_; }
  std::uint64_t records_start() const { return records_start_; }
  std::uint64_t data_start() const { return data_start_; }
  // Entry i's record, the size field in it, and its data.
  std::uint64_t record_offset(std::size_t i) const { return records_start_ + 6 * i; }
  std::uint64_t size_field(std::size_t i) const { return record_offset(i) + 2; }
  std::uint64_t entry_offset(std::size_t i) const { return entry_offsets_.at(i); }
  std::uint64_t entry_size(std::size_t i) const { return entries_.at(i).data.size(); }
  std::size_t count() const { return entries_.size(); }
  const std::string& name(std::size_t i) const { return entries_.at(i).name; }

  // Mutators; each returns the image, so that they chain.
  archiveimage& set_byte(std::uint64_t pos, std::uint8_t value);
  archiveimage& bump_byte(std::uint64_t pos);  // adds one, modulo 256
  archiveimage& set16(std::uint64_t pos, std::uint16_t value);
  archiveimage& cut(std::uint64_t new_length);  // keeps the first new_length bytes
  archiveimage& cut_tail(std::uint64_t n);      // drops the last n bytes

  const std::string& bytes() const { return bytes_; }
  std::uint64_t size() const { return bytes_.size(); }

 private:
  std::vector<entry> entries_;
  std::string bytes_;
  std::uint64_t names_start_;
  std::uint64_t records_start_;
  std::uint64_t data_start_;
  std::vector<std::uint64_t> entry_offsets_;
};

// The archive shipped in examples/ as the sample.
recipe sample();

// Every archive in examples/, by file name: the sample; evil.exe, whose
// second entry is named to land outside the directory; old.exe, whose
// second entry is named in code page 437 (0x9A, U with diaeresis), which
// is not UTF-8. The README's and the manual pages' examples run on them.
struct example {
  std::string file;
  recipe archive;
};
std::vector<example> examples();

// Little-endian helpers for hand-made images.
void put16(std::string& bytes, std::size_t at, std::uint16_t value);
void put32(std::string& bytes, std::size_t at, std::uint32_t value);

// A file that starts as a DOS program whose header points, at 0x3C, to
// `at`: a DOS header of 0x40 bytes whose image ends at 0x40 (so that the
// tool looks for names at 0x44), then `rest`. Made by hand, for the newer
// program headers that a listing tells apart from an archive.
std::string dos_program(std::uint32_t at, const std::string& rest);

// The first 512 bytes of a 32-bit Windows program, made by hand: the DOS
// header of dos_program() pointing to "PE\0\0" at 0x40 and the file header
// of an i386 program with three sections, whose bytes the tool takes for a
// name of control characters, "L\x01\x03", and then one that is not UTF-8.
std::string windows_program();

}  // namespace tamsel::testkit
