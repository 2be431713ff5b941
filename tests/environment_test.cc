// End-to-end cases at the edges of the tool's surroundings: a standard
// output that fails, signals and limits, special files in the way, the
// user's language and a terminal that must not take control characters.
// The files are the primary product: whatever happens to the listing, every
// entry must be written.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "testkit/archive_writer.h"
#include "testkit/outcome.h"
#include "testkit/process.h"
#include "testkit/tempdir.h"
#include "testkit/tool.h"

namespace tamsel {
namespace {

namespace fs = std::filesystem;
using testkit::archive;
using testkit::archive_image;
using testkit::build;
using testkit::listing_header;
using testkit::two_entries;
using testkit::under_test;

// An archive whose listing is far larger than a pipe holds.
archive many_entries() {
  archive a;
  for (int i = 0; i < 3000; ++i) {
    a.entries.push_back({"F" + std::to_string(i) + ".TXT", "data of " + std::to_string(i)});
  }
  return a;
}

std::map<std::string, std::string> files_of(const archive& a) {
  std::map<std::string, std::string> files;
  for (const auto& e : a.entries) files[e.name] = e.data;
  return files;
}

// The cases that only a POSIX system has the means for.
#define SKIP_UNLESS_POSIX() \
  if (!under_test().posix()) GTEST_SKIP() << "a POSIX facility"

// --- Standard output that fails ---------------------------------------------

TEST(Output, FailingStandardOutputNeverStopsTheUnpacking) {
  const archive a = many_entries();
  struct row {
    const char* what;
    testkit::limits lim;
    std::string err;  // standard error, exactly
  };
  testkit::limits gone, full, closed;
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

TEST(Output, NonBlockingPipeReadSlowlyGetsTheWholeListing) {
  SKIP_UNLESS_POSIX();
  const archive a = many_entries();
  const archive_image img(a);
  testkit::tempdir dir;
  testkit::write_file(dir / "BIG.EXE", img.bytes());
  const auto r = under_test().run(dir.path(), {"BIG.EXE"}, {.slow_nonblocking = true});
  const std::string listing = listing_header("BIG.EXE") + testkit::lines(img);
  ASSERT_GT(listing.size(), 64u * 1024) << "the listing must outgrow the pipe";
  EXPECT_EQ(r.out.size(), listing.size());
  EXPECT_TRUE(r.out == listing) << "no byte dropped, none doubled";
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

// --- Limits, special files, directories --------------------------------------

TEST(Limits, FileSizeLimitFailsTheWriteNotTheProcess) {
  SKIP_UNLESS_POSIX();
  testkit::tempdir dir;
  archive a;
  a.entries = {{"SMALL.BIN", std::string(1000, 's')}, {"BIG.BIN", std::string(20000, 'b')}};
  const archive_image img(a);
  testkit::write_file(dir / "GAME.EXE", img.bytes());
  testkit::write_file(dir / "NEXT.EXE", build(two_entries()));
  // SIGXFSZ at its default would end a tool that does not see to it.
  const auto r = under_test().run(dir.path(), {"GAME.EXE", "NEXT.EXE"}, {.file_size = 8192});
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.out, listing_header("GAME.EXE") + testkit::lines(img) +
                       "catch unable to write to stream\r\n" + listing_header("NEXT.EXE") +
                       testkit::lines(archive_image(two_entries())));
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

TEST(Special, NamesInTheWayThatAreNotRegularFilesAreRefusedAtOnce) {
  SKIP_UNLESS_POSIX();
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
    archive a;
    a.entries = {{"X.BIN", "new"}, {"AFTER.BIN", "after"}};
    const archive_image img(a);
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

TEST(Special, OverwrittenSetIdFileLosesOnlyItsSetIdBits) {
  SKIP_UNLESS_POSIX();
  testkit::tempdir dir;
  testkit::write_file(dir / "TOOL", "#!/bin/sh\necho old\n");
  ASSERT_EQ(::chmod((dir / "TOOL").c_str(), 06751), 0);
  archive a;
  a.entries = {{"TOOL", "archive bytes"}};
  testkit::write_file(dir / "GAME.EXE", build(a));
  const auto r = under_test().run(dir.path(), {"GAME.EXE"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(testkit::read_file(dir / "TOOL"), "archive bytes");
  struct stat info;
  ASSERT_EQ(::stat((dir / "TOOL").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0751u);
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
  archive a;
  a.entries = {{"FIRST.BIN", std::string(50000, 'f')}, {"LINK.EXE", "replaced"}};
  for (int i = 0; i < 30; ++i) {
    a.entries.push_back(
        {"AFTER" + std::to_string(i), std::string(60000, static_cast<char>('a' + i))});
  }
  const archive_image img(a);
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
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.environment.back());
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
            listing_header("GAME.EXE") + testkit::lines(archive_image(two_entries())));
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
  archive a;
  a.entries = {{esc, "1"}, {cr, "2"}, {lf, "3"}, {c1, "4"}, {"caf\xC3\xA9", "5"}};
  const archive_image img(a);
  struct row {
    const char* what;
    bool terminal;
    std::vector<std::string> shown;  // each name as printed
  };
  const row rows[] = {
      {"a terminal", true, {"?]0;owned?X", "AB?CD", "L?F", "C??1", "caf\xC3\xA9"}},
      {"a pipe", false, {esc, cr, "L\r\nF", c1, "caf\xC3\xA9"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    testkit::tempdir dir;
    testkit::write_file(dir / "GAME.EXE", img.bytes());
    const auto got = under_test().run(dir.path(), {"GAME.EXE"}, {.terminal_out = r.terminal});
    std::string expected = listing_header("GAME.EXE");
    for (std::size_t i = 0; i < img.count(); ++i) {
      // The width counts the bytes as they are: one shown byte for one.
      std::string padded = r.shown[i];
      const std::size_t width = img.name(i).size();
      if (width < 13) padded = std::string(13 - width, ' ') + padded;
      char tail[64];
      std::snprintf(tail, sizeof tail, " : 0x%05llx : %5u\r\n",
                    static_cast<unsigned long long>(img.entry_offset(i)), 1u);
      expected += padded + tail;
    }
    EXPECT_EQ(got.out, expected);
    EXPECT_EQ(got.status, 0);
    for (std::size_t i = 0; i < img.count(); ++i) {
      EXPECT_TRUE(fs::exists(dir / img.name(i))) << "files keep their real names";
    }
  }
}

}  // namespace
}  // namespace tamsel
