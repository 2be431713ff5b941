// tamsel-pack's work in-process, on a memory disk: the archives it makes
// byte for byte, what it refuses (with OUT untouched and no new file left),
// a failure at each step of the write side, and updates that keep every
// other byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "common/writer.h"
#include "cutter/extract.h"
#include "driver/driver.h"
#include "packer/digest.h"
#include "packer/pack.h"
#include "platform/newfile.h"
#include "testkit/archive_writer.h"
#include "testkit/judge.h"
#include "testkit/listing.h"
#include "testkit/memorydisk.h"
#include "testkit/tempdir.h"

namespace tamsel {
namespace {

using testkit::recipe;

constexpr char kOld[] = "the old OUT";

// The stub of the test kit's archives: a DOS image that ends at 0x20.
std::string stub_bytes() {
  recipe r;
  r.stub_fill = 0x5A;
  return testkit::build(r).substr(0, 0x20);
}

using files = std::vector<testkit::entry>;

// A memory disk with the stub, an OUT that is there already, and a file per
// entry of `entries` under its name.
struct bench {
  testkit::memorydisk disk;

  explicit bench(const files& entries = {}) {
    disk.add("STUB.EXE", stub_bytes());
    disk.add("OUT.EXE", kOld);
    // Under the path of the file that tamsel writes for the name.
    for (const testkit::entry& e : entries) {
      const auto parts = split_name(e.name);
      disk.add(parts ? platform::entry_path("", *parts) : e.name, e.data);
    }
  }

  packer::request fresh(const std::vector<std::string>& names) const {
    packer::request r;
    r.out = "OUT.EXE";
    r.stub = "STUB.EXE";
    r.names = names;
    return r;
  }

  packer::request update(const std::string& archive, const std::vector<std::string>& names) const {
    packer::request r;
    r.out = "OUT.EXE";
    r.update = archive;
    r.names = names;
    return r;
  }

  std::vector<packer::listed> pack(const packer::request& r) { return packer::pack(r, disk); }

  std::string out() const { return disk.bytes("OUT.EXE").value_or("(none)"); }

