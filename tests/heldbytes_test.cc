// A pipe's bytes held in memory: taken in reads of any size, copied back
// out from any offset, across the pieces they are held in, and cut short
// only at their end.
#include "platform/heldbytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>

namespace tamsel::platform {
namespace {

std::string pattern(std::size_t n) {
  std::string bytes(n, '\0');
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  return bytes;
}

// Hands out `bytes` in reads of at most `step` bytes, as a pipe does.
heldbytes take(const std::string& bytes, std::size_t step) {
  heldbytes held;
  std::size_t at = 0;
  held.take_all([&](std::uint8_t* data, std::size_t room) {
    std::size_t n = bytes.size() - at;
    if (n > room) n = room;
    if (n > step) n = step;
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), n, data);
    at += n;
    return n;
  });
  return held;
}

TEST(HeldBytes, CopiesFromAnyOffsetAcrossPieces) {
  constexpr std::size_t k = heldbytes::kPiece;
  const std::string bytes = pattern(2 * k + 12345);
  // An odd step, so that reads end inside pieces and at their ends.
  const heldbytes held = take(bytes, 65521);
  ASSERT_EQ(held.size(), bytes.size());
  struct row {
    const char* what;
    std::uint64_t offset;
    std::size_t n, expected;
  } rows[] = {
      {"from the start", 0, 100, 100},
      {"up to the end of the first piece", k - 10, 10, 10},
      {"across the first piece's end", k - 10, 30, 30},
      {"across two pieces' ends", 5, 2 * k, 2 * k},
      {"from a piece's start", 2 * k, 12345, 12345},
      {"past the end: cut short", bytes.size() - 7, 100, 7},
      {"at the end: nothing", bytes.size(), 10, 0},
      {"beyond the end: nothing", bytes.size() + 5, 10, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    std::string out(r.n, '\0');
    const std::size_t got = held.copy(r.offset, reinterpret_cast<std::uint8_t*>(out.data()), r.n);
    EXPECT_EQ(got, r.expected);
    if (got == r.expected && got > 0) {
      EXPECT_TRUE(out.compare(0, got, bytes, static_cast<std::size_t>(r.offset), got) == 0);
    }
  }
}

TEST(HeldBytes, EmptyPipeAndExactPiecesHoldTheirCount) {
  constexpr std::size_t k = heldbytes::kPiece;
  for (const std::size_t n : {std::size_t{0}, k, 2 * k}) {
    SCOPED_TRACE(n);
    const std::string bytes = pattern(n);
    const heldbytes held = take(bytes, k);
    EXPECT_EQ(held.size(), n);
    std::string out(n, '\0');
    EXPECT_EQ(held.copy(0, reinterpret_cast<std::uint8_t*>(out.data()), n + 1), n);
    EXPECT_TRUE(out == bytes);
  }
}

}  // namespace
}  // namespace tamsel::platform
