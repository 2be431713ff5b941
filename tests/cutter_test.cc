// The listing pass in-process: exact listing text, what is printed before
// each kind of failure, and a run over every prefix of a valid archive.
#include "cutter/cutter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/errors.h"
#include "cutter/window.h"
#include "testkit/archive_writer.h"
#include "testkit/fakes.h"
#include "testkit/outcome.h"
#include "testkit/tempdir.h"

namespace tamsel {
namespace {

const char kHeader[] =
    "\r\n[GAME.EXE]\r\nfile name     : offset  : size\r\n"
    "-------------------------------\r\n";

struct outcome {
  std::string out;
  std::string error;  // the message of the error raised, or empty
};

class Cutter : public testing::Test {
 protected:
  // Handles `bytes` as the file at `path`, whose looked-up size was
  // `grown_by` bytes more than what was then read (it shrank in between).
  outcome run(const std::string& bytes, const std::string& path = "GAME.EXE",
              std::uint64_t grown_by = 0) {
    testkit::inside here(dir_.path());
    testkit::memoryarchive file(bytes, path);
    stringsink out;
    outcome result;
    try {
      cutter(path, file, bytes.size() + grown_by, platform::system_disk(), out);
    } catch (const Exception& e) {
      result.error = "catch " + e.message();
    }
    result.out = out.text;
    return result;
  }

  // Returns the files that the runs left, and removes them.
  testkit::dirstate take_files() {
    testkit::dirstate files = testkit::snapshot(dir_.path());
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
      std::filesystem::remove_all(e.path());
    }
    return files;
  }

