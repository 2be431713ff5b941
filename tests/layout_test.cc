// The layout arithmetic and its check sites, on images built in memory.
#include "cutter/layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/errors.h"
#include "testkit/archive_writer.h"

namespace tamsel {
namespace {

// Checks the arithmetic that finds an archive's name list, records and data, using byte strings
// turned into images in memory. A test builds its bytes by hand with a six-byte header or through
// testkit's archive writer, then feeds one step's result to the next: the list start goes into the
// name scan, and the scan's end and count give the record and data starts. Those starts in turn
// serve the size reads. Failing input is told apart by the site number in the ArrayBoundsError
// message, so a bounds check that moves to another site breaks these tests.
image of(const std::string& bytes) { return image::copy_of(bytes.data(), bytes.size()); }

// A header of six bytes with the given page counts, padded with `tail`.
std::string header(std::uint16_t pages, std::uint16_t last_page,
                   const std::string& tail = std::string(64, 'x')) {
  std::string bytes = "MZ....";
  testkit::put16(bytes, 2, last_page);
  testkit::put16(bytes, 4, pages);
  return bytes + tail;
}

// Runs the two header steps in order and gives the message of the first that throws, or an empty
// string when neither does. The answer of recognise is dropped, so only its exceptions count here.
std::string site_of(const std::string& bytes) {
  const image img = of(bytes);
  try {
    layout::recognise(img);
    layout::namelist_start(img);
  } catch (const ArrayBoundsError& e) {
    return e.message();
  }
  return "";
}

TEST(Layout, RecognisesOnlyTheTwoLeadingBytes) {
  EXPECT_TRUE(layout::recognise(of("MZ")));
  EXPECT_FALSE(layout::recognise(of("MX")));
  EXPECT_FALSE(layout::recognise(of("ZM")));
  // One wrong byte is enough for a plain false, while a lone M throws: the second byte is read
  // only once the first has matched.
  EXPECT_FALSE(layout::recognise(of("X")));
  EXPECT_THROW(layout::recognise(of("")), ArrayBoundsError);
  EXPECT_THROW(layout::recognise(of("M")), ArrayBoundsError);
}

TEST(Layout, ShortHeadersFailAtTheirSites) {
  EXPECT_EQ(site_of(""), "ArrayBoundsError tamsel(40)");
  EXPECT_EQ(site_of("M"), "ArrayBoundsError tamsel(40)");
  // These become strings by their terminating zero, so the filler bytes must be non-zero to give
  // lengths of 2 to 5.
  for (const char* bytes : {"MZ", "MZ\x01", "MZ\x01\x02", "MZ\x01\x02\x03"}) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(site_of(bytes), "ArrayBoundsError tamsel(47)");
  }
  // Six bytes suffice even though the start computed from them, 0x605, lies far outside the image:
  // this step reads the header and does not check where the list falls.
  EXPECT_EQ(site_of("MZ\x01\x02\x03\x04"), "");
}

TEST(Layout, NameListStartIsSixteenBitArithmetic) {
  struct row {
    std::uint16_t pages, last_page;
    std::uint64_t start;
  };
  // The start is (pages * 512 - 512 + last_page) modulo 65536, plus 4 added after the wrap. With 0
  // pages and 0x1FF the sum is 0xFE00 + 0x1FF = 0xFFFF, and the 4 takes the start to 0x10003
  // without wrapping.
  const row rows[] = {
      {1, 0x20, 0x24},        {0x81, 0, 4},          // 0x81 * 512 - 512 wraps to 0
      {0x01, 0x100, 0x104},   {0x81, 0x100, 0x104},  // the top bit of byte 4 has no effect
      {0x0101, 0x10, 0x14},                          // nor has byte 5
      {0x0001, 0x10, 0x14},   {0, 0, 0xFE00 + 4},    // a last-page count of 0 is not a full page
      {0, 0x1FF, 0xFFFF + 4}, {0x80, 0x200, 4},      // 64 KiB exactly wraps to 0
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << "pages " << r.pages << " last " << r.last_page);
    EXPECT_EQ(layout::namelist_start(of(header(r.pages, r.last_page))), r.start);
  }
}