  // Every path of a new file still on the disk.
  std::vector<std::string> strays() const {
    std::vector<std::string> found;
    for (const std::string& p : disk.paths()) {
      if (p.find(".tamsel-pack-") != std::string::npos) found.push_back(p);
    }
    return found;
  }
};

// The archive of `entries` behind the stub, with zero record pairs, as the
// test kit's writer makes it.
std::string expected_archive(const std::vector<testkit::entry>& entries) {
  recipe r;
  r.stub_fill = 0x5A;
  r.record_fill = 0;
  r.entries = entries;
  std::string bytes = testkit::build(r);
  // The four bytes behind the DOS image: the stub has none of its own.
  bytes.replace(0x20, 4, std::string(4, '\0'));
  return bytes;
}

// The read-back compares digests of pieces cut differently on both sides.
TEST(Digest, TheSameBytesInAnyPiecesGiveOneValueAndAChangedByteAnother) {
  std::string bytes;
  for (int i = 0; i < 100; ++i) bytes.push_back(static_cast<char>(i * 37));
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  packer::digest whole;
  whole.add(p, bytes.size());
  for (const std::size_t piece : {1, 3, 7, 8, 9, 64, 99}) {
    SCOPED_TRACE(piece);
    packer::digest cut;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      cut.add(p + at, std::min(piece, bytes.size() - at));
    }
    EXPECT_EQ(cut.value(), whole.value());
  }
  for (const std::size_t at : {0, 7, 8, 31, 32, 99}) {
    SCOPED_TRACE(at);
    std::string other = bytes;
    other[at] = static_cast<char>(other[at] ^ 1);
    packer::digest changed;
    changed.add(reinterpret_cast<const std::uint8_t*>(other.data()), other.size());
    EXPECT_NE(changed.value(), whole.value());
  }
  // A zero byte more is another file.
  packer::digest longer = whole;
  const std::uint8_t zero = 0;
  longer.add(&zero, 1);
  EXPECT_NE(longer.value(), whole.value());
}

TEST(Pack, ANewArchiveIsTheEntriesBehindTheStubInOrder) {
  const std::vector<testkit::entry> entries = {
      {"A", "abc"}, {"DIR/B.TXT", std::string(300, 'b')}, {"E", ""}, {"A", "abc"}, {"F", "f"}};
  bench b(files{{"A", "abc"}, {"DIR/B.TXT", std::string(300, 'b')}, {"E", ""}, {"F", "f"}});
  const auto listed = b.pack(b.fresh({"A", "DIR/B.TXT", "E", "A", "F"}));
  EXPECT_EQ(b.out(), expected_archive(entries));
  ASSERT_EQ(listed.size(), 5u);
  EXPECT_EQ(listed[1].name, "DIR/B.TXT");
  EXPECT_EQ(listed[4].offset, listed[3].offset + 3);
  EXPECT_TRUE(b.strays().empty());
}

TEST(Pack, ABackslashInANameReadsTheFileTamselWritesForIt) {
  bench b(files{{"DIR/B", "through the folder"}});
  b.pack(b.fresh({"DIR\\B"}));
  EXPECT_EQ(b.out(), expected_archive({{"DIR\\B", "through the folder"}}));
}

TEST(Pack, AZeroByteFollowsOnlyAnEmptyEntryThatWouldStartAtTheEnd) {
  struct row {
    const char* what;
    std::vector<testkit::entry> entries;
    bool padded;
  };
  const row rows[] = {
      {"empty last", {{"A", "abc"}, {"E", ""}}, true},
      {"two empty last", {{"A", "abc"}, {"E", ""}, {"G", ""}}, true},
      {"only empty", {{"E", ""}}, true},
      {"empty inside", {{"E", ""}, {"A", "abc"}}, false},
      {"full last", {{"A", "abc"}}, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    bench b(r.entries);
    std::vector<std::string> names;
    for (const auto& e : r.entries) names.push_back(e.name);
    b.pack(b.fresh(names));
    EXPECT_EQ(b.out(), expected_archive(r.entries) + (r.padded ? std::string(1, '\0') : ""));
  }
}

TEST(Pack, TheFourBytesAreTheStubsOwnWhereItHoldsThem) {
  bench b(files{{"A", "abc"}});
  const std::string longer = stub_bytes() + "WXYZ" + "old archive";
  b.disk.add("STUB.EXE", longer);
  b.pack(b.fresh({"A"}));
  std::string want = expected_archive({{"A", "abc"}});
  want.replace(0x20, 4, "WXYZ");
  EXPECT_EQ(b.out(), want);
}

// What tamsel makes of the archive written: its listing and files.
TEST(Pack, TamselUnpacksWhatWasPackedToTheSameFiles) {
  const std::vector<testkit::entry> entries = {
      {"ONE.TXT", "1"}, {"EMPTY", ""}, {"BIG.BIN", std::string(65535, 'z')}, {"EMPTY2", ""}};
  bench b(entries);
  b.pack(b.fresh({"ONE.TXT", "EMPTY", "BIG.BIN", "EMPTY2"}));
  testkit::tempdir dir;
  stringsink out;
  int status;
  {
    testkit::inside here(dir.path());
    testkit::memorydisk unpacking;
    unpacking.add("OUT.EXE", b.out());
    status = tamsel::main({"tamsel", "OUT.EXE"}, unpacking, out);
  }
  EXPECT_EQ(status, 0) << out.text;
  const testkit::dirstate want = {
      {"ONE.TXT", "1"}, {"EMPTY", ""}, {"BIG.BIN", std::string(65535, 'z')}, {"EMPTY2", ""}};
  EXPECT_EQ(testkit::snapshot(dir.path()), want);
}

// An archive with a DOS image of fill bytes, records whose pairs are not
// zero and bytes after its data.
std::string old_archive() {
  recipe r;
  r.stub_fill = 0x11;
  r.record_fill = 0xEE;
  r.entries = {{"A", "aaa"}, {"B", "bbbb"}, {"A", "second a"}, {"C", ""}};
  return testkit::build(r) + "TAIL";
}

TEST(Pack, AnUpdateWithEveryNameUnchangedGivesTheSameBytes) {
  bench b(files{{"A", "second a"}, {"B", "bbbb"}, {"C", ""}});
  b.disk.add("OLD.EXE", old_archive());
  b.pack(b.update("OLD.EXE", {"A", "B", "C", "A"}));
  EXPECT_EQ(b.out(), old_archive());
}

TEST(Pack, AnUpdateKeepsEveryByteButThoseOfTheNamesGiven) {
  bench b(files{{"A", "new a!"}, {"D", "dd"}});
  b.disk.add("OLD.EXE", old_archive());
  auto r = b.update("OLD.EXE", {"A", "D"});
  r.removed = {"B"};
  b.pack(r);
  recipe want;
  want.stub_fill = 0x11;
  want.record_fill = 0xEE;
  want.entries = {{"A", "aaa"}, {"A", "new a!"}, {"C", ""}, {"D", "dd"}};
  testkit::archiveimage img(want);
  // The added entry's pairs are zero; the replaced one keeps its own.
  for (const std::uint64_t at : {0, 1, 4, 5}) img.set_byte(img.record_offset(3) + at, 0);
  EXPECT_EQ(b.out(), img.bytes() + "TAIL");
}

TEST(Pack, AnUpdateAddsTheZeroByteWhereTheOldArchiveLackedIt) {
  recipe r;
  r.entries = {{"A", "abc"}, {"E", ""}};
  bench b(files{{"A", "abc"}});
  b.disk.add("OLD.EXE", testkit::build(r));
  b.pack(b.update("OLD.EXE", {"A"}));
  EXPECT_EQ(b.out(), testkit::build(r) + std::string(1, '\0'));
}

TEST(Pack, AnUpdateKeepsOldNamesThatANewOneWouldNotGet) {
  recipe r;
  r.entries = {{"CON", "device"}, {"a:b", "stream"}};
  bench b(files{{"X", "x"}});
  b.disk.add("OLD.EXE", testkit::build(r));
  b.pack(b.update("OLD.EXE", {"X"}));
  r.entries.push_back({"X", "x"});
  testkit::archiveimage img(r);
  for (const std::uint64_t at : {0, 1, 4, 5}) img.set_byte(img.record_offset(2) + at, 0);
  EXPECT_EQ(b.out(), img.bytes());
}

TEST(Pack, InPlaceReplacesTheArchiveAndHardLinksKeepTheOldBytes) {
  bench b(files{{"A", "new"}});
  b.disk.add("OLD.EXE", old_archive());
  b.disk.link("LINK.EXE", "OLD.EXE");
  packer::request r = b.update("OLD.EXE", {"A"});
  r.out = "OLD.EXE";
  r.in_place = true;
  b.pack(r);
  EXPECT_NE(b.disk.bytes("OLD.EXE"), old_archive());
  EXPECT_EQ(b.disk.bytes("LINK.EXE"), old_archive());
  EXPECT_TRUE(b.strays().empty());
}

// A row of refusals: what the disk holds besides the stub and OUT, what is
// asked, and the line said.
struct refusal {
  const char* what;
  std::function<void(bench&)> setup;
  std::function<packer::request(const bench&)> ask;
  std::string line;
};

packer::request names(const bench& b, const std::vector<std::string>& n) { return b.fresh(n); }

std::string with_header(std::uint16_t pages, std::uint16_t last_page, std::size_t length) {
  std::string s = stub_bytes();
  s.resize(length, 'x');
  testkit::put16(s, 2, last_page);
  testkit::put16(s, 4, pages);
  return s;
}

TEST(Pack, EachRefusalNamesTheEntryAndTheRuleAndWritesNothing) {
  const std::string outside = ": it would land outside the directory";
  const std::string windows =
      ": Windows would send it to a device or a stream, or read a part as \"..\"";
  const std::string big(65536, 'b');
  recipe two;
  two.entries = {{"A", "abc"}, {"B", "defg"}};
  const std::string archive = testkit::build(two);
  const std::vector<refusal> rows = {
      {"entry too large", [&](bench& b) { b.disk.add("BIG", big); },
       [](const bench& b) { return names(b, {"BIG"}); },
       "'BIG': its file BIG holds 65536 bytes, more than the 65535 of an entry"},
      {"head too large", nullptr,
       [](const bench& b) { return names(b, {std::string(65500, 'n')}); },
       "OUT.EXE: the head does not fit: 1 entry with 65500 name bytes end it at 65544, 9 "
       "bytes over 65535 (7 bytes per entry and its name's bytes)"},
      {"stub not MZ", [](bench& b) { b.disk.add("STUB.EXE", "ZM" + std::string(40, 'x')); },
       [](const bench& b) { return names(b, {"A"}); }, "STUB.EXE: it does not start with \"MZ\""},
      {"stub empty", [](bench& b) { b.disk.add("STUB.EXE", ""); },
       [](const bench& b) { return names(b, {"A"}); }, "STUB.EXE: it does not start with \"MZ\""},
      {"stub header cut", [](bench& b) { b.disk.add("STUB.EXE", "MZ\x20"); },
       [](const bench& b) { return names(b, {"A"}); }, "STUB.EXE: it ends inside its DOS header"},
      {"stub at 64 KiB", [](bench& b) { b.disk.add("STUB.EXE", with_header(0x81, 0, 0x20)); },
       [](const bench& b) { return names(b, {"A"}); },
       "STUB.EXE: its DOS image ends at byte 65536, at or past 64 KiB, where the reader would "
       "wrap it"},
      {"stub inside header", [](bench& b) { b.disk.add("STUB.EXE", with_header(1, 5, 0x20)); },
       [](const bench& b) { return names(b, {"A"}); },
       "STUB.EXE: its DOS image ends at byte 5, inside its own header"},
      {"stub below zero", [](bench& b) { b.disk.add("STUB.EXE", with_header(0, 0x20, 0x20)); },
       [](const bench& b) { return names(b, {"A"}); },
       "STUB.EXE: its DOS image ends at byte -480, inside its own header"},
      {"stub past end", [](bench& b) { b.disk.add("STUB.EXE", with_header(1, 0x21, 0x20)); },
       [](const bench& b) { return names(b, {"A"}); },
       "STUB.EXE: its DOS image ends at byte 33, past the file's end at 32"},
      {"empty name", nullptr, [](const bench& b) { return names(b, {""}); }, "'': it is empty"},
      {"absolute", nullptr, [](const bench& b) { return names(b, {"/etc/x"}); },
       "'/etc/x': it is absolute" + outside},
      {"backslash absolute", nullptr, [](const bench& b) { return names(b, {"\\x"}); },
       "'\\x': it is absolute" + outside},
      {"drive", nullptr, [](const bench& b) { return names(b, {"C:x"}); },
       "'C:x': it starts with a drive" + outside},
      {"parent", nullptr, [](const bench& b) { return names(b, {"A/../B"}); },
       "'A/../B': it has a \"..\" part" + outside},
      {"not UTF-8", nullptr,
       [](const bench& b) {
         return names(b, {"\x9A"
                          "BER"});
       },
       "'\x9A"
       "BER': the name is not UTF-8"},
      {"device", nullptr, [](const bench& b) { return names(b, {"DIR/con.txt"}); },
       "'DIR/con.txt'" + windows},
      {"stream", nullptr, [](const bench& b) { return names(b, {"AB:C"}); }, "'AB:C'" + windows},
      {"refused character", nullptr, [](const bench& b) { return names(b, {"A*B"}); },
       "'A*B': it holds a character that Windows refuses in names"},
      {"trailing dot", nullptr, [](const bench& b) { return names(b, {"DIR./A"}); },
       "'DIR./A': it has a part that ends in a dot or a blank, which Windows drops"},
      {"trailing blank", nullptr, [](const bench& b) { return names(b, {"A "}); },
       "'A ': it has a part that ends in a dot or a blank, which Windows drops"},
      {"a directory", nullptr, [](const bench& b) { return names(b, {"DIR/"}); },
       "'DIR/': it names a directory, not a file"},
      {"missing file", nullptr, [](const bench& b) { return names(b, {"GONE"}); },
       "GONE: No such file or directory"},
      {"not a regular file", [](bench& b) { b.disk.add_special("FIFO"); },
       [](const bench& b) { return names(b, {"FIFO"}); }, "FIFO: it is not a regular file"},
      {"changed while read",
       [](bench& b) {
         b.disk.add("A", "before");
         b.disk.changed_on_open["A"] = "after!";
       },
       [](const bench& b) { return names(b, {"A"}); }, "A: it changed while it was read"},
      {"OUT is a NAME's file", [](bench& b) { b.disk.link("A", "OUT.EXE"); },
       [](const bench& b) { return names(b, {"A"}); },
       "OUT.EXE: it is the input A (or a link to it); to replace an archive by its update, use "
       "--in-place"},
      {"OUT is the stub through a hard link", [](bench& b) { b.disk.link("OUT.EXE", "STUB.EXE"); },
       [](const bench& b) { return names(b, {"A"}); },
       "OUT.EXE: it is the input STUB.EXE (or a link to it); to replace an archive by its "
       "update, use --in-place"},
      {"OUT is a directory", [](bench& b) { b.disk.add_special("DIR"); },
       [](const bench& b) {
         packer::request r = names(b, {"A"});
         r.out = "DIR";
         return r;
       },
       "DIR: it is not a regular file"},
      {"archive not MZ", [](bench& b) { b.disk.add("OLD.EXE", "not an archive"); },
       [](const bench& b) { return b.update("OLD.EXE", {}); },
       "OLD.EXE: it does not start with \"MZ\""},
      {"no empty name", [&](bench& b) { b.disk.add("OLD.EXE", archive.substr(0, 0x27)); },
       [](const bench& b) { return b.update("OLD.EXE", {}); },
       "OLD.EXE: its name list runs to the file's end at 39 with no empty name after 2 names"},
      {"records cut", [&](bench& b) { b.disk.add("OLD.EXE", archive.substr(0, 51)); },
       [](const bench& b) { return b.update("OLD.EXE", {}); },
       "OLD.EXE: its record table of 2 records ends at 53, past the file's end at 51"},
      {"data cut", [&](bench& b) { b.disk.add("OLD.EXE", archive.substr(0, archive.size() - 1)); },
       [](const bench& b) { return b.update("OLD.EXE", {}); },
       "OLD.EXE: the data of entry 1 'B' (4 bytes at 56) runs past the file's end at 59"},
      {"archive is OUT", [&](bench& b) { b.disk.add("OUT.EXE", archive); },
       [](const bench& b) { return b.update("OUT.EXE", {}); },
       "OUT.EXE: it is the input OUT.EXE (or a link to it); to replace an archive by its "
       "update, use --in-place"},
      {"new name in an update", [&](bench& b) { b.disk.add("OLD.EXE", archive); },
       [](const bench& b) {
         return b.update("OLD.EXE", {"B", "NUL"});
       },
       "'NUL'" + windows},
  };
  for (const refusal& row : rows) {
    SCOPED_TRACE(row.what);
    bench b(files{{"A", "abc"}});
    if (row.setup) row.setup(b);
    const std::string before = b.out();
    try {
      b.pack(row.ask(b));
      ADD_FAILURE() << "not refused";
    } catch (const Exception& e) {
      EXPECT_EQ(e.message(), row.line);
    }
    EXPECT_EQ(b.out(), before);
    EXPECT_EQ(b.strays(), std::vector<std::string>{});
  }
}

TEST(Pack, ForceStoresANameThatTamselWouldNotWrite) {
  bench b(files{{"A:B", "stream"}});
  packer::request r = b.fresh({"A:B"});
  r.force = true;
  b.pack(r);
  EXPECT_EQ(b.out(), expected_archive({{"A:B", "stream"}}));
}

TEST(Pack, AFailureAtEachStepOfTheWriteLeavesOutAsItWasAndNoNewFile) {
  struct row {
    const char* what;
    testkit::newfaults f;
    std::string line;
  };
  const std::string full = "OUT.EXE: No space left on device";
  const std::string differs = "OUT.EXE: the new file read back differs from what was written (";
  const std::vector<row> rows = {
      {"the head's write", {.write_fails = 0}, full},
      {"the first entry's write", {.write_fails = 1}, full},
      {"the last entry's write", {.write_fails = 2}, full},
      {"the zero byte's write", {.write_fails = 3}, full},
      {"the records' write", {.write_at_fails = true}, full},
      {"the flush", {.flush_fails = true}, "OUT.EXE: Input/output error"},
      {"the rename", {.replace_fails = true}, "OUT.EXE: Permission denied"},
      {"the read-back's read",
       {.read_back_fails = true},
       differs + "it could not be read back whole: "},
      {"the read-back's bytes",
       {.read_back_differs = true},
       differs + "the bytes after the data); it was removed"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    bench b(files{{"A", "abc"}, {"B", "defg"}, {"E", ""}});
    b.disk.faults = r.f;
    try {
      b.pack(b.fresh({"A", "B", "E"}));
      ADD_FAILURE() << "no failure";
    } catch (const Exception& e) {
      // A failed read names the new file, whose name is the disk's own.
      if (r.line.ends_with(": ")) {
        EXPECT_TRUE(e.message().starts_with(r.line)) << e.message();
        EXPECT_TRUE(e.message().ends_with(": unexpected end of file); it was removed"))
            << e.message();
      } else {
        EXPECT_EQ(e.message(), r.line);
      }
    }
    EXPECT_EQ(b.out(), kOld);
    EXPECT_EQ(b.strays(), std::vector<std::string>{});
  }
}

// The system's new file, read back as a reader asks for its bytes: from
// any offset, into any buffer, across the units that a read past the cache
// moves whole, and past the end. Each read gives the bytes written there.
TEST(NewFile, EveryStretchReadBackIsWhatWasWritten) {
  testkit::tempdir dir;
  const std::string target = (dir.path() / "OUT.EXE").string();
  std::string bytes(3 * platform::kTransferUnit + 100, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + i / 256);
  auto made = platform::system_newfiles().beside(target, false);
  made->write(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  made->flush();
  const std::unique_ptr<platform::archive> back = made->read_back();
  ASSERT_EQ(back->length(), bytes.size());
  struct stretch {
    std::size_t offset;
    std::size_t n;
    std::size_t shift;  // of the buffer from a unit's start
  };
  const std::size_t u = platform::kTransferUnit;
  const std::vector<stretch> stretches = {
      {0, bytes.size(), 0}, {0, 10, 0},          {7, 10, 0},           {u - 3, 6, 0},
      {u, 2 * u, 0},        {u, 2 * u + 50, 0},  {u + 1, 2 * u, 0},    {u, 2 * u, 8},
      {3 * u + 90, 10, 0},  {3 * u + 90, 50, 0}, {bytes.size(), 5, 0}, {5, bytes.size(), 3}};
  for (const stretch& s : stretches) {
    SCOPED_TRACE(std::to_string(s.offset) + "+" + std::to_string(s.n) + ", buffer +" +
                 std::to_string(s.shift));
    const std::align_val_t unit{u};
    const std::unique_ptr<std::uint8_t, void (*)(std::uint8_t*)> room(
        static_cast<std::uint8_t*>(::operator new[](s.n + s.shift, unit)),
        [](std::uint8_t* p) { ::operator delete[](p, std::align_val_t{platform::kTransferUnit}); });
    std::uint8_t* const into = room.get() + s.shift;
    const std::size_t got = back->read(s.offset, into, s.n);
    const std::size_t want =
        s.offset >= bytes.size() ? 0 : std::min<std::size_t>(s.n, bytes.size() - s.offset);
    ASSERT_EQ(got, want);
    EXPECT_TRUE(std::string(reinterpret_cast<const char*>(into), got) ==
                bytes.substr(std::min<std::size_t>(s.offset, bytes.size()), got));
  }
  back->close();
}

}  // namespace
}  // namespace tamsel
