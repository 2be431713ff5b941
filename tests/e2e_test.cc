// End-to-end cases: the built tool (testkit/tool.h says which) runs in a
// fresh directory on archives from the test-side writer; standard output,
// standard error, the exit status and every file left behind are compared
// byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "testkit/archive_writer.h"
#include "testkit/listing.h"
#include "testkit/outcome.h"
#include "testkit/process.h"
#include "testkit/tempdir.h"
#include "testkit/tool.h"

namespace tamsel {
namespace {

namespace fs = std::filesystem;
using testkit::build;
using testkit::recipe;

using testkit::line;
using testkit::lines;
using testkit::listing_header;
using testkit::tool;
using testkit::two_entries;
using testkit::under_test;

// --- The driver ---------------------------------------------------------

// Returns true when `relative`, a path relative to a directory, stays
// below it.
bool below(const fs::path& relative) { return !relative.empty() && *relative.begin() != ".."; }

// However the tool was started, its usage line names the executable by its
// full path with every link resolved.
TEST(Driver, NoArgumentsPrintsUsageWithTheFullPath) {
  const tool& t = under_test();
  const fs::path command = fs::absolute(t.command);
  struct row {
    const char* what;
    bool native_only;  // a spelling that the system under test must resolve itself
    std::function<std::string(const fs::path& dir)> program;
  } rows[] = {
      {"absolute path", false, [&](const fs::path&) { return command.string(); }},
      {"relative path", true,
       [&](const fs::path& dir) { return fs::relative(command, dir).string(); }},
      {"symbolic link", true,
       [&](const fs::path& dir) {
         fs::create_symlink(command, dir / "link");
         return std::string("./link");
       }},
      // A path longer than the first buffer the system's answer is read
      // into (256 bytes on POSIX, 260 units on Windows) comes out whole.
      {"a copy in a folder with a long path", false,
       [&](const fs::path& dir) {
         const fs::path deep = dir / "deep" / std::string(200, 'd') / std::string(200, 'e');
         fs::create_directories(deep);
         fs::copy_file(command, deep / command.filename());
         return (deep / command.filename()).string();
       }},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    if (r.native_only && !t.posix()) continue;
    testkit::tempdir dir;
    const std::string program = r.program(dir.path());
    // The program that runs, as the system under test names it. Wine's
    // winepath cuts a long name short: only the folder goes through it.
    const fs::path ran = (dir / program).lexically_normal();
    const fs::path inside = ran.lexically_relative(dir.path());
    tool named = t;
    named.command = t.win32() && below(inside) ? dir.path().string() : ran.string();
    std::string expected = named.program_path();
    if (t.win32() && below(inside)) {
      for (const fs::path& part : inside) expected += "\\" + part.string();
    }
    const auto res = t.run_as(program, dir.path(), {});
    EXPECT_EQ(res.out, "usage: " + expected + " [filename]\r\n");
    EXPECT_EQ(res.err, "");
    EXPECT_EQ(res.status, 0);
    // What the row made: the symbolic link or the copy.
    fs::remove(dir / "link");
    fs::remove_all(dir / "deep");
    EXPECT_TRUE(testkit::snapshot(dir.path()).empty());
  }
}

// A path that fails its lookup or its read ends in its catch line, and the
// next path is still handled (its name has a blank, passed on as typed).
TEST(Driver, EachFailedPathEndsInItsLineAndTheRunGoesOn) {
  const tool& t = under_test();
  struct row {
    const char* arg;
    std::string text;
  } rows[] = {
      {"missing.exe", t.not_found()},
      {"*.EXE", t.wildcard_path()},  // no wildcard expansion
      {"folder", t.is_directory()},  // passes the lookup, fails the read
      {"FILE/x.exe", t.not_a_directory()},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.arg);
    testkit::tempdir dir;
    fs::create_directory(dir / "folder");
    testkit::write_file(dir / "FILE", build(two_entries()));
    testkit::write_file(dir / "MY GAME.EXE", build(two_entries()));
    const auto res = t.run(dir.path(), {r.arg, "MY GAME.EXE"});
    EXPECT_EQ(res.out, "catch " + std::string(r.arg) + ": " + r.text + "\r\n" +
                           listing_header("MY GAME.EXE") + line("A", 0x36, 3) +
                           line("BC", 0x39, 300));
    EXPECT_EQ(res.err, "");
    EXPECT_EQ(res.status, 1) << "a run in which a file failed is not a success";
  }
}

TEST(Driver, ArchiveBeyondThirtyTwoBitsOfMemoryIsUnpacked) {
  if (!under_test().win32()) GTEST_SKIP() << "the 4 TiB case covers 64-bit systems";
  // 3 GiB cannot be held by a 32-bit process; only the head is.
  testkit::tempdir dir;
  testkit::write_file(dir / "BIG.EXE", build(two_entries()));
  fs::resize_file(dir / "BIG.EXE", std::uint64_t{3} << 30);  // sparse: no disk used
  const auto r = under_test().run(dir.path(), {"BIG.EXE"});
  EXPECT_EQ(r.out, listing_header("BIG.EXE") + line("A", 0x36, 3) + line("BC", 0x39, 300));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(testkit::read_file(dir / "BC"), std::string(300, 'q'));
}

TEST(Driver, PathThatIsNotUtf8FailsBeforeAnyFileCall) {
  // Windows hands programs UTF-16, and Wine turns such bytes into U+FFFD on
  // the way in; the Windows counterpart, a lone surrogate, is covered by the
  // CommandLine unit tests.
  if (!under_test().posix()) GTEST_SKIP() << "the arguments reach the tool as UTF-16";
  testkit::tempdir dir;
  const std::string bad = "bad\xFF.exe";
  testkit::write_file(dir / bad, build(two_entries()));
  const auto r = under_test().run(dir.path(), {bad});
  EXPECT_EQ(r.out, "catch 4invalid UTF-8 sequence\r\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(testkit::snapshot(dir.path()).size(), 1u) << "nothing was extracted";
}

TEST(Driver, ProgramPathThatIsNotUtf8ReachesTheTopLevel) {
  if (!under_test().posix()) GTEST_SKIP() << "the program path comes from the system";
  testkit::tempdir dir;
  const fs::path odd = dir / "odd\xC3(";
  fs::create_directory(odd);
  fs::copy_file(under_test().command, odd / "tamsel");
  const auto r =
      testkit::run_process(under_test().command_line((odd / "tamsel").string()), dir.path());
  EXPECT_EQ(r.out, "usage: " + (dir.path() / "odd").string());
  EXPECT_EQ(r.err, "Error: 4invalid UTF-8 sequence\r\n");
  EXPECT_EQ(r.status, 1);
  // Both streams into one pipe, as `2>&1` makes them: the error line goes
  // out at once, the usage text buffered before it only at the exit.
  testkit::conditions merged;
  merged.merge_err = true;
  const auto m = testkit::run_process(under_test().command_line((odd / "tamsel").string()),
                                      dir.path(), merged);
  EXPECT_EQ(m.out, "Error: 4invalid UTF-8 sequence\r\nusage: " + (dir.path() / "odd").string());
  EXPECT_EQ(m.err, "");
  EXPECT_EQ(m.status, 1);
}

// One file per row: what the tool prints for it, alone on the command line.
struct filecase {
  const char* what;
  std::string bytes;
  std::string out;  // with the file named F.EXE
  int status;
};

std::vector<filecase> file_cases() {
  const std::string h = listing_header("F.EXE");
  // Page counts whose DOS image would end far past the file's end.
  const std::string huge =
      testkit::archiveimage(recipe{}).set16(2, 0xFFFF).set16(4, 0xFFFF).bytes();

  const testkit::archiveimage no_names{recipe{}};
  const std::string runs_off =
      no_names.bytes().substr(0, static_cast<std::size_t>(no_names.names_start())) + "A";
  // The last name's zero byte is the file's last byte: the scan stops at the
  // file size with no empty name, and the record table lies past the end.
  recipe unterminated;
  unterminated.entries = {{"A", ""}};
  unterminated.terminated = false;
  testkit::archiveimage at_end(unterminated);
  at_end.cut(at_end.records_start());

  recipe bad_name;
  bad_name.entries = {{"GOOD", "g"},
                      {"B\xED\xA0\x80"
                       "D",
                       "x"}};

  return {
      {"empty file", "", "catch ArrayBoundsError tamsel(40)\r\n", 1},
      {"one byte M", "M", "catch ArrayBoundsError tamsel(40)\r\n", 1},
      {"one other byte", "X", "F.EXE : not kelbo's archive!\r\n", 0},
      {"M then not Z", "MX\x01\x02\x03\x04", "F.EXE : not kelbo's archive!\r\n", 0},
      {"truncated header", std::string("MZ\x20\x00\x01", 5),
       "catch ArrayBoundsError tamsel(47)\r\n", 1},
      {"no names at all", build(recipe{}), h, 0},
      {"huge page counts", huge, h, 0},
      {"name list running to the end", runs_off, h + "catch ArrayBoundsError tamsel(68)\r\n", 1},
      {"name list ending exactly at the file's end", at_end.bytes(),
       h + "catch ArrayBoundsError tamsel(68)\r\n", 1},
      {"truncated record table",
       testkit::archiveimage(two_entries())
           .cut(testkit::archiveimage(two_entries()).size_field(0) + 1)
           .bytes(),
       h + "catch ArrayBoundsError tamsel(68)\r\n", 1},
      {"name that is not UTF-8", build(bad_name),
       h + line("GOOD", 0x3C, 1) + "        B" + "catch 4invalid UTF-8 sequence\r\n", 1},
  };
}

TEST(Driver, EachKindOfFileEndsInItsLineAndTheRunGoesOn) {
  for (const filecase& c : file_cases()) {
    SCOPED_TRACE(c.what);
    testkit::tempdir dir;
    testkit::write_file(dir / "F.EXE", c.bytes);
    testkit::write_file(dir / "NEXT.EXE", build(two_entries()));
    const auto r = under_test().run(dir.path(), {"F.EXE", "NEXT.EXE"});
    EXPECT_EQ(r.out,
              c.out + listing_header("NEXT.EXE") + line("A", 0x36, 3) + line("BC", 0x39, 300));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, c.status);
  }
}

TEST(Driver, ShippedExamplesAreTheWritersArchives) {
  for (const auto& e : testkit::examples()) {
    EXPECT_EQ(testkit::read_file(fs::path(TAMSEL_EXAMPLES) / e.file), build(e.archive))
        << e.file << ": regenerate the examples with: build/mkarchive --examples examples";
  }
}

// --- Writing entries out -----------------------------------------------

TEST(Extract, SampleEntriesLandByteForByte) {
  testkit::tempdir dir;
  fs::copy_file(TAMSEL_SAMPLE, dir / "sample.exe");
  const auto r = under_test().run(dir.path(), {"sample.exe"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  std::map<std::string, std::string> expected = {{"sample.exe", build(testkit::sample())}};
  for (const auto& e : testkit::sample().entries) expected[e.name] = e.data;
  EXPECT_EQ(r.out, listing_header("sample.exe") + lines(testkit::archiveimage(testkit::sample())));
  EXPECT_EQ(testkit::snapshot(dir.path()), expected);
}

// One archive per row, named GAME.EXE, run in the working directory of a
// sandbox prepared as `before`; every entry is listed, then the `failure`
// line if any, and afterwards the directory must hold exactly `after` and
// nothing may have appeared around it.
struct extractcase {
  const char* what;
  recipe a;
  std::map<std::string, std::string> before;  // files; "name/" for folders
  std::string failure;                        // after "catch "; empty for none
  std::map<std::string, std::string> after;   // without GAME.EXE unless listed
  std::uint64_t cut_tail = 0;                 // bytes taken off the archive's end
};

recipe one(std::string name, std::string data) {
  recipe a;
  a.entries = {{std::move(name), std::move(data)}};
  return a;
}

// An archive whose one entry `name` must be refused, leaving the directory
// as `before` made it.
extractcase refused(const char* what, const std::string& name,
                    const std::map<std::string, std::string>& before = {}) {
  return extractcase{what, one(name, "evil"), before, "Cannot open or create file '" + name + "'",
                     before};
}

// `path` inside the sandbox as a Windows path from the root of the current
// drive: "\tmp\...\name" (on POSIX an ordinary name with backslashes).
std::string from_root(const fs::path& path) {
  std::string text = path.generic_string();
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  return text;
}

// Names that climb out of the working directory, or absolute ones, point
// into `box`, so that a refusal that fails writes where the case looks.
std::vector<extractcase> extract_cases(const testkit::sandbox& box) {
  recipe twice;
  twice.entries = {{"SAME.TXT", "first"}, {"SAME.TXT", "second!"}};
  recipe self;
  self.entries = {{"GAME.EXE", "replaced"}, {"AFTER.TXT", "still here"}};
  recipe tail_empty;
  tail_empty.entries = {{"DATA.BIN", "12345"}, {"LAST.BIN", ""}};
  const std::string euro = "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC.txt";

  return {
      {"overwrites an existing file",
       one("OLD.TXT", "new"),
       {{"OLD.TXT", "old old old"}},
       "",
       {{"OLD.TXT", "new"}}},
      {"same name twice: the later wins", twice, {}, "", {{"SAME.TXT", "second!"}}},
      {"entry named like the archive",
       self,
       {},
       "",
       {{"GAME.EXE", "replaced"}, {"AFTER.TXT", "still here"}}},
      {"zero-size last entry at the file's end",
       tail_empty,
       {},
       "",
       {{"DATA.BIN", "12345"}, {"LAST.BIN", ""}}},
      {"into an existing subdirectory",
       one("SUB/A.BIN", "inner"),
       {{"SUB/", ""}},
       "",
       {{"SUB/", ""}, {"SUB/A.BIN", "inner"}}},
      {"backslash separates too",
       one("DATA\\A.BIN", "inner"),
       {{"DATA/", ""}},
       "",
       {{"DATA/", ""}, {"DATA/A.BIN", "inner"}}},
      {"a name beyond ASCII", one(euro, "summer"), {}, "", {{euro, "summer"}}},
      {"two leading dots and a letter", one("..a", "dots"), {}, "", {{"..a", "dots"}}},
      {"three leading dots", one("...txt", "dots"), {}, "", {{"...txt", "dots"}}},
      {"missing subdirectory",
       one("NODIR/A.TXT", "x"),
       {},
       "Cannot open or create file 'NODIR/A.TXT'",
       {}},
      {"name of an existing directory",
       one("FOLDER", "x"),
       {{"FOLDER/", ""}},
       "Cannot open or create file 'FOLDER'",
       {{"FOLDER/", ""}}},
      {"corrupt entry leaves an existing file untouched",
       one("KEEP.TXT", std::string(100, 'k')),
       {{"KEEP.TXT", "precious"}},
       "ArrayBoundsError tamsel(73)",
       {{"KEEP.TXT", "precious"}},
       1},
      {"refused name is still a bounds error when its bytes are missing",
       one("../KEEP", std::string(10, 'k')),
       {},
       "ArrayBoundsError tamsel(73)",
       {},
       1},
      refused("absolute with slash", (box.base() / "escape-abs").generic_string()),
      refused("absolute with backslash", from_root(box.base() / "escape-back")),
      // Drive-relative names land in the working directory, even under an
      // emulator of Windows: its drive Z: is the one the directory is on.
      refused("drive prefix", "Z:tamsel-escape"),
      refused("drive prefix, lower case", "z:tamsel-escape"),
      refused("drive prefix, lower case, with a separator",
              "z:" + from_root(box.base() / "escape-drive")),
      refused("parent directory", ".."),
      refused("parent with slash", "../tamsel-escape"),
      refused("parent with backslash", "..\\tamsel-escape"),
      refused("parent in the middle", "a/../../tamsel-escape", {{"a/", ""}}),
      // Out of the sandbox itself: where the run is confined, the system
      // refuses what the tool let through.
      refused("parents beyond the sandbox", "../../../../tamsel-escape"),
      refused("parent at the end", "SUB\\..", {{"SUB/", ""}}),
  };
}

// Names that Windows would send to a device or to the parent directory.
// On other systems they are ordinary file names.
std::vector<extractcase> windows_only_cases() {
  return {
      refused("console device", "CON"),
      refused("null device with an extension", "nul.txt"),
      refused("device name with blanks before the extension", "AUX .DAT"),
      refused("serial port", "COM1"),
      refused("printer port, lower case", "lpt9.bin"),
      refused("device in a subdirectory", "SUB\\PRN", {{"SUB/", ""}}),
      refused("parent with a trailing blank", ".. \\tamsel-escape"),
      refused("three dots", ".../tamsel-escape"),
      refused("dots and blanks", "SUB/. ./tamsel-escape", {{"SUB/", ""}}),
      refused("parent with trailing dots", "...."),
      refused("an alternate data stream", "A.TXT:secret"),
      refused("a stream that would make a folder", "NEW::$INDEX_ALLOCATION"),
      refused("a stream in a subdirectory", "SUB\\x:y", {{"SUB/", ""}}),
  };
}

void expect_case(extractcase& c, testkit::sandbox& box) {
  SCOPED_TRACE(c.what);
  box.reset();
  const fs::path& dir = box.work();
  for (const auto& [name, bytes] : c.before) {
    if (name.back() == '/') {
      fs::create_directory(dir / name);
    } else {
      testkit::write_file(dir / name, bytes);
    }
  }
  testkit::archiveimage img(c.a);
  img.cut_tail(c.cut_tail);
  testkit::write_file(dir / "GAME.EXE", img.bytes());
  // What the names would reach beyond the sandbox, had they been there.
  std::vector<std::string> names;
  for (const auto& e : c.a.entries) names.push_back(e.name);
  std::vector<fs::path> beyond;
  for (const fs::path& p : box.beyond(names)) {
    if (!fs::exists(fs::symlink_status(p))) beyond.push_back(p);
  }
  // The tool cannot write beyond the sandbox where the system allows that.
  const auto r = under_test().run(dir, {"GAME.EXE"}, under_test().confined_to(box.base()));
  EXPECT_EQ(r.out, listing_header("GAME.EXE") + lines(img) +
                       (c.failure.empty() ? "" : "catch " + c.failure + "\r\n"));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, c.failure.empty() ? 0 : 1);
  if (c.after.count("GAME.EXE") == 0) c.after["GAME.EXE"] = img.bytes();
  EXPECT_EQ(testkit::snapshot(dir), c.after);
  EXPECT_EQ(box.outside_changes(), "") << "nothing outside";
  for (const fs::path& p : beyond) {
    if (!fs::exists(fs::symlink_status(p))) continue;
    ADD_FAILURE() << "written outside the sandbox, now removed: " << p;
    std::error_code ignored;
    fs::remove_all(p, ignored);
  }
}

TEST(Extract, EachCaseLeavesExactlyItsFiles) {
  testkit::sandbox box;
  for (extractcase& c : extract_cases(box)) expect_case(c, box);
}

TEST(Extract, WindowsRefusesDevicesAndDisguisedParents) {
  if (!under_test().win32()) GTEST_SKIP() << "these are plain file names elsewhere";
  testkit::sandbox box;
  for (extractcase& c : windows_only_cases()) expect_case(c, box);
}

TEST(Extract, WriteThatStoresNothingFailsAndKeepsEarlierEntries) {
  if (!under_test().posix()) GTEST_SKIP() << "file-size limits are a POSIX facility";
  testkit::tempdir dir;
  recipe a;
  a.entries = {{"SMALL.BIN", std::string(1000, 's')},
               {"BIG.BIN", std::string(20000, 'b')},
               {"NEVER.BIN", "n"}};
  const testkit::archiveimage img(a);
  testkit::write_file(dir / "GAME.EXE", img.bytes());
  testkit::conditions lim;
  lim.file_size = 8192;  // BIG.BIN is cut at 8192 bytes, then takes no more
  const auto r = under_test().run(dir.path(), {"GAME.EXE"}, lim);
  EXPECT_EQ(r.out,
            listing_header("GAME.EXE") + lines(img, 2) + "catch unable to write to stream\r\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(testkit::read_file(dir / "SMALL.BIN"), std::string(1000, 's'));
  EXPECT_EQ(testkit::read_file(dir / "BIG.BIN"), std::string(8192, 'b'));
  EXPECT_FALSE(fs::exists(dir / "NEVER.BIN"));
}

// --- Standard output's buffering ------------------------------------------

// The sizes of the tool's writes to standard output, seen through strace.
std::vector<std::size_t> stdout_writes(const fs::path& dir, const std::vector<std::string>& args,
                                       const testkit::conditions& lim, std::string& out) {
  const std::string log = (dir / "strace.log").string();
  // A leak check at exit cannot stop a traced process's threads, so a build
  // with sanitizers runs without it here.
  std::vector<std::string> argv = {"strace",
                                   "-qq",
                                   "-e",
                                   "trace=write",
                                   "-e",
                                   "signal=none",
                                   "-E",
                                   "ASAN_OPTIONS=detect_leaks=0",
                                   "-o",
                                   log,
                                   fs::absolute(under_test().command).string()};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto r = testkit::run_process(argv, dir, lim);
  EXPECT_EQ(r.status, 0);
  out = r.out;
  std::vector<std::size_t> sizes;
  std::istringstream lines(testkit::read_file(log));
  for (std::string l; std::getline(lines, l);) {
    if (l.rfind("write(1, ", 0) != 0) continue;
    sizes.push_back(std::stoul(l.substr(l.rfind('=') + 1)));
  }
  fs::remove(log);
  return sizes;
}

class Buffering : public testing::Test {
 protected:
  void SetUp() override {
    if (!under_test().posix() || !under_test().emulator.empty()) {
      GTEST_SKIP() << "write sizes are traced on a native POSIX build only";
    }
    if (!testkit::on_path("strace")) GTEST_SKIP() << "strace is not installed";
    recipe a;
    for (int i = 0; i < 1500; ++i) a.entries.push_back({"F" + std::to_string(i), ""});
    testkit::write_file(dir_ / "MANY.EXE", build(a));
  }
  testkit::tempdir dir_;
};

TEST_F(Buffering, RedirectedOutputGoesInBlocksOf16KiB) {
  std::string out;
  const auto sizes = stdout_writes(dir_.path(), {"MANY.EXE"}, {}, out);
  ASSERT_GE(sizes.size(), 3u) << "1500 lines make more than 32 KiB";
  std::size_t total = 0;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    if (i + 1 < sizes.size()) {
      EXPECT_EQ(sizes[i], 16384u) << "write " << i;
    }
    total += sizes[i];
  }
  EXPECT_EQ(total, out.size());
  EXPECT_EQ(out.find("\r\r"), std::string::npos);
}

TEST_F(Buffering, TerminalOutputGoesALineAtATime) {
  testkit::conditions lim;
  lim.terminal_out = true;
  std::string out;
  const auto sizes = stdout_writes(dir_.path(), {"MANY.EXE"}, lim, out);
  EXPECT_EQ(sizes.size(), 4u + 1500u) << "one write per line";
  std::size_t total = 0;
  for (std::size_t s : sizes) total += s;
  EXPECT_EQ(total, out.size());
  EXPECT_EQ(out.substr(0, 2), "\r\n");
  EXPECT_EQ(out.find("\r\r"), std::string::npos) << "CR LF is never doubled";
}

// --- Archives read from pipes ----------------------------------------------

// How an archive's bytes reach the tool: the script runs with the archive
// file as $1, a FIFO's path as $2, another archive (two_entries()) as $3
// and the tool's command after them.
struct reach {
  const char* what;
  const char* script;
  bool posix_only;  // Wine shows a FIFO to Windows as a pipe, but not these paths
};

const reach kReaches[] = {
    {"a regular file", R"(exec "${@:4}" "$1")", false},
    {"a pipe as /dev/stdin", R"(cat "$1" | "${@:4}" /dev/stdin)", true},
    {"process substitution", R"("${@:4}" <(cat "$1"))", true},
    // The writer comes late: the tool's open waits for it. (Wine's does
    // not: it finds a FIFO without a writer empty.) A writer that nobody
    // reads gives up after a while, so that a failing run ends.
    {"a FIFO whose writer comes later",
     R"({ sleep 0.2; timeout 20 sh -c 'cat "$1" > "$2"' sh "$1" "$2"; } &
        "${@:4}" "$2"; s=$?; wait; exit $s)",
     true},
    // The writer is there first (on POSIX its open waits for the tool's);
    // under Wine the tool must find it there.
    {"a FIFO whose writer is there first",
     R"(cat "$1" > "$2" & "${@:4}" "$2"; s=$?; wait; exit $s)", false},
};

struct reached {
  testkit::result r;
  std::string path;  // the path the tool was given, as its first header shows it
  std::string next;  // the path of the other archive
  testkit::dirstate files;
};

// Runs the tool on `bytes` reached as `how`, in a fresh working directory
// (the archive and the FIFO lie outside it), with the tool's address space
// limited to `address_space` bytes when that is not 0.
reached run_reached(const reach& how, const std::string& bytes,
                    unsigned long long address_space = 0) {
  testkit::tempdir in, work;
  testkit::write_file(in / "GAME.EXE", bytes);
  testkit::write_file(in / "NEXT.EXE", build(two_entries()));
  EXPECT_EQ(::mkfifo((in / "fifo").c_str(), 0600), 0) << std::strerror(errno);
  std::vector<std::string> argv = {"bash",
                                   "-c",
                                   how.script,
                                   "bash",
                                   (in / "GAME.EXE").string(),
                                   (in / "fifo").string(),
                                   (in / "NEXT.EXE").string()};
  const std::vector<std::string> tool =
      under_test().command_line(fs::absolute(under_test().command).string());
  argv.insert(argv.end(), tool.begin(), tool.end());
  testkit::conditions lim;
  lim.address_space = address_space;
  reached got{testkit::run_process(argv, work.path(), lim, under_test().emulator_environment),
              "",
              (in / "NEXT.EXE").string(),
              {}};
  const std::size_t open = got.r.out.find("\r\n[");
  const std::size_t close = got.r.out.find("]\r\n");
  if (open != std::string::npos && close != std::string::npos && close > open) {
    got.path = got.r.out.substr(open + 3, close - open - 3);
  }
  got.files = testkit::snapshot(work.path());
  return got;
}

class Piped : public testing::Test {
 protected:
  void SetUp() override {
    if (!under_test().posix() && !under_test().win32()) {
      GTEST_SKIP() << "no pipes known for " << under_test().platform;
    }
    if (!testkit::on_path("bash")) GTEST_SKIP() << "bash is not installed";
  }
};

// An archive whole, and cut inside its name list and inside an entry's
// data: through a pipe or FIFO the tool prints and writes what it does for
// a regular file holding the same bytes.
TEST_F(Piped, PipeAndFifoGiveWhatTheRegularFileGives) {
  recipe a;
  a.entries = {{"README.TXT", "read me"}, {"BIG.BIN", std::string(60000, 'b')}, {"LAST", "end"}};
  const testkit::archiveimage img(a);
  struct row {
    const char* what;
    std::size_t length;
    std::size_t lines;    // complete entry lines
    std::string failure;  // after "catch "; empty for none
    testkit::dirstate files;
  } rows[] = {
      {"the whole archive",
       img.bytes().size(),
       3,
       "",
       {{"README.TXT", "read me"}, {"BIG.BIN", std::string(60000, 'b')}, {"LAST", "end"}}},
      {"ending inside the name list",
       static_cast<std::size_t>(img.names_start()) + 5,
       0,
       "ArrayBoundsError tamsel(68)",
       {}},
      {"ending inside an entry's data",
       static_cast<std::size_t>(img.entry_offset(1)) + 1000,
       2,
       "ArrayBoundsError tamsel(73)",
       {{"README.TXT", "read me"}}},
  };
  for (const row& r : rows) {
    const std::string bytes = img.bytes().substr(0, r.length);
    for (const reach& how : kReaches) {
      if (how.posix_only && !under_test().posix()) continue;
      SCOPED_TRACE(std::string(r.what) + ", " + how.what);
      const reached got = run_reached(how, bytes);
      if (got.path.empty()) {
        ADD_FAILURE() << "no listing: " << got.r.out << got.r.err;
        continue;
      }
      EXPECT_EQ(got.r.out, listing_header(got.path) + lines(img, r.lines) +
                               (r.failure.empty() ? "" : "catch " + r.failure + "\r\n"));
      EXPECT_EQ(got.r.err, "");
      EXPECT_EQ(got.r.status, r.failure.empty() ? 0 : 1);
      EXPECT_EQ(got.files, r.files);
    }
  }
}

// A character device is not a pipe: it is read as a file of the size it
// reports, 0, and never read to an end that /dev/zero does not have.
TEST_F(Piped, CharacterDevicesReadAsTheirSizeZero) {
  if (!under_test().posix()) GTEST_SKIP() << "device paths of POSIX";
  testkit::tempdir dir;
  testkit::write_file(dir / "NEXT.EXE", build(two_entries()));
  const auto r = under_test().run(dir.path(), {"/dev/null", "/dev/zero", "NEXT.EXE"});
  EXPECT_EQ(r.out, "catch ArrayBoundsError tamsel(40)\r\ncatch ArrayBoundsError tamsel(40)\r\n" +
                       listing_header("NEXT.EXE") + line("A", 0x36, 3) + line("BC", 0x39, 300));
  EXPECT_EQ(r.status, 1);
}

// A pipe's archive grows in memory with what arrives; one larger than the
// memory the tool may have ends in an empty catch line, and the next path
// is still handled.
TEST_F(Piped, PipeTooLargeToHoldEndsInAnEmptyCatchLine) {
  if (!under_test().posix() || !under_test().emulator.empty() || TAMSEL_SANITIZED) {
    GTEST_SKIP() << "needs an address-space limit on the tool itself";
  }
  recipe a;
  for (int i = 0; i < 800; ++i) {
    a.entries.push_back({"E" + std::to_string(i), std::string(60000, 'e')});
  }
  const std::string bytes = build(a);
  ASSERT_GT(bytes.size(), 45u << 20);
  const reach how = {"a pipe, then a regular file", R"(cat "$1" | "${@:4}" /dev/stdin "$3")", true};
  // 32 MiB for bash, cat and the tool each.
  const reached got = run_reached(how, bytes, 32u << 20);
  EXPECT_EQ(got.r.out,
            "catch \r\n" + listing_header(got.next) + line("A", 0x36, 3) + line("BC", 0x39, 300));
  EXPECT_EQ(got.r.err, "");
  EXPECT_EQ(got.r.status, 1);
  EXPECT_EQ(got.files, (testkit::dirstate{{"A", "abc"}, {"BC", std::string(300, 'q')}}));
}

// --- Archives of any size, in constant memory ------------------------------

TEST(Memory, HugeSparseArchiveIsUnpacked) {
  testkit::tempdir dir;
  const fs::path huge = dir / "HUGE.EXE";
  testkit::write_file(huge, build(two_entries()));
  std::error_code ec;
  fs::resize_file(huge, std::uintmax_t{1} << 42, ec);  // 4 TiB, sparse
  if (ec) GTEST_SKIP() << "this file system holds no 4 TiB sparse file: " << ec.message();
  const auto r = under_test().run(dir.path(), {"HUGE.EXE"});
  EXPECT_EQ(r.out, listing_header("HUGE.EXE") + line("A", 0x36, 3) + line("BC", 0x39, 300));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(testkit::read_file(dir / "A"), "abc");
}

TEST(Memory, HeadTooLargeToHoldEndsInAnEmptyCatchLine) {
  if (!under_test().posix() || !under_test().emulator.empty() || TAMSEL_SANITIZED) {
    GTEST_SKIP() << "needs an address-space limit on the tool itself";
  }
  // A name list with no end: 96 MiB of name bytes without a zero, behind a
  // 32 MiB limit on the tool's address space.
  testkit::tempdir dir;
  const testkit::archiveimage no_names{recipe{}};
  std::string bytes = no_names.bytes().substr(0, static_cast<std::size_t>(no_names.names_start()));
  bytes.resize(96u << 20, 'N');
  testkit::write_file(dir / "LONG.EXE", bytes);
  testkit::write_file(dir / "NEXT.EXE", build(two_entries()));
  testkit::conditions lim;
  lim.address_space = 32u << 20;
  const auto r = under_test().run(dir.path(), {"LONG.EXE", "NEXT.EXE"}, lim);
  EXPECT_EQ(r.out,
            "catch \r\n" + listing_header("NEXT.EXE") + line("A", 0x36, 3) + line("BC", 0x39, 300));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 1);
}