TEST(Layout, ScanStopsAtEmptyNameOrAtTheFileSize) {
  // Names A and BC at 0x24, the empty name at 0x29.
  testkit::recipe a;
  a.entries = {{"A", "abc"}, {"BC", std::string(300, 'q')}};
  const testkit::archiveimage built(a);
  const image img = of(built.bytes());
  const layout::namelist list = layout::scan_names(img, img.size(), layout::namelist_start(img));
  ASSERT_EQ(list.count, 2u);
  EXPECT_EQ(list.start, 0x24u);
  EXPECT_EQ(list.end, 0x29u);
  layout::names names(img, list);
  const std::string_view first = names.next();
  EXPECT_EQ(first, "A");
  EXPECT_EQ(first.data(), img.view(0x24, 1).data()) << "names are views into the image";
  EXPECT_EQ(names.next(), "BC");
  // The records start one byte after the empty name, 0x29 + 1 = 0x2A, and take six bytes each, so
  // two of them put the data at 0x2A + 12 = 0x36.
  const layout::tablestarts t = layout::table_starts(list.end, list.count);
  EXPECT_EQ(t.records, 0x2Au);
  EXPECT_EQ(t.data, 0x36u);
  EXPECT_EQ(t.records, built.records_start());
  EXPECT_EQ(t.data, built.data_start());
  EXPECT_EQ(layout::read_size(img, t.records, list.count, 0), 3);
  EXPECT_EQ(layout::read_size(img, t.records, list.count, 1), 300);
  // A third record would start at 0x36, where 303 bytes of data follow, so its bytes are inside
  // the image and only the check against the count can throw.
  EXPECT_THROW(layout::read_size(img, t.records, list.count, 2), ArrayBoundsError)
      << "site 68 guards the index as well";
}

// Where the scan ends when no empty name ends it inside the name list.
TEST(Layout, ScanEndsAtTheFileEndAsWellAsAtAnEmptyName) {
  struct row {
    const char* what;
    std::string list;  // the bytes from 0x24 on
    std::vector<std::string> names;
    // For "ABCD" the image ends at 0x28, yet the end is 0x29, as if a zero byte followed the name.
    // With a real last zero byte the end equals the file size.
    std::uint64_t end;
  } rows[] = {
      {"list starts with a zero byte", std::string(1, '\0') + "junk", {}, 0x24},
      {"list starts at the file size", "", {}, 0x24},
      // A name not ended inside the image ends at its end.
      {"name ended by the file end", "ABCD", {"ABCD"}, 0x24 + 5},
      {"last zero byte is the file's last byte",
       std::string("AB\0C", 4) + '\0',
       {"AB", "C"},
       0x24 + 5},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    // Six header bytes and 0x1E of filler put the list at 0x24.
    const image img = of(header(1, 0x20, std::string(0x1E, 'x') + r.list));
    const layout::namelist list = layout::scan_names(img, img.size(), 0x24);
    // Must stop the test on a mismatch, since the loop below asks for as many names as the row
    // expects.
    ASSERT_EQ(list.count, r.names.size());
    layout::names names(img, list);
    for (const std::string& name : r.names) EXPECT_EQ(names.next(), name);
    EXPECT_EQ(list.end, r.end);
    const layout::tablestarts t = layout::table_starts(list.end, list.count);
    EXPECT_EQ(t.records, r.end + 1);
    if (list.count == 0) {
      EXPECT_EQ(t.data, r.end + 1);
    } else {
      EXPECT_THROW(layout::read_size(img, t.records, list.count, 0), ArrayBoundsError)
          << "no record lies inside the image";
    }
  }
}

TEST(Layout, SiteFiftyThreeWhenTheFileShrankAfterItsLookup) {
  const std::string bytes = header(1, 0x20, std::string(0x1E, 'x'));
  const image img = of(bytes);
  try {
    // The size passed in claims ten bytes more than the image holds. The list starts right at the
    // image's end, so the first byte the scan looks at is already missing.
    layout::scan_names(img, img.size() + 10, 0x24);
    FAIL() << "expected site 53";
  } catch (const ArrayBoundsError& e) {
    EXPECT_EQ(e.message(), "ArrayBoundsError tamsel(53)");
  }
}

TEST(Layout, RecordBytesOutsideTheSizeFieldNeverMatter) {
  for (const std::uint8_t fill : {std::uint8_t{0x00}, std::uint8_t{0x5A}, std::uint8_t{0xFF}}) {
    SCOPED_TRACE(static_cast<int>(fill));
    testkit::recipe a;
    a.entries = {{"A", "abc"}, {"B", "12345"}};
    a.record_fill = fill;
    const image img = of(testkit::build(a));
    const layout::namelist list = layout::scan_names(img, img.size(), 0x24);
    const auto t = layout::table_starts(list.end, list.count);
    EXPECT_EQ(layout::read_size(img, t.records, list.count, 0), 3);
    EXPECT_EQ(layout::read_size(img, t.records, list.count, 1), 5);
  }
}

