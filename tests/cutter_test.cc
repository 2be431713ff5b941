// The listing pass in-process, through the driver's own handling of each
// path on a memory disk: exact listing text, what is printed before each
// kind of failure, and a run over every prefix of a valid archive.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/reasons.h"
#include "cutter/extract.h"
#include "cutter/window.h"
#include "driver/driver.h"
#include "testkit/archive_writer.h"
#include "testkit/fakes.h"
#include "testkit/listing.h"
#include "testkit/memorydisk.h"
#include "testkit/outcome.h"
#include "testkit/tempdir.h"

namespace tamsel {
namespace {

const std::string kHeader = testkit::listing_header("GAME.EXE");

using testkit::lines;

struct outcome {
  std::string out;
  std::string error;  // the catch line that ended the output, without its CR LF, or empty
};

// Runs the driver over `paths` on `disk` and splits off the catch line that
// ends the output when the run failed (the names here hold no "catch ").
outcome run_driver(const std::vector<std::string>& paths, platform::disk& disk) {
  std::vector<std::string> argv = {"tamsel"};
  argv.insert(argv.end(), paths.begin(), paths.end());
  stringsink out;
  const int status = tamsel::main(argv, disk, out);
  outcome result{out.text, ""};
  const auto at = out.text.rfind("catch ");
  if (status != 0 && at != std::string::npos && out.text.size() >= 2 &&
      out.text.compare(out.text.size() - 2, 2, "\r\n") == 0) {
    result.out = out.text.substr(0, at);
    result.error = out.text.substr(at, out.text.size() - 2 - at);
  }
  EXPECT_EQ(status, result.error.empty() ? 0 : 1) << out.text;
  return result;
}

class Cutter : public testing::Test {
 protected:
  // Handles `bytes` as the file at `path`, whose looked-up size was
  // `grown_by` bytes more than what was then read (it shrank in between).
  outcome run(const std::string& bytes, const std::string& path = "GAME.EXE",
              std::uint64_t grown_by = 0) {
    testkit::inside here(dir_.path());
    testkit::memorydisk disk;
    disk.add(path, bytes, bytes.size() + grown_by);
    return run_driver({path}, disk);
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
  testkit::recipe a;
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
  const outcome o = run(testkit::build(testkit::recipe{}));
  EXPECT_EQ(o.out, kHeader);
  EXPECT_EQ(o.error, "");
}

TEST_F(Cutter, LongNamesAndWideOffsets) {
  testkit::recipe a;
  a.entries = {{"THIRTEEN.CHRS", "x"}, {"FOURTEEN.CHARS", "y"}};
  std::string bytes = testkit::build(a);
  const outcome o = run(bytes);
  EXPECT_EQ(o.out, std::string(kHeader) +
                       "THIRTEEN.CHRS : 0x0004e :     1\r\n"
                       "FOURTEEN.CHARS : 0x0004f :     1\r\n");

  testkit::recipe wide;
  for (int i = 0; i < 18; ++i)
    wide.entries.push_back({"E" + std::to_string(i), std::string(65535, 'w')});
  const outcome w = run(testkit::build(wide));
  EXPECT_EQ(w.error, "");
  const std::string last = "          E17 : 0x";
  const auto at = w.out.rfind(last);
  ASSERT_NE(at, std::string::npos);
  const std::uint64_t offset = testkit::archiveimage(wide).entry_offset(17);
  char hex[16];
  std::snprintf(hex, sizeof hex, "%06llx", static_cast<unsigned long long>(offset));
  EXPECT_EQ(w.out.substr(at + last.size(), 6), hex);
  EXPECT_GT(offset, 0xFFFFFull) << "the case needs a six-digit offset";
}

// What is printed and written before each kind of failure, and nothing more.
TEST_F(Cutter, EachFailureLeavesWhatWasPrintedBeforeIt) {
  testkit::recipe bad_name;
  bad_name.entries = {{"OK.TXT", "ok"}, {"BAD\xC0\xAF.TXT", "bad"}, {"LATER", "z"}};
  testkit::recipe two;
  two.entries = {{"A", "abc"}, {"BC", "de"}};
  const testkit::archiveimage two_image(two);
  // A name list that runs to the file's end, so that the scan reaches it.
  testkit::recipe unterminated;
  unterminated.entries = {{"A", ""}};
  unterminated.terminated = false;
  testkit::archiveimage names_only(unterminated);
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
       testkit::archiveimage(two_image).cut(two_image.size_field(0) + 2).bytes(),
       0,
       std::string(kHeader) + "            A : 0x00036 :     3\r\n",
       "catch ArrayBoundsError tamsel(73)",
       {}},
      {"record 0's size field is cut",
       testkit::archiveimage(two_image).cut(two_image.size_field(0) + 1).bytes(),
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
  testkit::recipe a;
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
  testkit::recipe a;
  a.entries = {
      {"ONE.BIN", std::string(1000, '1')}, {"TWO.BIN", std::string(3000, '2')}, {"THREE.BIN", "3"}};
  const testkit::archiveimage img(a);
  const std::string& bytes = img.bytes();
  const std::uint64_t d = img.data_start();
  const std::string all = kHeader + lines(img);
  const std::string two = kHeader + lines(img, 2);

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
       kHeader + lines(img, 1),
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
      // Written over, an existing file can need blocks that a truncating
      // open would have freed: out of space, it is cut to zero and the entry
      // written again from its start, and only a second failure stands.
      {"out of space over a longer file: cut, then written whole",
       {.full_after = 1500, .no_space = true},
       bytes.size(),
       all,
       "",
       {{"ONE.BIN", one_file}, {"TWO.BIN", two_file}, {"THREE.BIN", "3"}},
       {{"TWO.BIN", std::string(5000, 'x')}}},
      {"out of space again after the cut",
       {.full_after = 1500, .no_space = true, .room_after_cut = 1000},
       bytes.size(),
       two,
       "catch unable to write to stream",
       {{"ONE.BIN", one_file}, {"TWO.BIN", two_file.substr(0, 1000)}},
       {{"TWO.BIN", std::string(5000, 'x')}}},
      // A longer file that cannot be cut to the entry's size (another
      // process maps it) is refused before any of its bytes changes.
      {"a longer file that refuses its cut",
       {.unfit = {"TWO.BIN"}},
       bytes.size(),
       two,
       "catch Cannot open or create file 'TWO.BIN'",
       {{"ONE.BIN", one_file}, {"TWO.BIN", std::string(5000, 'x')}},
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
    testkit::faultydisk faulty(r.f);
    testkit::memorydisk disk(faulty);
    disk.add("GAME.EXE", bytes.substr(0, r.readable), bytes.size(), bytes.size());
    const outcome o = run_driver({"GAME.EXE"}, disk);
    EXPECT_EQ(o.out, r.out);
    EXPECT_EQ(o.error, r.error);
    EXPECT_EQ(testkit::snapshot(dir.path()), r.files);
  }
}

// Runs unpack() in a scratch directory over `bytes` as GAME.EXE (no such
// file when they are empty), with `f` on the entry files; a lookup reports
// `z` bytes and the open file `length` (its size when none is given).
unpacked unpack_game(const std::string& bytes, const testkit::faults& f, std::uint64_t z,
                     std::optional<std::uint64_t> length = {}) {
  testkit::tempdir dir;
  testkit::inside here(dir.path());
  testkit::faultydisk faulty(f);
  testkit::memorydisk disk(faulty);
  if (!bytes.empty()) disk.add("GAME.EXE", bytes, z, length);
  stringsink out;
  return unpack("GAME.EXE", disk, out);
}

// What unpack() tells of a pass, also of one that stopped: the size it
// took, whether the header was printed and how many entries were written.
TEST_F(Cutter, UnpackTellsHowFarThePassGot) {
  testkit::recipe a;
  a.entries = {{"ONE.BIN", "1"}, {"TWO.BIN", "22"}, {"THREE.BIN", "333"}};
  const testkit::archiveimage img(a);
  const std::uint64_t size = img.size();
  struct row {
    const char* what;
    std::string bytes;  // none for a path that is not there
    std::uint64_t z;    // the looked-up size
    testkit::faults f;
    bool failed;
    bool opened;
    bool listed;
    std::size_t done;
  };
  const row rows[] = {
      {"a path that is not there", "", 0, {}, true, false, false, 0},
      {"a file of another kind", "hello", 5, {}, false, true, false, 0},
      {"a whole archive", img.bytes(), size, {}, false, true, true, 3},
      {"the looked-up size is the one taken", img.bytes(), size + 10, {}, false, true, true, 3},
      {"a refused create", img.bytes(), size, {.refused = {"TWO.BIN"}}, true, true, true, 1},
      {"records cut short",
       testkit::archiveimage(img).cut(img.size_field(0) + 1).bytes(),
       size,
       {},
       true,
       true,
       true,
       0},
      {"an entry that replaces the archive",
       img.bytes(),
       size,
       {.archive_name = "TWO.BIN"},
       false,
       true,
       true,
       3},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    const unpacked did = unpack_game(r.bytes, r.f, r.z);
    EXPECT_EQ(did.failure.has_value(), r.failed);
    EXPECT_EQ(did.z, r.opened ? std::optional(r.z) : std::nullopt);
    EXPECT_EQ(did.listed, r.listed);
    EXPECT_EQ(did.done, r.done);
  }
}

// What stopped a pass, told as facts: the kind of the error, the check site
// of a failed bound and the rule of the name that refused a file (the rules
// one by one in SplitName below); and whether the file was recognised.
TEST_F(Cutter, UnpackTellsWhatStoppedThePass) {
  const auto with = [](std::vector<testkit::entry> entries) {
    testkit::recipe a;
    a.entries = std::move(entries);
    return testkit::archiveimage(a);
  };
  const testkit::archiveimage img = with({{"ONE.BIN", "1"}, {"TWO.BIN", "22"}});
  struct row {
    const char* what;
    std::string bytes;  // none for a path that is not there
    testkit::faults f;
    std::optional<errorkind> kind;  // none when nothing failed
    unsigned site;
    reason refused;
    bool recognised;
    std::uint64_t length = 0;  // the length the open file claims, when not its size
  };
  const row rows[] = {
      {"a whole archive", img.bytes(), {}, std::nullopt, 0, reason::none, true},
      {"a file of another kind", "hello", {}, std::nullopt, 0, reason::none, false},
      {"a path that is not there", "", {}, errorkind::file, 0, reason::none, false},
      {"too short to tell", "M", {}, errorkind::bounds, 40, reason::none, false},
      {"records cut short",
       testkit::archiveimage(img).cut(img.size_field(0) + 1).bytes(),
       {},
       errorkind::bounds,
       68,
       reason::none,
       true},
      {"data cut short",
       testkit::archiveimage(img).cut_tail(1).bytes(),
       {},
       errorkind::bounds,
       73,
       reason::none,
       true},
      {"data that the file no longer holds",
       img.bytes().substr(0, static_cast<std::size_t>(img.entry_offset(1))),
       {},
       errorkind::ended,
       0,
       reason::none,
       true,
       img.size()},
      {"a refused create",
       img.bytes(),
       {.refused = {"TWO.BIN"}},
       errorkind::open,
       0,
       reason::none,
       true},
      {"a name that is not UTF-8",
       with({{"\x9A", "1"}}).bytes(),
       {},
       errorkind::utf,
       0,
       reason::none,
       true},
      {"an absolute name",
       with({{"/A", "1"}}).bytes(),
       {},
       errorkind::open,
       0,
       reason::absolute,
       true},
      {"a parent part after a digit and a colon",
       with({{"1:/../x", "1"}}).bytes(),
       {},
       errorkind::open,
       0,
       reason::parent,
       true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    const std::uint64_t length = r.length != 0 ? r.length : r.bytes.size();
    const unpacked pass = unpack_game(r.bytes, r.f, length, length);
    EXPECT_EQ(pass.recognised, r.recognised);
    ASSERT_EQ(pass.failure.has_value(), r.kind.has_value());
    if (!pass.failure) continue;
    EXPECT_EQ(pass.failure->kind, *r.kind);
    EXPECT_EQ(pass.failure->site, r.site);
    EXPECT_EQ(pass.failure->refused, r.refused);
  }
}

// The rules that keep a name inside the working directory, each named by
// the first it breaks; a name that keeps them is split at either separator.
TEST(SplitName, EachRefusalNamesTheRuleItBreaks) {
  struct row {
    std::string name;
    reason refused;
    std::vector<std::string_view> parts;  // when not refused
  } rows[] = {
      {"A.TXT", reason::none, {"A.TXT"}},
      {"SUB/A\\B", reason::none, {"SUB", "A", "B"}},
      {"./A", reason::none, {".", "A"}},
      {"A..", reason::none, {"A.."}},
      {"1:A", reason::none, {"1:A"}},  // a digit is no drive letter
      {"", reason::empty, {}},
      {"/A", reason::absolute, {}},
      {"\\A", reason::absolute, {}},
      {"/../A", reason::absolute, {}},  // absolute first
      {"c:A", reason::drive, {}},
      {"Z:", reason::drive, {}},
      {"C:../A", reason::drive, {}},  // the drive first
      {"..", reason::parent, {}},
      {"A/..", reason::parent, {}},
      {"A\\..\\B", reason::parent, {}},
      {"1:/../x", reason::parent, {}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const splitname got = split_name(r.name);
    EXPECT_EQ(got.refused, r.refused);
    EXPECT_EQ(static_cast<bool>(got), r.refused == reason::none);
    EXPECT_EQ(got.parts, r.parts);
  }
}

// An entry named like the archive replaces it: from then on the rest comes
// from memory, as the archive's original bytes, and the archive is closed
// first (Windows cannot replace a file that is open).
TEST_F(Cutter, EntryNamedLikeTheArchiveReplacesItAndTheRestStaysExact) {
  testkit::recipe a;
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
  testkit::faults f;
  f.archive_name = "GAME.EXE";
  testkit::faultydisk faulty(f);
  testkit::memorydisk disk(faulty);
  disk.add("GAME.EXE", bytes);
  const outcome o = run_driver({"GAME.EXE"}, disk);
  EXPECT_EQ(o.error, "");
  ASSERT_FALSE(disk.opened.empty()) << "the archive was never opened; the output: " << o.out;
  EXPECT_FALSE(disk.opened.at(0)->is_open())
      << "the archive is closed before its entry replaces it";
  EXPECT_EQ(faulty.creates, names);
  std::map<std::string, std::string> expected;
  for (const auto& e : a.entries) expected[e.name] = e.data;
  EXPECT_EQ(testkit::snapshot(dir.path()), expected);
}

// A path is checked before the disk hears of it: one that is not UTF-8 ends
// in its catch line, whether or not such a file exists, and the next path is
// handled as usual.
TEST_F(Cutter, PathThatIsNotUtf8IsRefusedBeforeTheDiskAndTheNextIsHandled) {
  testkit::recipe a;
  a.entries = {{"A", "abc"}};
  const testkit::archiveimage img(a);
  const std::string listing = kHeader + lines(img, 1);
  const std::string bad = "BAD\xFF.EXE";
  struct row {
    const char* what;
    std::vector<std::string> paths;
    bool bad_exists;
    std::string out;
    std::vector<std::string> calls;
  } rows[] = {
      {"missing, then an archive",
       {bad, "GAME.EXE"},
       false,
       "catch 4invalid UTF-8 sequence\r\n" + listing,
       {"file_size GAME.EXE", "open GAME.EXE"}},
      {"there, then an archive",
       {bad, "GAME.EXE"},
       true,
       "catch 4invalid UTF-8 sequence\r\n" + listing,
       {"file_size GAME.EXE", "open GAME.EXE"}},
      {"after an archive",
       {"GAME.EXE", bad, "GAME.EXE"},
       false,
       listing + "catch 4invalid UTF-8 sequence\r\n" + listing,
       {"file_size GAME.EXE", "open GAME.EXE", "file_size GAME.EXE", "open GAME.EXE"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    testkit::inside here(dir_.path());
    testkit::memorydisk disk;
    disk.add("GAME.EXE", img.bytes());
    if (r.bad_exists) disk.add(bad, img.bytes());
    std::vector<std::string> argv = {"tamsel"};
    argv.insert(argv.end(), r.paths.begin(), r.paths.end());
    stringsink out;
    EXPECT_EQ(tamsel::main(argv, disk, out), 1);
    EXPECT_EQ(out.text, r.out);
    EXPECT_EQ(disk.calls, r.calls) << "the bad path never reaches the disk";
    EXPECT_EQ(take_files(), (testkit::dirstate{{"A", "abc"}}));
  }
}

// Memory that runs out while one path is handled (here in the disk's
// lookup) ends that path in its catch line; the next is handled as usual.
TEST_F(Cutter, MemoryRunningOutForOnePathEndsInItsCatchLineOnly) {
  class exhausted : public testkit::memorydisk {
   public:
    std::uint64_t file_size(const std::string& path) override {
      if (path == "HUGE.EXE") throw std::bad_alloc();
      return memorydisk::file_size(path);
    }
  };
  testkit::recipe a;
  a.entries = {{"A", "abc"}};
  const testkit::archiveimage img(a);
  testkit::inside here(dir_.path());
  exhausted disk;
  disk.add("GAME.EXE", img.bytes());
  stringsink out;
  EXPECT_EQ(tamsel::main({"tamsel", "HUGE.EXE", "GAME.EXE"}, disk, out), 1);
  // Running out of memory has an empty message on a catch line.
  EXPECT_EQ(out.text, "catch \r\n" + (kHeader + lines(img, 1)));
  EXPECT_EQ(take_files(), (testkit::dirstate{{"A", "abc"}}));
}

// A name that ends in a separator names no file: it is refused and nothing
// is created, not even a file named without the separator.
TEST_F(Cutter, NameEndingInASeparatorIsRefusedAndNothingIsCreated) {
  struct row {
    const char* name;
    bool folder;  // a folder of that name exists
  } rows[] = {{"X/", false}, {"Y\\", false}, {"DATA/", true}, {"DATA\\", true}, {"SUB/Z/", true}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    if (r.folder) {
      std::filesystem::create_directory(dir_.path() / "DATA");
      std::filesystem::create_directory(dir_.path() / "SUB");
    }
    testkit::recipe a;
    a.entries = {{"OK", "ok"}, {r.name, "lost"}, {"AFTER", "after"}};
    const testkit::archiveimage img(a);
    const outcome o = run(img.bytes());
    EXPECT_EQ(o.out, kHeader + lines(img, 2));
    EXPECT_EQ(o.error, std::string("catch Cannot open or create file '") + r.name + "'");
    testkit::dirstate expected = {{"OK", "ok"}};
    if (r.folder) {
      expected["DATA/"] = "";
      expected["SUB/"] = "";
    }
    EXPECT_EQ(take_files(), expected);
  }
}

// An entry that runs past the archive's end stops the pass at site 73 before
// its file is touched, also after an earlier entry replaced the archive and
// the rest came from memory: the same output and files as without that.
TEST_F(Cutter, EntryPastTheEndAfterASelfOverwriteStopsAsWithoutIt) {
  for (const char* middle : {"OTHER.EXE", "GAME.EXE"}) {
    SCOPED_TRACE(middle);
    testkit::recipe a;
    a.entries = {{"FIRST", std::string(100, 'f')}, {middle, "replaced"}, {"LAST", "last bytes"}};
    testkit::archiveimage img(a);
    img.cut_tail(1);
    testkit::inside here(dir_.path());
    testkit::faults f;
    f.archive_name = "GAME.EXE";
    testkit::faultydisk faulty(f);
    testkit::memorydisk disk(faulty);
    disk.add("GAME.EXE", img.bytes());
    const outcome o = run_driver({"GAME.EXE"}, disk);
    EXPECT_EQ(o.out, kHeader + lines(img, 3));
    EXPECT_EQ(o.error, "catch ArrayBoundsError tamsel(73)");
    EXPECT_EQ(take_files(),
              (testkit::dirstate{{"FIRST", std::string(100, 'f')}, {middle, "replaced"}}));
    ASSERT_FALSE(faulty.creates.empty()) << "nothing was created; the output: " << o.out;
    EXPECT_EQ(faulty.creates.back(), middle) << "LAST was never created";
  }
}

// The head is read in growing steps: a name list of 200 KB takes a handful
// of reads, not one per name or per small block.
TEST_F(Cutter, LongNameListTakesAHandfulOfReads) {
  testkit::recipe a;
  for (int i = 0; i < 2000; ++i) {
    std::string name = "N" + std::to_string(i);
    name.resize(100, 'n');
    a.entries.push_back({name, ""});
  }
  const testkit::archiveimage img(a);
  ASSERT_GT(img.records_start() - img.names_start(), 200000u);
  testkit::inside here(dir_.path());
  testkit::memorydisk disk;
  disk.add("GAME.EXE", img.bytes());
  const outcome o = run_driver({"GAME.EXE"}, disk);
  EXPECT_EQ(o.error, "");
  EXPECT_EQ(take_files().size(), 2000u);
  // The entries are empty: every read is one of the head.
  ASSERT_FALSE(disk.opened.empty()) << "the archive was never opened; the output: " << o.out;
  EXPECT_GE(disk.opened.at(0)->reads, 1);
  EXPECT_LE(disk.opened.at(0)->reads, 4);
}

// The system's own reader of an archive that shrank after it was opened: the
// pass ends in the tool's text for it, never in an errno left from a read
// that succeeded.
TEST_F(Cutter, ArchiveFileThatShrinksAfterItsOpenEndsInUnexpectedEndOfFile) {
  testkit::recipe a;
  a.entries = {{"ONE.BIN", std::string(100, '1')}, {"TWO.BIN", std::string(60000, '2')}};
  const testkit::archiveimage img(a);
  const std::uint64_t cut = img.entry_offset(1) + 500;

  // The real disk, which cuts the archive short right after opening it.
  class shrinking : public platform::disk {
   public:
    explicit shrinking(std::uint64_t cut) : cut_(cut) {}
    std::uint64_t file_size(const std::string& path) override {
      return platform::system_disk().file_size(path);
    }
    std::unique_ptr<platform::archive> open(const std::string& path) override {
      auto file = platform::system_disk().open(path);
      std::filesystem::resize_file(path, cut_, shrunk);
      return file;
    }
    platform::created create(const std::vector<std::string_view>& parts,
                             const platform::archive& open_archive) override {
      return platform::system_disk().create(parts, open_archive);
    }
    std::error_code shrunk;

   private:
    std::uint64_t cut_;
  };

  testkit::inside here(dir_.path());
  testkit::write_file(dir_.path() / "GAME.EXE", img.bytes());
  shrinking disk(cut);
  const outcome o = run_driver({"GAME.EXE"}, disk);
  if (disk.shrunk) GTEST_SKIP() << "this system keeps an open file from shrinking";
  EXPECT_EQ(o.out, kHeader + lines(img, 2));
  EXPECT_EQ(o.error, "catch GAME.EXE: unexpected end of file");
  // The entry's bytes are read before its file is opened: TWO.BIN is not
  // created.
  EXPECT_EQ(take_files(),
            (testkit::dirstate{{"GAME.EXE", img.bytes().substr(0, static_cast<std::size_t>(cut))},
                               {"ONE.BIN", std::string(100, '1')}}));
}

}  // namespace
}  // namespace tamsel
