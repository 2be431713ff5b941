// End-to-end cases: the built tool runs in a fresh directory on archives
// from the test-side writer; standard output, standard error, the exit
// status and every file left behind are compared byte for byte.
//
// The tool under test is TAMSEL_COMMAND (default: this build's tool), run
// through TAMSEL_EMULATOR when that is set; TAMSEL_PLATFORM says which
// system it was built for, which decides the system's own texts. Each
// defaults to the build's TAMSEL_E2E_* setting. For win32 the texts come
// from the system under test itself: TAMSEL_PROBE (by default
// win32_probe.exe beside the tool) and Wine's winepath.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <fstream>
#include <string>
#include <vector>

#include "testkit/archive_writer.h"
#include "testkit/outcome.h"
#include "testkit/process.h"
#include "testkit/tempdir.h"

namespace tamsel {
namespace {

namespace fs = std::filesystem;
using testkit::archive;
using testkit::build;

// The tool under test and what its system says.
struct tool {
  std::string command = testkit::env_or("TAMSEL_COMMAND", TAMSEL_DEFAULT_COMMAND);
  std::string emulator = testkit::env_or("TAMSEL_EMULATOR", TAMSEL_DEFAULT_EMULATOR);
  std::string platform = testkit::env_or("TAMSEL_PLATFORM", TAMSEL_DEFAULT_PLATFORM);
  // Windows only: the helper that prints the system's text for an error
  // code, built beside the tool by the same build.
  std::string probe = testkit::env_or(
      "TAMSEL_PROBE",
      *TAMSEL_DEFAULT_PROBE != '\0'
          ? TAMSEL_DEFAULT_PROBE
          : (fs::path(command).parent_path() / "win32_probe.exe").string());
  // What an emulator of Windows (Wine) needs: no debug chatter on standard
  // error, and UTF-8 as the Unix side's file-name encoding, so that a name
  // beyond ASCII lands as the same bytes as on POSIX.
  std::vector<std::string> emulator_environment =
      platform != "win32" ? std::vector<std::string>{}
                       : std::vector<std::string>{"WINEDEBUG=-all", "LC_ALL=C.UTF-8"};

  bool posix() const { return platform == "posix"; }
  bool win32() const { return platform == "win32"; }

  testkit::result run(const fs::path& cwd, const std::vector<std::string>& args,
                      const testkit::limits& lim = {}) const {
    std::vector<std::string> argv;
    if (!emulator.empty()) argv.push_back(emulator);
    argv.push_back(fs::absolute(command).string());
    argv.insert(argv.end(), args.begin(), args.end());
    return testkit::run_process(argv, cwd, lim, emulator_environment);
  }

  // The full path the tool reports for itself.
  std::string program_path() const {
    if (posix()) return fs::canonical(command).string();
    // The Windows side's name of the file that the emulator runs.
    if (win32()) return ask({"winepath", "-w", fs::absolute(command).string()});
    ADD_FAILURE() << "no program path known for platform " << platform;
    return "";
  }

  // The system's text for a path that does not exist, and for reading a
  // directory (which Windows refuses as access denied).
  std::string not_found() const { return text(ENOENT, 2 /* ERROR_FILE_NOT_FOUND */); }
  std::string is_directory() const { return text(EISDIR, 5 /* ERROR_ACCESS_DENIED */); }
  // ... and for opening a path with a wildcard in it, taken as typed: no
  // such file on POSIX; on Windows the lookup matches a file but the open
  // refuses the name.
  std::string wildcard_path() const { return text(ENOENT, 123 /* ERROR_INVALID_NAME */); }

 private:
  std::string text(int posix_code, unsigned long windows_code) const {
    if (posix()) return std::strerror(posix_code);
    if (win32()) return ask({probe, "message", std::to_string(windows_code)});
    ADD_FAILURE() << "no system texts known for platform " << platform;
    return "";
  }