// With no data the six-byte record ends the image. Cutting two bytes still leaves its size field,
// at bytes 2 and 3 of the record; cutting a third splits it.
TEST(Layout, RecordNeedsOnlyItsSizeFieldInsideTheImage) {
  testkit::recipe a;
  a.entries = {{"A", ""}};
  const testkit::archiveimage built(a);
  const std::uint64_t records = built.records_start();
  struct row {
    std::size_t cut;
    bool ok;
  };
  for (const row r : {row{0, true}, row{1, true}, row{2, true}, row{3, false}, row{4, false}}) {
    SCOPED_TRACE(r.cut);
    // The cut is made on a copy, so each row starts from the whole archive.
    const image img = of(testkit::archiveimage(built).cut_tail(r.cut).bytes());
    if (r.ok) {
      EXPECT_EQ(layout::read_size(img, records, 1, 0), 0);
    } else {
      EXPECT_THROW(layout::read_size(img, records, 1, 0), ArrayBoundsError);
    }
  }
}

// The walk past the listing pass's stops: every record whose size field is
// inside the image, each with its running data offset, and no further.
TEST(Layout, SizesWalkEveryRecordWhoseSizeFieldIsInsideTheImage) {
  testkit::recipe a;
  a.entries = {{"A", "abc"}, {"B", std::string(300, 'b')}, {"C", ""}, {"D", "1234567"}};
  const testkit::archiveimage built(a);
  struct step {
    std::uint64_t index;
    std::uint64_t offset;
    std::uint16_t size;
    bool operator==(const step&) const = default;
  };
  const std::uint64_t d = built.data_start();
  struct row {
    const char* what;
    std::uint64_t length;  // of the image
    std::uint64_t first;
    std::uint64_t offset;
    std::vector<step> steps;
    // The lower of the starting offset plus the sizes walked and the image's length. From the
    // third entry, 1000 + 0 + 7 = 1007 lies past the end, so the image's size is the answer.
    std::uint64_t end;  // data_end's answer
  } rows[] = {
      {"whole, from the first entry",
       built.size(),
       0,
       d,
       {{0, d, 3}, {1, d + 3, 300}, {2, d + 303, 0}, {3, d + 303, 7}},
       d + 310},
      {"whole, from the third entry",
       built.size(),
       2,
       1000,
       {{2, 1000, 0}, {3, 1000, 7}},
       built.size()},
      {"cut inside the last size field",
       built.size_field(3) + 1,
       0,
       d,
       {{0, d, 3}, {1, d + 3, 300}, {2, d + 303, 0}},
       built.size_field(3) + 1},
      {"cut after the last size field",
       built.size_field(3) + 2,
       1,
       50,
       {{1, 50, 300}, {2, 350, 0}, {3, 350, 7}},
       built.size_field(3) + 2},
      {"past the last entry", built.size(), 4, d, {}, d},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    const image img = of(testkit::archiveimage(built).cut(r.length).bytes());
    std::vector<step> got;
    // The walk starts before its first record: next() has to return true before index, offset and
    // size are read.
    for (layout::sizes s(img, built.records_start(), r.first, a.entries.size(), r.offset);
         s.next();) {
      got.push_back({s.index(), s.offset(), s.size()});
    }
    EXPECT_EQ(got, r.steps);
    EXPECT_EQ(layout::data_end(img, built.records_start(), r.first, a.entries.size(), r.offset),
              r.end)
        << "the offset plus the sizes walked, at most L";
  }
}

TEST(Layout, FirstDataStartWrapsModulo65536AndTheSumDoesNot) {
  // The records start at 65528 and four records take 24 bytes, so the data would start at 65552,
  // which wraps to 16. The records' own start is not wrapped, as 0x10000 below shows.
  EXPECT_EQ(layout::table_starts(65536 + 16 - 1 - 6 * 4, 4).data, 16u);
  EXPECT_EQ(layout::table_starts(0xFFF0, 0).data, 0xFFF1u);
  EXPECT_EQ(layout::table_starts(0xFFFF, 0).records, 0x10000u);
  EXPECT_EQ(layout::table_starts(0xFFFF, 0).data, 0u);
}

TEST(Layout, DataLiesInsideWhenItEndsByTheFileEnd) {
  // With this offset and a size of 2 a plain 64-bit sum wraps to 1 and would seem to fit in 100
  // bytes, so the check must not rest on that sum alone.
  constexpr std::uint64_t kMost = ~std::uint64_t{0};
  struct row {
    const char* what;
    std::uint64_t offset, size, length;
    bool inside;
  } rows[] = {
      {"well inside", 10, 5, 100, true},
      {"ending at the very end", 95, 5, 100, true},
      {"one byte past the end", 96, 5, 100, false},
      {"empty, starting right at the end", 100, 0, 100, true},
      {"empty, starting past the end", 101, 0, 100, false},
      {"empty, in an empty file", 0, 0, 0, true},
      {"bigger than the file", 0, 101, 100, false},
      {"a sum that would wrap", kMost, 2, 100, false},
      {"a sum that would wrap at the largest length", kMost, 2, kMost, false},
      {"ending at the largest length", kMost - 2, 2, kMost, true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(layout::inside(r.offset, r.size, r.length), r.inside);
  }
}

}  // namespace
}  // namespace tamsel
