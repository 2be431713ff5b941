// End-to-end cases at the edges of the tool's surroundings: a standard
// output that fails, signals and limits, special files in the way, the
// user's language and a terminal that must not take control characters.
// The files are the primary product: whatever happens to the listing, every
// entry must be written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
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
using testkit::archiveimage;
using testkit::build;
using testkit::listing_header;
using testkit::recipe;
using testkit::two_entries;
using testkit::under_test;

// An archive whose listing is far larger than a pipe holds.
recipe many_entries() {
  recipe a;
  for (int i = 0; i < 3000; ++i) {
    a.entries.push_back({"F" + std::to_string(i) + ".TXT", "data of " + std::to_string(i)});
  }
  return a;
}

std::map<std::string, std::string> files_of(const recipe& a) {
  std::map<std::string, std::string> files;
  for (const auto& e : a.entries) files[e.name] = e.data;
  return files;
}

// The cases that only a POSIX system has the means for.
#define SKIP_UNLESS_POSIX() \
  if (!under_test().posix()) GTEST_SKIP() << "a POSIX facility"

// --- Standard output that fails ---------------------------------------------

TEST(Output, FailingStandardOutputNeverStopsTheUnpacking) {
  const recipe a = many_entries();
  struct row {
    const char* what;
    testkit::conditions lim;
    std::string err;  // standard error, exactly
  };
  testkit::conditions gone, full, closed;
  gone.reader_gone = true;
  full.out_file = "/dev/full";
  closed.closed_out = true;
  const std::vector<row> rows = {
      {"a reader that went away", gone, ""},
      {"a full device", full,
       "Error: standard output: " + under_test().text(ENOSPC, 112 /* ERROR_DISK_FULL */) + "\r\n"},
      {"a closed descriptor", closed,
       "Error: standard output: " + under_test().text(EBADF, 6 /* ERROR_INVALID_HANDLE */) +
           "\r\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    testkit::tempdir dir;
    testkit::write_file(dir / "BIG.EXE", build(a));
    testkit::write_file(dir / "NEXT.EXE", build(two_entries()));
    const auto r2 = under_test().run(dir.path(), {"BIG.EXE", "NEXT.EXE"}, r.lim);
    EXPECT_EQ(r2.signal, 0) << "no signal ends the tool";
    EXPECT_EQ(r2.status, 1);
    EXPECT_EQ(r2.err, r.err);
    auto expected = files_of(a);
    expected["BIG.EXE"] = build(a);
    expected["NEXT.EXE"] = build(two_entries());
    expected["A"] = "abc";
    expected["BC"] = std::string(300, 'q');
    EXPECT_EQ(testkit::snapshot(dir.path()), expected)
        << "every entry of every archive is written, and holds no listing bytes";
  }
}

// On POSIX the pipe is read a little at a time with pauses; on Windows
// (PIPE_NOWAIT, where a write that finds the pipe full stores nothing and
// reports success) it is not read at all for half a second, then whole.
TEST(Output, NonBlockingPipeReadSlowlyGetsTheWholeListing) {
  const testkit::tool& t = under_test();
  if (!t.posix() && !t.win32()) GTEST_SKIP() << "no non-blocking pipe known for " << t.platform;
  const recipe a = many_entries();
  const archiveimage img(a);
  testkit::tempdir dir;
  testkit::write_file(dir / "BIG.EXE", img.bytes());
  testkit::result r;
  if (t.posix()) {
    r = t.run(dir.path(), {"BIG.EXE"}, {.slow_nonblocking = true});
  } else {
    std::vector<std::string> argv = testkit::words(t.emulator);
    argv.insert(argv.end(), {t.probe, "nowait", "500", t.program_path(), "BIG.EXE"});
    r = testkit::run_process(argv, dir.path(), {}, t.emulator_environment);
  }
  const std::string listing = listing_header("BIG.EXE") + testkit::lines(img);
  ASSERT_GT(listing.size(), 64u * 1024) << "the listing must outgrow the pipe";
  EXPECT_EQ(r.out.size(), listing.size());
  EXPECT_TRUE(r.out == listing) << "no byte dropped, none doubled";
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

// A listing shorter than one block goes out only at the exit: that one write
// failing still fails the run and is told.
TEST(Output, ListingShorterThanABlockToAFullDeviceFailsAtTheExit) {
  testkit::tempdir dir;
  testkit::write_file(dir / "GAME.EXE", build(two_entries()));
  const auto r = under_test().run(dir.path(), {"GAME.EXE"}, {.out_file = "/dev/full"});
  EXPECT_EQ(r.err, "Error: standard output: " +
                       under_test().text(ENOSPC, 112 /* ERROR_DISK_FULL */) + "\r\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(testkit::read_file(dir / "BC"), std::string(300, 'q'));
}

// After the first write to standard output fails, no other is tried: the
// listing of several blocks costs one failed write, seen through strace.
TEST(Output, NoWriteIsTriedAfterTheFirstFailedOne) {
  if (!under_test().posix() || !under_test().emulator.empty()) {
    GTEST_SKIP() << "writes are traced on a native POSIX build only";
  }
  if (!testkit::on_path("strace")) GTEST_SKIP() << "strace is not installed";
  testkit::tempdir dir;
  const recipe a = many_entries();
  testkit::write_file(dir / "BIG.EXE", build(a));
  testkit::write_file(dir / "NEXT.EXE", build(two_entries()));
  const std::string log = (dir / "strace.log").string();
  // A leak check at exit cannot stop a traced process's threads.
  const auto r =
      testkit::run_process({"strace", "-qq", "-e", "trace=write", "-e", "signal=none", "-E",
                            "ASAN_OPTIONS=detect_leaks=0", "-o", log,
                            fs::absolute(under_test().command).string(), "BIG.EXE", "NEXT.EXE"},
                           dir.path(), {.out_file = "/dev/full"});
  std::vector<std::string> to_out;
  std::istringstream lines(testkit::read_file(log));
  for (std::string l; std::getline(lines, l);) {
    if (l.rfind("write(1, ", 0) == 0) to_out.push_back(l.substr(l.rfind('=')));
  }
  fs::remove(log);
  EXPECT_EQ(to_out, std::vector<std::string>{"= -1 ENOSPC (No space left on device)"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: standard output: " + std::string(std::strerror(ENOSPC)) + "\r\n");
  EXPECT_EQ(testkit::read_file(dir / "BC"), std::string(300, 'q')) << "the unpacking went on";
}

// --- Limits, special files, directories --------------------------------------

TEST(Limits, FileSizeLimitFailsTheWriteNotTheProcess) {
  SKIP_UNLESS_POSIX();
  testkit::tempdir dir;
  recipe a;
  a.entries = {{"SMALL.BIN", std::string(1000, 's')}, {"BIG.BIN", std::string(20000, 'b')}};
  const archiveimage img(a);
  testkit::write_file(dir / "GAME.EXE", img.bytes());
  testkit::write_file(dir / "NEXT.EXE", build(two_entries()));
  // SIGXFSZ at its default would end a tool that does not see to it.
  const auto r = under_test().run(dir.path(), {"GAME.EXE", "NEXT.EXE"}, {.file_size = 8192});
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.out, listing_header("GAME.EXE") + testkit::lines(img) +
                       "catch unable to write to stream\r\n" + listing_header("NEXT.EXE") +
                       testkit::lines(archiveimage(two_entries())));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(testkit::read_file(dir / "BIG.BIN"), std::string(8192, 'b'));
  EXPECT_EQ(testkit::read_file(dir / "BC"), std::string(300, 'q'));
}

// Makes a listening socket at `path`; returns its descriptor.
int make_socket(const fs::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  struct sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  return fd;
}

// What a name leads to is written only when it is a regular file. On
// Windows the device names are refused by their spelling, but a name can
// still lead elsewhere than to a file on a disk, through a link to a device
// or to a pipe: there the open handle's type is what refuses it, before any
// byte is written. Under Wine a Unix FIFO, or a link to one or to a
// character device, gives such a handle (a pipe, a character device).
TEST(Special, NamesInTheWayThatAreNotRegularFilesAreRefusedAtOnce) {
  if (!under_test().posix() && !under_test().win32()) {
    GTEST_SKIP() << "no special files known for " << under_test().platform;
  }
  struct row {
    const char* what;
    std::function<void(const fs::path& dir)> setup;
    bool refused;
  };
  const row rows[] = {
      {"a FIFO", [](const fs::path& d) { ASSERT_EQ(::mkfifo((d / "X.BIN").c_str(), 0644), 0); },
       true},
      {"a symbolic link to a FIFO",
       [](const fs::path& d) {
         ASSERT_EQ(::mkfifo((d / "fifo").c_str(), 0644), 0);
         fs::create_symlink("fifo", d / "X.BIN");
       },
       true},
      {"a symbolic link to a device",
       [](const fs::path& d) { fs::create_symlink("/dev/null", d / "X.BIN"); }, true},
      {"a socket", [](const fs::path& d) { make_socket(d / "X.BIN"); }, true},
      {"a dangling symbolic link: its target is created",
       [](const fs::path& d) { fs::create_symlink("target", d / "X.BIN"); }, false},
      {"a symbolic link to a regular file: the file is overwritten",
       [](const fs::path& d) {
         testkit::write_file(d / "target", "old bytes, longer than the new");
         fs::create_symlink("target", d / "X.BIN");
       },
       false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    testkit::tempdir dir;
    r.setup(dir.path());
    recipe a;
    a.entries = {{"X.BIN", "new"}, {"AFTER.BIN", "after"}};
    const archiveimage img(a);
    testkit::write_file(dir / "GAME.EXE", img.bytes());
    // A FIFO that was opened would block the tool for ever: a second
    // archive after it shows that the run went on at once.
    const auto r2 = under_test().run(dir.path(), {"GAME.EXE", "GAME.EXE"});
    std::string once = listing_header("GAME.EXE") + testkit::lines(img, r.refused ? 1 : 2);
    if (r.refused) once += "catch Cannot open or create file 'X.BIN'\r\n";
    EXPECT_EQ(r2.out, once + once);
    EXPECT_EQ(r2.status, r.refused ? 1 : 0);
    if (!r.refused) {
      EXPECT_TRUE(fs::is_symlink(dir / "X.BIN")) << "the link stays a link";
      EXPECT_EQ(testkit::read_file(dir / "target"), "new");
    }
    EXPECT_EQ(fs::exists(dir / "AFTER.BIN"), !r.refused);
  }
}

// A FIFO in the way is not opened at all, not even without blocking: that
// would let through a reader waiting in open(), which would then read an end
// of file. A second reader, open without blocking since before the run,
// would see the hang-up of any writer that came and went.
TEST(Special, FifoInTheWayIsNeverOpenedSoItsWaitingReaderStaysBlocked) {
  SKIP_UNLESS_POSIX();
  testkit::tempdir dir;
  const fs::path fifo = dir / "X.BIN";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const int watch = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(watch, 0);
  std::atomic<bool> let_through{false};
  std::thread waiting([&] {
    const int fd = ::open(fifo.c_str(), O_RDONLY);  // blocks until a writer opens
    let_through = true;
    if (fd >= 0) ::close(fd);
  });
  recipe a;
  a.entries = {{"X.BIN", "new"}};
  const archiveimage img(a);
  testkit::write_file(dir / "GAME.EXE", img.bytes());
  const auto r = under_test().run(dir.path(), {"GAME.EXE"});
  struct pollfd p = {watch, POLLIN, 0};
  ASSERT_GE(::poll(&p, 1, 0), 0);
  EXPECT_EQ(p.revents & POLLHUP, 0) << "a writer opened the FIFO";
  EXPECT_FALSE(let_through) << "the waiting reader was let through";
  EXPECT_EQ(r.out, listing_header("GAME.EXE") + testkit::lines(img) +
                       "catch Cannot open or create file 'X.BIN'\r\n");
  EXPECT_EQ(r.status, 1);
  // Lets the waiting reader go.
  const int release = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  EXPECT_GE(release, 0);
  waiting.join();
  if (release >= 0) ::close(release);
  ::close(watch);
}

// Overwriting a file drops its set-user-ID and set-group-ID bits and keeps
// every other bit of its mode, the sticky bit included.
TEST(Special, OverwrittenSetIdFileLosesOnlyItsSetIdBits) {
  SKIP_UNLESS_POSIX();
  struct row {
    mode_t before;
    mode_t after;
  } rows[] = {{06751, 0751}, {07751, 01751}, {04700, 0700}, {01644, 01644}};
  for (const row& m : rows) {
    SCOPED_TRACE(testing::Message() << std::oct << m.before);
    testkit::tempdir dir;
    testkit::write_file(dir / "TOOL", "#!/bin/sh\necho old\n");
    ASSERT_EQ(::chmod((dir / "TOOL").c_str(), m.before), 0);
    recipe a;
    a.entries = {{"TOOL", "archive bytes"}};
    testkit::write_file(dir / "GAME.EXE", build(a));
    const auto r = under_test().run(dir.path(), {"GAME.EXE"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(testkit::read_file(dir / "TOOL"), "archive bytes");
    struct stat info;
    ASSERT_EQ(::stat((dir / "TOOL").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, m.after);
  }
}

TEST(Special, DirectoryOfSizeZeroFailsAsADirectory) {
  SKIP_UNLESS_POSIX();
  struct stat info;
  if (::stat("/proc", &info) != 0 || info.st_size != 0) GTEST_SKIP() << "no size-0 /proc here";
  testkit::tempdir dir;
  const auto r = under_test().run(dir.path(), {"/proc"});
  EXPECT_EQ(r.out, std::string("catch /proc: ") + std::strerror(EISDIR) + "\r\n");
  EXPECT_EQ(r.status, 1);
}

// An entry that reaches the archive itself under another name replaces it;
// the entries after it are still the archive's original bytes.
TEST(Special, ArchiveReachedThroughALinkIsReplacedAndTheRestStaysExact) {
  SKIP_UNLESS_POSIX();
  struct row {
    const char* what;
    std::function<void(const fs::path& archive, const fs::path& name)> link;
  };
  const row rows[] = {
      {"a hard link", [](const fs::path& a, const fs::path& n) { fs::create_hard_link(a, n); }},
      {"a symbolic link", [](const fs::path& a, const fs::path& n) { fs::create_symlink(a, n); }},
  };
  const recipe a = testkit::overwriting_itself("LINK.EXE");
  const archiveimage img(a);
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    testkit::tempdir dir;
    testkit::write_file(dir / "GAME.EXE", img.bytes());
    r.link(dir / "GAME.EXE", dir / "LINK.EXE");
    const auto got = under_test().run(dir.path(), {"GAME.EXE"});
    EXPECT_EQ(got.out, listing_header("GAME.EXE") + testkit::lines(img));
    EXPECT_EQ(got.status, 0);
    for (const auto& e : a.entries) EXPECT_EQ(testkit::read_file(dir / e.name), e.data) << e.name;
    EXPECT_EQ(testkit::read_file(dir / "GAME.EXE"), "replaced") << "the link led to the archive";
  }
}

// --- The user's language -------------------------------------------------------

// Compiles the locale `source` (de_DE, C) in `charset` into `dir`, in the
// byte order of the machine the tool under test was built for (the one this
// program was built for: the build machine's localedef writes its own
// unless told); false when the locale sources are not installed.
bool make_locale(const fs::path& dir, const std::string& source, const std::string& charset) {
  if (!testkit::on_path("localedef") || !fs::exists("/usr/share/i18n/locales/" + source)) {
    return false;
  }
  const std::string name = source + "." + charset;
  std::vector<std::string> argv = {"localedef", "-i", source, "-f", charset, (dir / name).string()};
  if constexpr (std::endian::native == std::endian::big) argv.push_back("--big-endian");
  const auto r = testkit::run_process(argv, dir);
  return fs::exists(dir / name);
}

TEST(Language, SystemTextsFollowTheUsersLocaleInUtf8AndNothingElseDoes) {
  SKIP_UNLESS_POSIX();
  testkit::tempdir locales;
  if (!fs::exists("/usr/share/locale/de/LC_MESSAGES/libc.mo") ||
      !make_locale(locales.path(), "de_DE", "UTF-8") ||
      !make_locale(locales.path(), "de_DE", "ISO-8859-1")) {
    GTEST_SKIP() << "the German locale sources or libc's German messages are not installed "
                    "(packages locales and libc-l10n)";
  }
  // The tool reads the texts through C.UTF-8, whose compiled copy in the
  // system has the build machine's byte order: a big-endian tool (under an
  // emulator) gets its own beside the German ones.
  if (std::endian::native == std::endian::big && !make_locale(locales.path(), "C", "UTF-8")) {
    GTEST_SKIP() << "the C locale's sources are not installed (package locales)";
  }
  struct row {
    std::vector<std::string> environment;
  };
  const row rows[] = {
      {{"LC_ALL=de_DE.UTF-8"}},
      {{"LC_ALL=", "LC_MESSAGES=de_DE.UTF-8"}},
      {{"LC_ALL=", "LANG=de_DE.ISO-8859-1"}},
      // A category that names a locale which is not installed spoils none
      // of the others.
      {{"LC_ALL=", "LC_NUMERIC=xx_XX.UTF-8", "LC_MESSAGES=de_DE.UTF-8"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::PrintToString(r.environment));
    testkit::tempdir dir;
    const int sock = make_socket(dir / "socket.exe");
    testkit::write_file(dir / "GAME.EXE", build(two_entries()));
    std::vector<std::string> env = r.environment;
    env.push_back("LOCPATH=" + locales.path().string());
    env.push_back("LANGUAGE=");
    std::vector<std::string> argv = under_test().command_line(under_test().command);
    argv.insert(argv.end(), {"missing.exe", "socket.exe", "GAME.EXE"});
    const auto got = testkit::run_process(argv, dir.path(), {}, env);
    ::close(sock);
    // "Gerät" in UTF-8, also where the locale's own character set is Latin-1.
    EXPECT_EQ(
        got.out,
        "catch missing.exe: Datei oder Verzeichnis nicht gefunden\r\n"
        "catch socket.exe: Kein passendes Ger\xC3\xA4t bzw. keine passende Adresse gefunden\r\n" +
            listing_header("GAME.EXE") + testkit::lines(archiveimage(two_entries())));
    EXPECT_EQ(got.status, 1);
  }
}

// --- Hostile names on a terminal ------------------------------------------------

TEST(Terminal, ControlCharactersShowAsQuestionMarksOnATerminalOnly) {
  SKIP_UNLESS_POSIX();
  const std::string esc = "\x1b]0;owned\x07X";  // would retitle the terminal
  const std::string cr = "AB\rCD";              // would overprint its own line
  const std::string lf = "L\nF";
  const std::string c1 =
      "C\xC2\x9B"
      "1";  // U+009B, a control sequence introducer
  recipe a;
  a.entries = {{esc, "1"}, {cr, "2"}, {lf, "3"}, {c1, "4"}, {"caf\xC3\xA9", "5"}};
  const archiveimage img(a);
  struct row {
    const char* what;
    bool terminal;
    std::vector<std::string> shown;  // each name as printed, before its newline's CR
  };
  const row rows[] = {
      {"a terminal", true, {"?]0;owned?X", "AB?CD", "L?F", "C??1", "caf\xC3\xA9"}},
      {"a pipe", false, {esc, cr, lf, c1, "caf\xC3\xA9"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    testkit::tempdir dir;
    testkit::write_file(dir / "GAME.EXE", img.bytes());
    const auto got = under_test().run(dir.path(), {"GAME.EXE"}, {.terminal_out = r.terminal});
    std::string expected = listing_header("GAME.EXE");
    for (std::size_t i = 0; i < img.count(); ++i) {
      // The width counts the bytes as they are: one shown byte for one.
      ASSERT_EQ(r.shown[i].size(), img.name(i).size());
      expected += testkit::line(r.shown[i], img.entry_offset(i), 1);
    }
    EXPECT_EQ(got.out, expected);
    EXPECT_EQ(got.status, 0);
    for (std::size_t i = 0; i < img.count(); ++i) {
      EXPECT_TRUE(fs::exists(dir / img.name(i))) << "files keep their real names";
    }
  }
}

// --- Where the data lies, and how the tool was started -----------------------

// An entry whose data lies past 4 GiB, in a sparse archive: 65,569 entries
// of 65,535 bytes (all named A, so that one file takes them in turn) come
// first, the last 2 MiB of them past 4 GiB too, so that the tool's reads of
// up to 1 MiB must start there. A read that dropped the offset's high 32
// bits would take the bytes at the archive's start instead. (In the 32-bit
// build the offsets outgrow the address space.)
TEST(Offsets, EntryReadPastFourGiBKeepsTheOffsetsHighBits) {
  if (under_test().posix() && !under_test().emulator.empty()) {
    GTEST_SKIP() << "4 GiB of reads take too long under a checking emulator";
  }
  constexpr std::uint64_t kFull = 65535;
  constexpr std::uint64_t kBefore = 65537 + 32;
  const testkit::archiveimage stub{recipe{}};
  std::string head = stub.bytes().substr(0, static_cast<std::size_t>(stub.names_start()));
  for (std::uint64_t i = 0; i < kBefore; ++i) head += std::string("A\0", 2);
  head += std::string("HIGH.BIN\0\0", 10);
  const std::uint64_t records = head.size();
  for (std::uint64_t i = 0; i <= kBefore; ++i) {
    const std::uint64_t size = i < kBefore ? kFull : 8;
    head += std::string("\xEE\xEE", 2);
    head.push_back(static_cast<char>(size & 0xFF));
    head.push_back(static_cast<char>(size >> 8));
    head += std::string("\xEE\xEE", 2);
  }
  const std::uint64_t data = (records + 6 * (kBefore + 1)) & 0xFFFF;
  const std::uint64_t high = data + kBefore * kFull;
  ASSERT_GT(high, (std::uint64_t{1} << 32) + (2u << 20));

  // 4 GiB written to one file in turn: in memory where the system lets this
  // user have a file system there, since a disk may take a minute for it.
  testkit::tempdir dir(testkit::in_memory("tamsel-test-"));
  const fs::path game = dir / "GAME.EXE";
  testkit::write_file(game, head);
  std::error_code ec;
  fs::resize_file(game, high, ec);  // sparse: no disk used
  if (ec) GTEST_SKIP() << "this file system holds no sparse file past 4 GiB: " << ec.message();
  {
    std::ofstream out(game, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(high));
    out.write("HIGHDATA", 8);
    ASSERT_TRUE(out.flush());
  }
  ASSERT_EQ(fs::file_size(game), high + 8);

  const auto r = under_test().with_own_session("offsets").run(dir.path(), {"GAME.EXE"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  std::string listing = listing_header("GAME.EXE");
  for (std::uint64_t i = 0; i < kBefore; ++i) {
    listing += testkit::line("A", data + i * kFull, static_cast<unsigned>(kFull));
  }
  listing += testkit::line("HIGH.BIN", high, 8);
  EXPECT_TRUE(r.out == listing) << "the listing differs; it ends in "
                                << r.out.substr(r.out.size() > 200 ? r.out.size() - 200 : 0);
  EXPECT_EQ(testkit::read_file(dir / "HIGH.BIN"), "HIGHDATA");
  EXPECT_EQ(testkit::read_file(dir / "A"), std::string(kFull, '\0'));
}

// A standard descriptor closed at start is opened again on the null device
// before anything else is opened: /dev/stdin then reads as an empty file.
TEST(Started, ClosedStandardDescriptorsAreOpenedOnTheNullDevice) {
  SKIP_UNLESS_POSIX();
  if (!testkit::on_path("bash")) GTEST_SKIP() << "bash is not installed";
  if (under_test().emulator.find("valgrind") != std::string::npos) {
    GTEST_SKIP() << "valgrind opens descriptors of its own before the tool starts";
  }
  struct row {
    const char* what;
    const char* script;  // the tool's command comes as "$@"
  } rows[] = {
      {"standard input", R"("$@" /dev/stdin <&-)"},
      {"standard input and standard error", R"("$@" /dev/stdin <&- 2>&-)"},
  };
  for (const row& c : rows) {
    SCOPED_TRACE(c.what);
    testkit::tempdir dir;
    std::vector<std::string> argv = {"bash", "-c", c.script, "bash"};
    const std::vector<std::string> tool =
        under_test().command_line(fs::absolute(under_test().command).string());
    argv.insert(argv.end(), tool.begin(), tool.end());
    const testkit::result r =
        testkit::run_process(argv, dir.path(), {}, under_test().emulator_environment);
    EXPECT_EQ(r.out, "catch ArrayBoundsError tamsel(40)\r\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(testkit::snapshot(dir.path()).empty());
  }
}

// On Windows the usage line shows the module's own full path, also when the
// tool was started by a relative name in another case, from a shell.
TEST(Started, UsageShowsTheModulesFullPathWhenStartedByAnotherSpelling) {
  const testkit::tool& t = under_test();
  if (!t.win32() || t.emulator.empty()) GTEST_SKIP() << "a Windows build under its emulator";
  const fs::path command = fs::absolute(t.command);
  const std::string upper = [&] {
    std::string name = command.filename().string();
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
  }();
  const std::string parent = command.parent_path().filename().string();
  const std::vector<std::vector<std::string>> starts = {
      {"cmd", "/c", ".\\" + upper},
      {"cmd", "/c", upper},
      {"cmd", "/c", "..\\" + parent + "\\" + upper},
  };
  for (const auto& start : starts) {
    SCOPED_TRACE(testing::PrintToString(start));
    std::vector<std::string> argv = testkit::words(t.emulator);
    argv.insert(argv.end(), start.begin(), start.end());
    const auto r = testkit::run_process(argv, command.parent_path(), {}, t.emulator_environment);
    EXPECT_EQ(r.out, "usage: " + t.program_path() + " [filename]\r\n");
    EXPECT_EQ(r.status, 0);
  }
}

}  // namespace
}  // namespace tamsel