// Just above the least address space the tool loads in, the C++ run time
// may not get its reserve for exceptions, so that memory running out can
// raise nothing. Under every limit from there on the usage line comes, or
// the top-level handler's line for memory that ran out; never a signal.
TEST(Memory, StartUpUnderTheLeastSpaceEndsInTheOutOfMemoryLine) {
  if (!under_test().posix() || !under_test().emulator.empty() || TAMSEL_SANITIZED) {
    GTEST_SKIP() << "needs an address-space limit on the tool itself";
  }
  testkit::tempdir dir;
  const std::string usage_line =
      "usage: " + fs::canonical(under_test().command).string() + " [filename]\r\n";
  std::size_t outs = 0;
  const bool started = testkit::sweep_start_up(
      [&](unsigned long long space) {
        testkit::conditions lim;
        lim.address_space = space;
        return under_test().run(dir.path(), {}, lim);
      },
      512u << 10,
      [&](unsigned long long space, const testkit::result& r) {
        SCOPED_TRACE("under " + std::to_string(space >> 10) + " KiB");
        EXPECT_EQ(r.signal, 0) << r.err;
        if (r.status == 0) {
          EXPECT_EQ(r.out, usage_line);
        } else {
          ++outs;
          EXPECT_EQ(r.status, 1);
          EXPECT_EQ(r.out, "");
          EXPECT_EQ(r.err, "Error: Out of memory\r\n");
        }
      });
  ASSERT_TRUE(started) << "the tool does not start under 256 MiB";
  std::cout << "[   INFO   ] limits that ran out of memory at start-up: " << outs << "\n";
}

