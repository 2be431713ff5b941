// The newer program header behind a DOS header.
#include "lister/program.h"

#include <cstddef>
#include <cstdint>

#include "common/errors.h"

namespace tamsel::lister {
namespace {

// Where the DOS header keeps the offset of a newer header.
constexpr std::uint64_t kPointer = 0x3C;

// Reads up to `n` bytes at `offset` into `data`, no more than the file's
// length holds, and returns how many it got.
std::size_t read_inside(source& from, std::uint64_t offset, std::uint8_t* data, std::size_t n) {
  const std::uint64_t length = from.length();
  if (offset >= length) return 0;
  return from.read(offset, data,
                   length - offset < n ? static_cast<std::size_t>(length - offset) : n);
}

}  // namespace

newheader newer_header(source& from) {
  try {
    std::uint8_t b[4];
    if (read_inside(from, 0, b, 2) != 2 || b[0] != 'M' || b[1] != 'Z') return newheader::none;
    if (read_inside(from, kPointer, b, 4) != 4) return newheader::none;
    const std::uint64_t at = b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint64_t>(b[3]) << 24;
    const std::size_t got = read_inside(from, at, b, 4);
    if (got == 4 && b[0] == 'P' && b[1] == 'E' && b[2] == 0 && b[3] == 0) return newheader::pe;
    if (got >= 2 && b[0] == 'N' && b[1] == 'E') return newheader::ne;
    if (got >= 2 && b[0] == 'L' && b[1] == 'E') return newheader::le;
  } catch (const Exception&) {
    // Unreadable there: nothing is told of it.
  }
  return newheader::none;
}

bool text_name(std::string_view name) {
  for (const char c : name) {
    const auto b = static_cast<std::uint8_t>(c);
    if (b < 0x20 || b == 0x7F) return false;
  }
  return true;
}

std::string_view header_code(newheader h) {
  switch (h) {
    case newheader::pe:
      return "PE";
    case newheader::ne:
      return "NE";
    case newheader::le:
      return "LE";
    case newheader::none:
      break;
  }
  return "";
}

}  // namespace tamsel::lister