  testkit::tempdir dir_;
};

TEST_F(Cutter, ListsEntriesInColumns) {
  testkit::archive a;
  a.entries = {{"A", "abc"}, {"BC", std::string(300, 'q')}};
  const outcome o = run(testkit::build(a));
  EXPECT_EQ(o.error, "");
  EXPECT_EQ(o.out, std::string(kHeader) +
                       "            A : 0x00036 :     3\r\n"
                       "           BC : 0x00039 :   300\r\n");
}

TEST_F(Cutter, NoticeForAFileOfAnotherKind) {
  for (const char* bytes : {"ZM", "MX....", "hello"}) {
    SCOPED_TRACE(bytes);
    const outcome o = run(bytes, "notes.txt");
    EXPECT_EQ(o.out, "notes.txt : not kelbo's archive!\r\n");
    EXPECT_EQ(o.error, "");
  }
}

TEST_F(Cutter, EmptyNameListPrintsTheHeaderOnly) {
  const outcome o = run(testkit::build(testkit::archive{}));
  EXPECT_EQ(o.out, kHeader);
  EXPECT_EQ(o.error, "");
}

TEST_F(Cutter, LongNamesAndWideOffsets) {
  testkit::archive a;
  a.entries = {{"THIRTEEN.CHRS", "x"}, {"FOURTEEN.CHARS", "y"}};
  std::string bytes = testkit::build(a);
  const outcome o = run(bytes);
  EXPECT_EQ(o.out, std::string(kHeader) +
                       "THIRTEEN.CHRS : 0x0004e :     1\r\n"
                       "FOURTEEN.CHARS : 0x0004f :     1\r\n");

  testkit::archive wide;
  for (int i = 0; i < 18; ++i)
    wide.entries.push_back({"E" + std::to_string(i), std::string(65535, 'w')});
  const outcome w = run(testkit::build(wide));
  EXPECT_EQ(w.error, "");
  const std::string last = "          E17 : 0x";
  const auto at = w.out.rfind(last);
  ASSERT_NE(at, std::string::npos);
  const std::uint64_t offset = testkit::archive_image(wide).entry_offset(17);
  char hex[16];
  std::snprintf(hex, sizeof hex, "%06llx", static_cast<unsigned long long>(offset));
  EXPECT_EQ(w.out.substr(at + last.size(), 6), hex);
  EXPECT_GT(offset, 0xFFFFFull) << "the case needs a six-digit offset";
}

// What is printed and written before each kind of failure, and nothing more.
TEST_F(Cutter, EachFailureLeavesWhatWasPrintedBeforeIt) {
  testkit::archive bad_name;
  bad_name.entries = {{"OK.TXT", "ok"}, {"BAD\xC0\xAF.TXT", "bad"}, {"LATER", "z"}};
  testkit::archive two;
  two.entries = {{"A", "abc"}, {"BC", "de"}};
  const testkit::archive_image two_image(two);
  // A name list that runs to the file's end, so that the scan reaches it.
  testkit::archive unterminated;
  unterminated.entries = {{"A", ""}};
  unterminated.terminated = false;
  testkit::archive_image names_only(unterminated);
  names_only.cut(names_only.records_start());

  struct row {
    const char* what;
    std::string bytes;
    std::uint64_t grown_by;
    std::string out;
    std::string error;
    testkit::dirstate files;
  } rows[] = {
      // Four blanks pad the 9-byte name, then the characters before the bad one.
      {"a name that is not UTF-8",
       testkit::build(bad_name),
       0,
       std::string(kHeader) + "       OK.TXT : 0x0004e :     2\r\n    BAD",
       "catch 4invalid UTF-8 sequence",
       {{"OK.TXT", "ok"}}},
      // A corrupt entry creates no file.
      {"record 0's size field is whole",
       testkit::archive_image(two_image).cut(two_image.size_field(0) + 2).bytes(),
       0,
       std::string(kHeader) + "            A : 0x00036 :     3\r\n",
       "catch ArrayBoundsError tamsel(73)",
       {}},
      {"record 0's size field is cut",
       testkit::archive_image(two_image).cut(two_image.size_field(0) + 1).bytes(),
       0,
       kHeader,
       "catch ArrayBoundsError tamsel(68)",
       {}},
      // The header comes only after the whole name list was scanned.
      {"the file shrank after its lookup, under the name list",
       names_only.bytes(),
       10,
       "",
       "catch ArrayBoundsError tamsel(53)",
       {}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    const outcome o = run(r.bytes, "GAME.EXE", r.grown_by);
    EXPECT_EQ(o.out, r.out);
    EXPECT_EQ(o.error, r.error);
    EXPECT_EQ(take_files(), r.files);
  }
}

TEST_F(Cutter, EveryPrefixOfAnArchiveEndsCleanly) {
  testkit::archive a;
  a.entries = {{"A", "abc"}, {"BC", std::string(40, 'q')}, {"EMPTY", ""}};
  const std::string bytes = testkit::build(a);
  const outcome whole = run(bytes);
  ASSERT_EQ(whole.error, "");
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    SCOPED_TRACE(n);
    const outcome o = run(bytes.substr(0, n));
    if (n < 2) {
      EXPECT_EQ(o.error, "catch ArrayBoundsError tamsel(40)");
    } else if (n < 6) {
      EXPECT_EQ(o.error, "catch ArrayBoundsError tamsel(47)");
    }
    // Whatever the cut, the output is a prefix of the whole listing, and the
    // run ends in a listing or one bounds error.
    EXPECT_EQ(whole.out.compare(0, o.out.size(), o.out), 0);
    if (!o.error.empty()) {
      EXPECT_EQ(o.error.rfind("catch ArrayBoundsError tamsel(", 0), 0u) << o.error;
    }
  }
}

// What the file system does wrong, through the seam in front of it: each
// row unpacks the same three entries with one fault and checks the output,
// the error and exactly which files hold what.
TEST_F(Cutter, FileSystemFaultsEndThePassWhereTheyHappen) {
  testkit::archive a;
  a.entries = {
      {"ONE.BIN", std::string(1000, '1')}, {"TWO.BIN", std::string(3000, '2')}, {"THREE.BIN", "3"}};
  const testkit::archive_image img(a);
  const std::string& bytes = img.bytes();
  const std::uint64_t d = img.data_start();
  char lines[3][64];
  std::snprintf(lines[0], sizeof lines[0], "      ONE.BIN : 0x%05llx :  1000\r\n",
                static_cast<unsigned long long>(d));
  std::snprintf(lines[1], sizeof lines[1], "      TWO.BIN : 0x%05llx :  3000\r\n",
                static_cast<unsigned long long>(img.entry_offset(1)));
  std::snprintf(lines[2], sizeof lines[2], "    THREE.BIN : 0x%05llx :     1\r\n",
                static_cast<unsigned long long>(img.entry_offset(2)));
  const std::string all = std::string(kHeader) + lines[0] + lines[1] + lines[2];
  const std::string two = std::string(kHeader) + lines[0] + lines[1];

  struct row {
    const char* what;
    testkit::faults f;
    std::size_t readable;  // bytes of the archive that can be read
    std::string out;
    std::string error;
    std::map<std::string, std::string> files;
    std::map<std::string, std::string> before = {};  // files there before the run
  };
  const std::string one_file(1000, '1');
  const std::string two_file(3000, '2');
  const row rows[] = {
      {"writes that store a few bytes at a time",
       {.write_at_most = 7},
       bytes.size(),
       all,
       "",
       {{"ONE.BIN", one_file}, {"TWO.BIN", two_file}, {"THREE.BIN", "3"}}},
      {"a write that stores nothing",
       {.full_after = 1500},
       bytes.size(),
       two,
       "catch unable to write to stream",
       {{"ONE.BIN", one_file}, {"TWO.BIN", two_file.substr(0, 1500)}}},
      {"a close that fails",
       {.close_fails = true},
       bytes.size(),
       std::string(kHeader) + lines[0],
       "catch unable to write to stream",
       {{"ONE.BIN", one_file}}},
      {"a refused create",
       {.refused = {"TWO.BIN"}},
       bytes.size(),
       two,
       "catch Cannot open or create file 'TWO.BIN'",
       {{"ONE.BIN", one_file}}},
      // Over a longer file, what was written stays, and none of the old
      // bytes after it.
      {"a write that stores nothing, over a longer file",
       {.full_after = 1500},
       bytes.size(),
       two,
       "catch unable to write to stream",
       {{"ONE.BIN", one_file}, {"TWO.BIN", two_file.substr(0, 1500)}},
       {{"TWO.BIN", std::string(5000, 'x')}}},
      // The bytes are read before the file is opened: the entry whose bytes
      // are missing creates nothing and leaves an existing file whole.
      {"a read that ends early",
       {},
       static_cast<std::size_t>(d) + 2000,
       two,
       "catch GAME.EXE: unexpected end of file",
       {{"ONE.BIN", one_file}}},
      {"a read that ends early, over an existing file",
       {},
       static_cast<std::size_t>(d) + 2000,
       two,
       "catch GAME.EXE: unexpected end of file",
       {{"ONE.BIN", one_file}, {"TWO.BIN", "precious"}},
       {{"TWO.BIN", "precious"}}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    testkit::tempdir dir;
    for (const auto& [name, content] : r.before) testkit::write_file(dir / name, content);
    testkit::inside here(dir.path());
    testkit::memoryarchive file(bytes.substr(0, r.readable));
    file.claim_length(bytes.size());
    testkit::faultydisk disk(r.f);
    stringsink out;
    std::string error;
    try {
      cutter("GAME.EXE", file, bytes.size(), disk, out);
    } catch (const Exception& e) {
      error = "catch " + e.message();
    }
    EXPECT_EQ(out.text, r.out);
    EXPECT_EQ(error, r.error);
    EXPECT_EQ(testkit::snapshot(dir.path()), r.files);
  }
}

// An entry named like the archive replaces it: from then on the rest comes
// from memory, as the archive's original bytes, and the archive is closed
// first (Windows cannot replace a file that is open).
TEST_F(Cutter, EntryNamedLikeTheArchiveReplacesItAndTheRestStaysExact) {
  testkit::archive a;
  a.entries = {{"FIRST.BIN", std::string(60000, 'f')}, {"GAME.EXE", "replaced"}};
  // More after it than the tool reads at a time.
  std::vector<std::string> names = {"FIRST.BIN", "GAME.EXE", "GAME.EXE"};
  for (int i = 0; i < 40; ++i) {
    names.push_back("AFTER" + std::to_string(i));
    a.entries.push_back({names.back(), std::string(60000, static_cast<char>('A' + i % 26))});
  }
  const std::string bytes = testkit::build(a);
  ASSERT_GT(bytes.size(), 2u * window::kSize);
  testkit::tempdir dir;
  testkit::inside here(dir.path());
  testkit::memoryarchive file(bytes);
  testkit::faults f;
  f.archive_name = "GAME.EXE";
  testkit::faultydisk disk(f);
  stringsink out;
  cutter("GAME.EXE", file, bytes.size(), disk, out);
  EXPECT_FALSE(file.is_open()) << "the archive is closed before its entry replaces it";
  EXPECT_EQ(disk.creates, names);
  std::map<std::string, std::string> expected;
  for (const auto& e : a.entries) expected[e.name] = e.data;
  EXPECT_EQ(testkit::snapshot(dir.path()), expected);
}

}  // namespace
}  // namespace tamsel