  // Runs a program of the system under test (through the emulator) and
  // returns its output without the line end.
  std::string ask(const std::vector<std::string>& args) const {
    std::vector<std::string> argv;
    if (!emulator.empty()) argv.push_back(emulator);
    argv.insert(argv.end(), args.begin(), args.end());
    testkit::result r =
        testkit::run_process(argv, fs::temp_directory_path(), {}, emulator_environment);
    while (!r.out.empty() && (r.out.back() == '\n' || r.out.back() == '\r')) r.out.pop_back();
    EXPECT_EQ(r.status, 0) << args[0] << " failed: " << r.err;
    EXPECT_FALSE(r.out.empty()) << args[0] << " printed nothing";
    return r.out;
  }
};

const tool& under_test() {
  static const tool t;
  return t;
}

std::string listing_header(const std::string& path) {
  return "\r\n[" + path + "]\r\nfile name     : offset  : size\r\n"
         "-------------------------------\r\n";
}

std::string line(const std::string& name, std::uint64_t offset, unsigned size) {
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, "%13s : 0x%05llx : %5u\r\n", name.c_str(),
                static_cast<unsigned long long>(offset), size);
  return buffer;
}

archive two_entries() {
  archive a;
  a.entries = {{"A", "abc"}, {"BC", std::string(300, 'q')}};
  return a;
}

// --- The driver ---------------------------------------------------------

TEST(Driver, NoArgumentsPrintsUsage) {
  testkit::tempdir dir;
  const auto r = under_test().run(dir.path(), {});
  EXPECT_EQ(r.out, "usage: " + under_test().program_path() + " [filename]\r\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(testkit::snapshot(dir.path()).empty());
}

TEST(Driver, GoesOnAfterAMissingFileAndReportsFailure) {
  testkit::tempdir dir;
  testkit::write_file(dir / "GAME.EXE", build(two_entries()));
  const auto r = under_test().run(dir.path(), {"missing.exe", "GAME.EXE"});
  EXPECT_EQ(r.out, "catch missing.exe: " + under_test().not_found() + "\r\n" +
                       listing_header("GAME.EXE") + line("A", 0x36, 3) +
                       line("BC", 0x39, 300));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 1) << "a run in which a file failed is not a success";
}

TEST(Driver, ArgumentsArriveAsTypedWithBlanksAndWildcards) {
  testkit::tempdir dir;
  testkit::write_file(dir / "MY GAME.EXE", build(two_entries()));
  const auto r = under_test().run(dir.path(), {"*.EXE", "MY GAME.EXE"});
  EXPECT_EQ(r.out, "catch *.EXE: " + under_test().wildcard_path() + "\r\n" +
                       listing_header("MY GAME.EXE") + line("A", 0x36, 3) +
                       line("BC", 0x39, 300));
  EXPECT_EQ(r.status, 1);
}

TEST(Driver, DirectoryPassesTheLookupAndFailsTheRead) {
  testkit::tempdir dir;
  fs::create_directory(dir / "folder");
  const auto r = under_test().run(dir.path(), {"folder"});
  EXPECT_EQ(r.out, "catch folder: " + under_test().is_directory() + "\r\n");
  EXPECT_EQ(r.status, 1);
}

TEST(Driver, FileTooLargeForThirtyTwoBitsIsOutOfMemory) {
  if (!under_test().win32()) GTEST_SKIP() << "a 64-bit process may well hold 3 GiB";
  testkit::tempdir dir;
  testkit::write_file(dir / "BIG.EXE", "MZ");
  fs::resize_file(dir / "BIG.EXE", std::uint64_t{3} << 30);  // sparse: no disk used
  testkit::write_file(dir / "NEXT.EXE", build(two_entries()));
  const auto r = under_test().run(dir.path(), {"BIG.EXE", "NEXT.EXE"});
  EXPECT_EQ(r.out, "catch \r\n" + listing_header("NEXT.EXE") + line("A", 0x36, 3) +
                       line("BC", 0x39, 300));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 1);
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
  const auto r = testkit::run_process({(odd / "tamsel").string()}, dir.path());
  EXPECT_EQ(r.out, "usage: " + (dir.path() / "odd").string());
  EXPECT_EQ(r.err, "Error: 4invalid UTF-8 sequence\r\n");
  EXPECT_EQ(r.status, 1);
}

