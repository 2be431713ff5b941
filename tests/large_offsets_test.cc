// Archives of several GiB whose last entries lie past 2 GiB and past 4 GiB,
// where a 32-bit file offset or size would fail or wrap: the tool must list
// and unpack them exactly, also when built for a 32-bit system. The archives
// are sparse: every entry but the last two is a hole of 65535 zero bytes,
// all named alike, so that each one replaces the one before and the working
// directory never holds more than one of them. A file system in memory
// takes them where there is one: replacing a file 100 000 times costs
// a disk-backed one ten times as long.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "testkit/archive_writer.h"
#include "testkit/listing.h"
#include "testkit/tempdir.h"
#include "testkit/tool.h"

namespace tamsel {
namespace {

namespace fs = std::filesystem;
using testkit::line;
using testkit::listing_header;
using testkit::under_test;

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
constexpr std::uint16_t kHole = 0xFFFF;

// Bytes that differ from their neighbours, so that a misplaced read shows.
std::string pattern(std::size_t n, unsigned seed) {
  std::string bytes(n, '\0');
  std::uint32_t state = seed;
  for (char& c : bytes) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

void write_at(const fs::path& file, std::uint64_t offset, const std::string& bytes) {
  std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(static_cast<std::streamoff>(offset));
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(f.flush()) << "cannot write " << bytes.size() << " bytes at " << offset;
}

std::size_t first_difference(const std::string& a, const std::string& b) {
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return i;
}

// Compares a file with the bytes it should hold; a failure shows sizes and
// the first difference, not kilobytes of bytes (and reads no file of GiB).
void expect_holds(const fs::path& file, const std::string& bytes) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(file, ec);
  if (ec) {
    ADD_FAILURE() << file.filename() << ": " << ec.message();
  } else if (size != bytes.size()) {
    ADD_FAILURE() << file.filename() << " holds " << size << " bytes, " << bytes.size()
                  << " expected";
  } else {
    const std::string got = testkit::read_file(file);
    EXPECT_TRUE(got == bytes) << file.filename() << " differs first at byte "
                              << first_difference(got, bytes);
  }
}

TEST(LargeOffsets, EntriesPastTwoAndFourGiBAreUnpackedExactly) {
  struct row {
    const char* what;
    std::uint64_t boundary;  // the offset that the first data entry crosses
    std::uint64_t length;    // the archive's length, with a sparse tail
  } rows[] = {
      {"past 2 GiB", 2 * kGiB, 5 * kGiB / 2},
      {"past 4 GiB", 4 * kGiB, 9 * kGiB / 2},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    testkit::tempdir dir(testkit::in_memory("tamsel-large-"));
    const fs::path file = dir / "BIG.EXE";

    // The head: the holes, the last of them cut so that the next entry
    // starts 1000 bytes before the boundary; then that entry, across the
    // boundary, and one wholly behind it.
    const std::string across = pattern(kHole, 1);
    const std::string behind = pattern(4000, 2);
    const std::uint64_t names_start = testkit::archiveimage{testkit::recipe{}}.names_start();
    // The data start behind the records, of which the archive keeps the
    // low 16 bits: with a head this long the first holes overlap it, which
    // matters to none but them.
    const auto data_start = [&](std::uint64_t count) {
      return (names_start + count * (sizeof "HOLE.BIN" + 6) + sizeof "ACROSS.BIN" + 6 +
              sizeof "BEHIND.BIN" + 6 + 1) &
             0xFFFF;
    };
    const std::uint64_t across_at = r.boundary - 1000;
    std::size_t holes = 1;
    while (data_start(holes) + holes * kHole < across_at) ++holes;
    const std::uint64_t last_hole = across_at - data_start(holes) - (holes - 1) * kHole;
    ASSERT_LE(last_hole, kHole);
    testkit::recipe a;
    for (std::size_t i = 0; i < holes; ++i) a.entries.push_back({"HOLE.BIN", ""});
    a.entries.push_back({"ACROSS.BIN", ""});
    a.entries.push_back({"BEHIND.BIN", ""});
    testkit::archiveimage head(a);
    ASSERT_EQ(head.data_start() & 0xFFFF, data_start(holes));
    for (std::size_t i = 0; i + 1 < holes; ++i) head.set16(head.size_field(i), kHole);
    head.set16(head.size_field(holes - 1), static_cast<std::uint16_t>(last_hole));
    head.set16(head.size_field(holes), kHole);
    head.set16(head.size_field(holes + 1), static_cast<std::uint16_t>(behind.size()));
    const std::uint64_t behind_at = across_at + across.size();
    ASSERT_LT(behind_at + behind.size(), r.length);

    testkit::write_file(file, head.bytes());
    std::error_code ec;
    fs::resize_file(file, r.length, ec);  // sparse: the holes take no disk
    if (ec) GTEST_SKIP() << "this file system holds no sparse file of this size: " << ec.message();
    write_at(file, across_at, across);
    write_at(file, behind_at, behind);
    // An entry file of 3 GiB there already is replaced, not refused.
    testkit::write_file(dir / "BEHIND.BIN", "old");
    fs::resize_file(dir / "BEHIND.BIN", 3 * kGiB);

    const auto res = under_test().with_own_session("large").run(dir.path(), {"BIG.EXE"});
    std::string expected = listing_header("BIG.EXE");
    for (std::uint64_t i = 0; i < holes; ++i) {
      expected += line("HOLE.BIN", data_start(holes) + i * kHole,
                       i + 1 < holes ? kHole : static_cast<unsigned>(last_hole));
    }
    expected += line("ACROSS.BIN", across_at, kHole);
    expected += line("BEHIND.BIN", behind_at, static_cast<unsigned>(behind.size()));
    // The listing runs to several MiB: only its first difference is shown.
    const std::size_t differ = first_difference(res.out, expected);
    EXPECT_TRUE(res.out == expected)
        << "the listings differ first at byte " << differ << ": got '" << res.out.substr(differ, 80)
        << "', expected '" << expected.substr(differ, 80) << "'";
    EXPECT_EQ(res.err, "");
    EXPECT_EQ(res.status, 0);
    // The last hole, shorter than the one it replaced.
    expect_holds(dir / "HOLE.BIN", std::string(static_cast<std::size_t>(last_hole), '\0'));
    expect_holds(dir / "ACROSS.BIN", across);
    expect_holds(dir / "BEHIND.BIN", behind);
    EXPECT_EQ(fs::file_size(file), r.length) << "the archive itself was changed";
  }
}

}  // namespace
}  // namespace tamsel