// A head of a million names and records, 8.6 MiB, whose first entry is
// refused at once: held in the image and walked there, it needs little
// more memory than its own bytes (at most 1.5 times them and 8 MiB), not
// a record per entry beside them.
TEST(Memory, ALongHeadIsUnpackedInLittleMoreThanItsOwnBytes) {
  if (!under_test().posix() || !under_test().emulator.empty() || TAMSEL_SANITIZED) {
    GTEST_SKIP() << "needs an address-space limit on the tool itself";
  }
  recipe a;
  a.entries.reserve(1000000);
  a.entries.push_back({"/X", ""});
  while (a.entries.size() < 1000000) {
    const std::size_t i = a.entries.size();
    a.entries.push_back(
        {{static_cast<char>('A' + i % 26), static_cast<char>('A' + i / 26 % 26)}, ""});
  }
  const testkit::archiveimage img(a);
  ASSERT_EQ(img.size(), img.data_start()) << "the head is the whole file";
  testkit::tempdir dir;
  testkit::write_file(dir / "LONG.EXE", img.bytes());
  testkit::write_file(dir / "NEXT.EXE", build(two_entries()));
  testkit::conditions lim;
  lim.address_space = img.size() * 3 / 2 + (8u << 20);
  const auto r = under_test().run(dir.path(), {"LONG.EXE", "NEXT.EXE"}, lim);
  EXPECT_EQ(r.out, listing_header("LONG.EXE") + line("/X", img.data_start() & 0xFFFF, 0) +
                       "catch Cannot open or create file '/X'\r\n" + listing_header("NEXT.EXE") +
                       line("A", 0x36, 3) + line("BC", 0x39, 300));
  EXPECT_EQ(r.status, 1);
}