// One file per row: what the tool prints for it, alone on the command line.
struct file_case {
  const char* what;
  std::string bytes;
  std::string out;  // with the file named F.EXE
  int status;
};

std::vector<file_case> file_cases() {
  const std::string h = listing_header("F.EXE");
  // Page counts whose DOS image would end far past the file's end.
  std::string huge = build(archive{});
  testkit::put16(huge, 2, 0xFFFF);
  testkit::put16(huge, 4, 0xFFFF);

  std::string runs_off = build(archive{}).substr(0, 0x24) + "A";

  archive bad_name;
  bad_name.entries = {{"GOOD", "g"}, {"B\xED\xA0\x80" "D", "x"}};

  return {
      {"empty file", "", "catch ArrayBoundsError tamsel(40)\r\n", 1},
      {"one byte M", "M", "catch ArrayBoundsError tamsel(40)\r\n", 1},
      {"one other byte", "X", "F.EXE : not kelbo's archive!\r\n", 0},
      {"M then not Z", "MX\x01\x02\x03\x04", "F.EXE : not kelbo's archive!\r\n", 0},
      {"truncated header", "MZ\x20\x00\x01", "catch ArrayBoundsError tamsel(47)\r\n", 1},
      {"no names at all", build(archive{}), h, 0},
      {"huge page counts", huge, h, 0},
      {"name list running to the end", runs_off,
       h + "catch ArrayBoundsError tamsel(68)\r\n", 1},
      {"truncated record table", build(two_entries()).substr(0, 0x2A + 3),
       h + "catch ArrayBoundsError tamsel(68)\r\n", 1},
      {"name that is not UTF-8", build(bad_name),
       h + line("GOOD", 0x3C, 1) + "        B" + "catch 4invalid UTF-8 sequence\r\n", 1},
  };
}

TEST(Driver, EachKindOfFileEndsInItsLineAndTheRunGoesOn) {
  for (const file_case& c : file_cases()) {
    SCOPED_TRACE(c.what);
    testkit::tempdir dir;
    testkit::write_file(dir / "F.EXE", c.bytes);
    testkit::write_file(dir / "NEXT.EXE", build(two_entries()));
    const auto r = under_test().run(dir.path(), {"F.EXE", "NEXT.EXE"});
    EXPECT_EQ(r.out, c.out + listing_header("NEXT.EXE") + line("A", 0x36, 3) +
                         line("BC", 0x39, 300));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, c.status);
  }
}

TEST(Driver, ShippedSampleIsTheWritersSample) {
  EXPECT_EQ(testkit::read_file(TAMSEL_SAMPLE), build(testkit::sample()))
      << "regenerate it with: build/mkarchive --sample examples/sample.exe";
}

// --- Writing entries out -----------------------------------------------

