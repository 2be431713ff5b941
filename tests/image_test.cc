// The byte image: the head is read in as the decoding reaches further,
// every index is checked against the file's length, and a file that shrank
// fails only when a byte it lost is needed.
#include "common/image.h"

#include <gtest/gtest.h>

#include <string>

#include "common/errors.h"
#include "testkit/fakes.h"

namespace tamsel {
namespace {

std::string pattern(std::size_t n) {
  std::string bytes(n, '\0');
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>('a' + i % 26);
  return bytes;
}

TEST(Image, ReadsInOnlyWhatIsReachedAndChecksAgainstTheLength) {
  const std::string bytes = pattern(300000);
  testkit::memoryarchive file(bytes);
  image img(file);
  EXPECT_EQ(img.size(), bytes.size());
  EXPECT_EQ(img.held(), 0u);
  EXPECT_EQ(img.at(0, 40), 'a');
  EXPECT_LT(img.held(), bytes.size()) << "one byte does not read the whole file";
  EXPECT_EQ(img.at(299999, 53), static_cast<std::uint8_t>(bytes[299999]));
  EXPECT_EQ(img.view(299990, 10), bytes.substr(299990, 10));
  EXPECT_LE(file.reads, 4) << "the head grows by doubling, not byte by byte";
  try {
    img.at(300000, 53);
    ADD_FAILURE() << "an index at L passed";
  } catch (const ArrayBoundsError& e) {
    EXPECT_EQ(e.message(), "ArrayBoundsError tamsel(53)");
  }
}

TEST(Image, FindsTheNextZeroAcrossReadsOrStopsAtTheEnd) {
  struct row {
    const char* what;
    std::size_t zero_at;  // npos for none
    std::uint64_t from, expected;
  };
  const std::size_t n = 200000;
  const row rows[] = {
      {"zero in the first read", 10, 0, 10},
      {"zero far beyond the first read", 150000, 5, 150000},
      {"zero at the start position", 7, 7, 7},
      {"no zero: the end of the file", std::string::npos, 100, n},
      {"zero in the last byte", n - 1, 0, n - 1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    std::string bytes = pattern(n);
    if (r.zero_at != std::string::npos) bytes[r.zero_at] = '\0';
    testkit::memoryarchive file(bytes);
    image img(file);
    EXPECT_EQ(img.find_zero(r.from), r.expected);
  }
}

TEST(Image, FileThatShrankFailsWhenALostByteIsNeeded) {
  const std::string bytes = pattern(1000);
  testkit::memoryarchive file(bytes);
  file.claim_length(5000);  // the length taken before the file lost its tail
  image img(file);
  EXPECT_EQ(img.at(999, 53), static_cast<std::uint8_t>(bytes[999])) << "read ahead is no failure";
  try {
    img.at(1000, 53);
    ADD_FAILURE() << "a byte past the real end was read";
  } catch (const FileException& e) {
    EXPECT_EQ(e.message(), "GAME.EXE: unexpected end of file");
  }
  // The room taken for the failed read holds nothing: the lost byte is
  // asked of the file again, never made up.
  EXPECT_EQ(img.held(), 1000u);
  EXPECT_THROW(img.at(1000, 53), FileException);
  EXPECT_THROW(img.find_zero(1000), FileException);
}

// A view points into the bytes held: reading more in would move them, so
// a build with assertions stops there.
TEST(ImageDeathTest, GrowingAfterAViewWasTakenIsCaught) {
  const std::string bytes = pattern(300000);
  testkit::memoryarchive file(bytes);
  image img(file);
  img.hold(100);
  EXPECT_EQ(img.view(0, 3), "abc");
  EXPECT_EQ(img.at(50, 53), 'y') << "a byte held already is no growth";
  EXPECT_DEBUG_DEATH(img.at(299999, 53), "");
}

}  // namespace
}  // namespace tamsel