// An archive of several MiB, larger than what the tool reads at a time; one
// entry in the middle is named like the archive and overwrites it, and the
// entries after it must still be the archive's original bytes.
TEST(Extract, LargeArchiveLandsExactlyAlsoWhenItOverwritesItself) {
  testkit::tempdir dir;
  recipe a;
  std::uint32_t state = 12345;
  for (int i = 0; i < 60; ++i) {
    std::string data(60000 + i, '\0');
    for (char& c : data) {
      state = state * 1103515245u + 12345u;
      c = static_cast<char>(state >> 24);
    }
    const std::string name = i == 30 ? "GAME.EXE" : "E" + std::to_string(i) + ".BIN";
    a.entries.push_back({name, data});
  }
  const testkit::archiveimage img(a);
  ASSERT_GT(img.size(), 3u * 1024 * 1024);
  testkit::write_file(dir / "GAME.EXE", img.bytes());
  const auto r = under_test().run(dir.path(), {"GAME.EXE"});
  EXPECT_EQ(r.err, "");
  std::map<std::string, std::string> expected;
  for (const auto& e : a.entries) expected[e.name] = e.data;
  EXPECT_EQ(r.out, listing_header("GAME.EXE") + lines(img));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(testkit::snapshot(dir.path()), expected);
}

}  // namespace
}  // namespace tamsel