TEST(Extract, SampleEntriesLandByteForByte) {
  testkit::tempdir dir;
  fs::copy_file(TAMSEL_SAMPLE, dir / "sample.exe");
  const auto r = under_test().run(dir.path(), {"sample.exe"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  std::map<std::string, std::string> expected = {
      {"sample.exe", build(testkit::sample())}};
  std::string listing = listing_header("sample.exe");
  std::uint64_t offset = testkit::data_start(testkit::sample());
  for (const auto& e : testkit::sample().entries) {
    expected[e.name] = e.data;
    listing += line(e.name, offset, static_cast<unsigned>(e.data.size()));
    offset += e.data.size();
  }
  EXPECT_EQ(r.out, listing);
  EXPECT_EQ(testkit::snapshot(dir.path()), expected);
}

// One archive per row, named GAME.EXE, run in a directory prepared by
// `setup`; afterwards the directory must hold exactly `files`.
struct extract_case {
  const char* what;
  archive a;
  std::map<std::string, std::string> before;  // files; "name/" for folders
  std::string out_tail;                       // what follows the header
  int status;
  std::map<std::string, std::string> after;   // without GAME.EXE unless listed
};

archive one(std::string name, std::string data) {
  archive a;
  a.entries = {{std::move(name), std::move(data)}};
  return a;
}

std::uint64_t offset_of_single(const std::string& name) {
  return 0x24 + name.size() + 1 + 1 + 6;
}

// An archive whose one entry `name` must be refused, leaving the directory
// as `before` made it.
extract_case refused(const char* what, const std::string& name,
                     const std::map<std::string, std::string>& before = {}) {
  return extract_case{what, one(name, "evil"), before,
                      line(name, offset_of_single(name), 4) +
                          "catch Cannot open or create file '" + name + "'\r\n",
                      1, before};
}

std::vector<extract_case> extract_cases() {
  archive twice;
  twice.entries = {{"SAME.TXT", "first"}, {"SAME.TXT", "second!"}};
  archive self;
  self.entries = {{"GAME.EXE", "replaced"}, {"AFTER.TXT", "still here"}};
  const std::uint64_t self_data = 0x24 + 9 + 10 + 1 + 12;
  archive tail_empty;
  tail_empty.entries = {{"DATA.BIN", "12345"}, {"LAST.BIN", ""}};
  const std::uint64_t tail_data = 0x24 + 9 + 9 + 1 + 12;

  return {
      {"overwrites an existing file", one("OLD.TXT", "new"), {{"OLD.TXT", "old old old"}},
       line("OLD.TXT", offset_of_single("OLD.TXT"), 3), 0, {{"OLD.TXT", "new"}}},
      {"same name twice: the later wins", twice, {},
       line("SAME.TXT", 0x24 + 18 + 1 + 12, 5) + line("SAME.TXT", 0x24 + 18 + 1 + 12 + 5, 7),
       0, {{"SAME.TXT", "second!"}}},
      {"entry named like the archive", self, {},
       line("GAME.EXE", self_data, 8) + line("AFTER.TXT", self_data + 8, 10), 0,
       {{"GAME.EXE", "replaced"}, {"AFTER.TXT", "still here"}}},
      {"zero-size last entry at the file's end", tail_empty, {},
       line("DATA.BIN", tail_data, 5) + line("LAST.BIN", tail_data + 5, 0), 0,
       {{"DATA.BIN", "12345"}, {"LAST.BIN", ""}}},
      {"into an existing subdirectory", one("SUB/A.BIN", "inner"), {{"SUB/", ""}},
       line("SUB/A.BIN", offset_of_single("SUB/A.BIN"), 5), 0,
       {{"SUB/", ""}, {"SUB/A.BIN", "inner"}}},
      {"backslash separates too", one("DATA\\A.BIN", "inner"), {{"DATA/", ""}},
       line("DATA\\A.BIN", offset_of_single("DATA\\A.BIN"), 5), 0,
       {{"DATA/", ""}, {"DATA/A.BIN", "inner"}}},
      {"a name beyond ASCII", one("\xC3\xA9t\xC3\xA9 \xE2\x82\xAC.txt", "summer"), {},
       line("\xC3\xA9t\xC3\xA9 \xE2\x82\xAC.txt",
            offset_of_single("\xC3\xA9t\xC3\xA9 \xE2\x82\xAC.txt"), 6),
       0, {{"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC.txt", "summer"}}},
      {"missing subdirectory", one("NODIR/A.TXT", "x"), {},
       line("NODIR/A.TXT", offset_of_single("NODIR/A.TXT"), 1) +
           "catch Cannot open or create file 'NODIR/A.TXT'\r\n",
       1, {}},
      {"name of an existing directory", one("FOLDER", "x"), {{"FOLDER/", ""}},
       line("FOLDER", offset_of_single("FOLDER"), 1) +
           "catch Cannot open or create file 'FOLDER'\r\n",
       1, {{"FOLDER/", ""}}},
      refused("absolute with slash", "/tmp/tamsel-escape-abs"),
      refused("absolute with backslash", "\\tamsel-escape"),
      refused("drive prefix", "C:tamsel-escape"),
      refused("drive prefix, lower case", "z:\\tamsel-escape"),
      refused("parent directory", ".."),
      refused("parent with slash", "../tamsel-escape"),
      refused("parent with backslash", "..\\tamsel-escape"),
      refused("parent in the middle", "a/../../tamsel-escape"),
      refused("parent at the end", "SUB\\.."),
  };
}

// Names that Windows would send to a device or to the parent directory.
// On other systems they are ordinary file names.
std::vector<extract_case> windows_only_cases() {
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
  };
}

void expect_case(extract_case& c) {
  SCOPED_TRACE(c.what);
  testkit::tempdir outer;
  const fs::path dir = outer / "work";
  fs::create_directory(dir);
  for (const auto& [name, bytes] : c.before) {
    if (name.back() == '/') {
      fs::create_directory(dir / name);
    } else {
      testkit::write_file(dir / name, bytes);
    }
  }
  const std::string bytes = build(c.a);
  testkit::write_file(dir / "GAME.EXE", bytes);
  const auto r = under_test().run(dir, {"GAME.EXE"});
  EXPECT_EQ(r.out, listing_header("GAME.EXE") + c.out_tail);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, c.status);
  if (c.after.count("GAME.EXE") == 0) c.after["GAME.EXE"] = bytes;
  EXPECT_EQ(testkit::snapshot(dir), c.after);
  EXPECT_EQ(testkit::snapshot(outer.path()).size(), 1 + c.after.size()) << "nothing outside";
  EXPECT_FALSE(fs::exists("/tmp/tamsel-escape-abs"));
}

TEST(Extract, EachCaseLeavesExactlyItsFiles) {
  for (extract_case& c : extract_cases()) expect_case(c);
}

TEST(Extract, WindowsRefusesDevicesAndDisguisedParents) {
  if (!under_test().win32()) GTEST_SKIP() << "these are plain file names elsewhere";
  for (extract_case& c : windows_only_cases()) expect_case(c);
}

TEST(Extract, CorruptEntryLeavesAnExistingFileUntouched) {
  testkit::tempdir dir;
  archive a;
  a.entries = {{"KEEP.TXT", std::string(100, 'k')}};
  const std::string bytes = build(a);
  testkit::write_file(dir / "GAME.EXE", bytes.substr(0, bytes.size() - 1));
  testkit::write_file(dir / "KEEP.TXT", "precious");
  const auto r = under_test().run(dir.path(), {"GAME.EXE"});
  EXPECT_EQ(r.out, listing_header("GAME.EXE") + line("KEEP.TXT", 0x24 + 9 + 1 + 6, 100) +
                       "catch ArrayBoundsError tamsel(73)\r\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(testkit::read_file(dir / "KEEP.TXT"), "precious");
}

TEST(Extract, RefusedNameIsStillABoundsErrorWhenItsBytesAreMissing) {
  testkit::tempdir dir;
  archive a;
  a.entries = {{"../KEEP", std::string(10, 'k')}};
  const std::string bytes = build(a);
  testkit::write_file(dir / "GAME.EXE", bytes.substr(0, bytes.size() - 1));
  const auto r = under_test().run(dir.path(), {"GAME.EXE"});
  EXPECT_EQ(r.out, listing_header("GAME.EXE") + line("../KEEP", 0x24 + 8 + 1 + 6, 10) +
                       "catch ArrayBoundsError tamsel(73)\r\n");
}

TEST(Extract, WriteThatStoresNothingFailsAndKeepsEarlierEntries) {
  if (!under_test().posix()) GTEST_SKIP() << "file-size limits are a POSIX facility";
  testkit::tempdir dir;
  archive a;
  a.entries = {{"SMALL.BIN", std::string(1000, 's')},
               {"BIG.BIN", std::string(20000, 'b')},
               {"NEVER.BIN", "n"}};
  const std::string bytes = build(a);
  testkit::write_file(dir / "GAME.EXE", bytes);
  testkit::limits lim;
  lim.file_size = 8192;  // BIG.BIN is cut at 8192 bytes, then takes no more
  const auto r = under_test().run(dir.path(), {"GAME.EXE"}, lim);
  const std::uint64_t d = testkit::data_start(a);
  EXPECT_EQ(r.out, listing_header("GAME.EXE") + line("SMALL.BIN", d, 1000) +
                       line("BIG.BIN", d + 1000, 20000) +
                       "catch unable to write to stream\r\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(testkit::read_file(dir / "SMALL.BIN"), std::string(1000, 's'));
  EXPECT_EQ(testkit::read_file(dir / "BIG.BIN"), std::string(8192, 'b'));
  EXPECT_FALSE(fs::exists(dir / "NEVER.BIN"));
}

// --- Standard output's buffering ------------------------------------------

// The sizes of the tool's writes to standard output, seen through strace.
std::vector<std::size_t> stdout_writes(const fs::path& dir, const std::vector<std::string>& args,
                                       const testkit::limits& lim, std::string& out) {
  const std::string log = (dir / "strace.log").string();
  // A leak check at exit cannot stop a traced process's threads, so a build
  // with sanitizers runs without it here.
  std::vector<std::string> argv = {"strace", "-qq", "-e", "trace=write", "-e", "signal=none",
                                   "-E", "ASAN_OPTIONS=detect_leaks=0", "-o", log,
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
    archive a;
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
  testkit::limits lim;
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

// --- Files that cannot be held in memory ----------------------------------

TEST(Memory, FileTooLargeToHoldEndsInAnEmptyCatchLine) {
  std::ifstream overcommit("/proc/sys/vm/overcommit_memory");
  int mode = -1;
  overcommit >> mode;
  if (under_test().posix() && mode == 1) {
    GTEST_SKIP() << "memory is overcommitted without limit here: a huge buffer would be granted";
  }
  testkit::tempdir dir;
  const fs::path huge = dir / "HUGE.EXE";
  testkit::write_file(huge, "MZ");
  std::error_code ec;
  fs::resize_file(huge, std::uintmax_t{1} << 42, ec);  // 4 TiB, sparse
  if (ec) GTEST_SKIP() << "this file system holds no 4 TiB sparse file: " << ec.message();
  testkit::write_file(dir / "NEXT.EXE", build(two_entries()));
  const auto r = under_test().run(dir.path(), {"HUGE.EXE", "NEXT.EXE"});
  EXPECT_EQ(r.out, "catch \r\n" + listing_header("NEXT.EXE") + line("A", 0x36, 3) +
                       line("BC", 0x39, 300));
  EXPECT_EQ(r.status, 1);
}

// An archive of several MiB, so that the tool holds it the way it holds
// large files (its own mapping on POSIX); one entry in the middle is named
// like the archive and overwrites it, and the entries after it must still
// come from memory, byte for byte.
TEST(Extract, LargeArchiveLandsExactlyAlsoWhenItOverwritesItself) {
  testkit::tempdir dir;
  archive a;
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
  const std::string bytes = build(a);
  ASSERT_GT(bytes.size(), 3u * 1024 * 1024);
  testkit::write_file(dir / "GAME.EXE", bytes);
  const auto r = under_test().run(dir.path(), {"GAME.EXE"});
  EXPECT_EQ(r.err, "");
  std::string listing = listing_header("GAME.EXE");
  std::map<std::string, std::string> expected;
  std::uint64_t offset = testkit::data_start(a);
  for (const auto& e : a.entries) {
    expected[e.name] = e.data;
    listing += line(e.name, offset, static_cast<unsigned>(e.data.size()));
    offset += e.data.size();
  }
  EXPECT_EQ(r.out, listing);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(testkit::snapshot(dir.path()), expected);
}

}  // namespace
}  // namespace tamsel
