// End-to-end cases of an entry written over a file that is there already:
// the file is written over in place and cut after the entry's bytes, so it
// ends as a truncating create would leave it, but it stays the same file
// (its links, mode and owner). Also the archive itself met under another
// device, through an overlay mount.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "testkit/archive_writer.h"
#include "testkit/listing.h"
#include "testkit/mount.h"
#include "testkit/outcome.h"
#include "testkit/process.h"
#include "testkit/tempdir.h"
#include "testkit/tool.h"

namespace tamsel {
namespace {

namespace fs = std::filesystem;
using testkit::archiveimage;
using testkit::listing_header;
using testkit::recipe;
using testkit::under_test;

struct stat look(const fs::path& path) {
  struct stat info = {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path << ": " << std::strerror(errno);
  return info;
}

// Runs a program of the system under test (through its emulator) in `dir`.
testkit::result run_there(const fs::path& dir, std::vector<std::string> argv) {
  const testkit::tool& t = under_test();
  if (!t.emulator.empty()) argv.insert(argv.begin(), t.emulator);
  return testkit::run_process(argv, dir, {}, t.emulator_environment);
}

// Makes `name` in `dir` hidden as Windows sees it, and returns whether it
// is. Wine shows a name that starts with a dot as hidden already; the
// attribute is set as well, as a Windows user would have it.
bool make_hidden(const fs::path& dir, const std::string& name) {
  run_there(dir, {"attrib", "+h", name});
  const testkit::result shown = run_there(dir, {"attrib", name});
  // The attribute letters come before the path.
  return shown.out.find('H') < shown.out.find(':');
}

struct overwritecase {
  const char* what;
  std::string old_bytes;  // what the file held before
  std::string entry;      // the entry's bytes
  mode_t mode = 0644;     // the file's mode before
  mode_t mode_after = 0;  // its mode after, when not the one before
  bool posix_only = false;
  std::string name = "OLD.BIN";
  // Prepares the file further; returns a reason to skip the row, or "".
  std::function<std::string(const fs::path& file)> prepare = {};
};

TEST(Overwrite, AnExistingFileEndsAsTheEntryAndStaysTheSameFile) {
  const testkit::tool& t = under_test();
  const std::string pattern = [] {
    std::string s(5000, '\0');
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>('a' + i % 23);
    return s;
  }();
  const std::vector<overwritecase> cases = {
      {"longer than the entry", std::string(4000, 'o'), "new bytes"},
      {"one byte longer than the entry", "abcdefg", "uvwxyz"},
      {"shorter than the entry", "old", pattern},
      {"the same size", "abcdef", "uvwxyz"},
      {"non-empty under an empty entry", "old bytes", ""},
      {"a hard link to it sees the new bytes", std::string(100, 'o'), "shared", 0644, 0, false,
       "OLD.BIN",
       [](const fs::path& file) {
         fs::create_hard_link(file, file.parent_path() / "LINK.BIN");
         return std::string();
       }},
      {"its mode is kept", std::string(100, 'o'), "mode", 0640},
      {"its owner is kept", std::string(100, 'o'), "owner", 0644, 0, false, "OLD.BIN",
       [](const fs::path& file) {
         return ::chown(file.c_str(), 4321, 4321) == 0
                    ? std::string()
                    : std::string("cannot give the file to another owner: ") + std::strerror(errno);
       }},
      {"set-ID bits are dropped, the rest kept", std::string(100, 'o'), "no set-ID", 06755, 0755,
       true},
      // A replacing create (CREATE_ALWAYS with normal attributes) fails on a
      // hidden file on Windows, which would stop the archive there; the file
      // is written over instead. Wine lets either through, so only the
      // outcome can be seen here.
      {"a hidden file", "hidden old bytes", "seen", 0644, 0, false, ".HIDDEN",
       [&t](const fs::path& file) {
         if (!t.win32()) return std::string();
         return make_hidden(file.parent_path(), file.filename().string())
                    ? std::string()
                    : std::string("the file did not become hidden");
       }},
  };
  for (const overwritecase& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.posix_only && !t.posix()) continue;
    testkit::tempdir dir;
    const fs::path file = dir / c.name;
    testkit::write_file(file, c.old_bytes);
    ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
    if (c.prepare) {
      const std::string skip = c.prepare(file);
      if (!skip.empty()) {
        std::cout << "[ SKIPPED  ] " << c.what << ": " << skip << "\n";
        continue;
      }
    }
    const struct stat before = look(file);
    recipe a;
    a.entries = {{c.name, c.entry}, {"AFTER.TXT", "after"}};
    const archiveimage img(a);
    testkit::write_file(dir / "GAME.EXE", img.bytes());

    const testkit::result r = t.run(dir.path(), {"GAME.EXE"});
    EXPECT_EQ(r.out, listing_header("GAME.EXE") + testkit::lines(img));
    EXPECT_EQ(r.status, 0);
    std::map<std::string, std::string> expected = {
        {"GAME.EXE", img.bytes()}, {c.name, c.entry}, {"AFTER.TXT", "after"}};
    if (fs::exists(dir / "LINK.BIN")) expected["LINK.BIN"] = c.entry;
    EXPECT_EQ(testkit::snapshot(dir.path()), expected);
    const struct stat after = look(file);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the same file, not a new one";
    EXPECT_EQ(after.st_mode & 07777, c.mode_after != 0 ? c.mode_after : c.mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
  }
}

// The archive reached through its own entry is still taken into memory
// first: written over in place, it would lose the entries after it.
TEST(Overwrite, TheArchiveItselfIsWrittenOverAfterTheRestIsInMemory) {
  const recipe a = testkit::overwriting_itself("GAME.EXE");
  const archiveimage img(a);
  testkit::tempdir dir;
  testkit::write_file(dir / "GAME.EXE", img.bytes());
  const struct stat before = look(dir / "GAME.EXE");
  const testkit::result r = under_test().run(dir.path(), {"GAME.EXE"});
  EXPECT_EQ(r.out, listing_header("GAME.EXE") + testkit::lines(img));
  EXPECT_EQ(r.status, 0);
  std::map<std::string, std::string> expected;
  for (const auto& e : a.entries) expected[e.name] = e.data;
  EXPECT_EQ(testkit::snapshot(dir.path()), expected);
  EXPECT_EQ(look(dir / "GAME.EXE").st_ino, before.st_ino);
}

// Windows refuses to cut a file that another process has mapped
// (ERROR_USER_MAPPED_FILE), as it refuses a truncating create of it, and a
// viewer, an indexer or a virus scanner may hold any file so. The file in
// the way is cut before the first write, whatever its size, so such a file
// is refused with its bytes, and the other process's view of them,
// unchanged; written over first, it would get the new bytes under the
// holder's view (and, when longer, keep old ones after them).
TEST(Overwrite, AFileThatAnotherProcessMapsIsRefusedUnchangedWhateverItsSize) {
  const testkit::tool& t = under_test();
  if (!t.win32()) GTEST_SKIP() << "POSIX cuts a mapped file as any other";
  const std::string entry = "new bytes";
  const struct {
    const char* what;
    std::string old_bytes;
  } cases[] = {
      {"shorter than the entry", "old"},
      {"the entry's size", "old bytes"},
      {"longer than the entry", std::string(200, 'o')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testkit::tempdir dir;
    testkit::write_file(dir / "OLD.BIN", c.old_bytes);
    recipe a;
    a.entries = {{"OLD.BIN", entry}, {"AFTER.TXT", "after"}};
    const archiveimage img(a);
    testkit::write_file(dir / "GAME.EXE", img.bytes());

    // The helper holds the view while the tool runs; its status is the
    // tool's, or 4 when the view changed.
    const testkit::result r =
        run_there(dir.path(), {t.probe, "mapped", "OLD.BIN", t.program_path(), "GAME.EXE"});
    EXPECT_EQ(r.out, listing_header("GAME.EXE") + testkit::lines(img, 1) +
                         "catch Cannot open or create file 'OLD.BIN'\r\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1) << "4: the mapped view changed";
    EXPECT_EQ(
        testkit::snapshot(dir.path()),
        (std::map<std::string, std::string>{{"GAME.EXE", img.bytes()}, {"OLD.BIN", c.old_bytes}}));
  }
}

// A regular file swapped for a symbolic link between the tool's look at the
// name and its open is refused, and the link's target is not touched. The
// look (the first stat-family call on the name) is held for two seconds by
// strace, and the swap is made while it is held.
TEST(Overwrite, ARegularFileSwappedForALinkAfterTheLookIsRefused) {
  const testkit::tool& t = under_test();
  if (!t.posix() || !t.emulator.empty()) {
    GTEST_SKIP() << "the look is held through strace on a native POSIX build only";
  }
  if (!testkit::on_path("strace")) GTEST_SKIP() << "strace is not installed";
  testkit::tempdir dir;
  recipe a;
  a.entries = {{"X.BIN", "archive bytes"}};
  const archiveimage img(a);
  testkit::write_file(dir / "GAME.EXE", img.bytes());
  testkit::write_file(dir / "X.BIN", "old");
  testkit::write_file(dir / "VICTIM", "not to be written");
  // A leak check at exit cannot stop a traced process's threads.
  const std::string script =
      "strace -qq -o held.log -P X.BIN -e trace=%%stat "
      "-e inject=%%stat:delay_exit=2000000:when=1 -E ASAN_OPTIONS=detect_leaks=0 "
      "\"$0\" GAME.EXE > out.txt 2> err.txt &\n"
      "tries=0\n"
      "until grep -q DELAYED held.log 2> /dev/null; do\n"
      "  tries=$((tries + 1)); [ $tries -lt 2000 ] || exit 3; sleep 0.01\n"
      "done\n"
      "rm X.BIN && ln -s VICTIM X.BIN\n"
      "wait $!\n";
  const testkit::result r =
      testkit::run_process({"sh", "-c", script, fs::absolute(t.command).string()}, dir.path());
  ASSERT_EQ(r.status, 1) << "the tool's exit status, or 3 when the look was never held; "
                         << testkit::read_file(dir / "err.txt");
  EXPECT_EQ(testkit::read_file(dir / "out.txt"),
            listing_header("GAME.EXE") + testkit::lines(img) +
                "catch Cannot open or create file 'X.BIN'\r\n");
  EXPECT_EQ(testkit::read_file(dir / "VICTIM"), "not to be written");
  EXPECT_TRUE(fs::is_symlink(dir / "X.BIN"));
}

// Unpacked into again, a directory holds every name already: once the
// first exclusive create fails, each next name is looked at first, so that
// no other exclusive create is tried in vain. Seen through strace.
TEST(Overwrite, ADirectoryUnpackedIntoAgainTriesOneExclusiveCreateInVain) {
  const testkit::tool& t = under_test();
  if (!t.posix() || !t.emulator.empty()) {
    GTEST_SKIP() << "the opens are traced on a native POSIX build only";
  }
  if (!testkit::on_path("strace")) GTEST_SKIP() << "strace is not installed";
  testkit::tempdir dir;
  recipe a;
  for (int i = 0; i < 20; ++i) a.entries.push_back({"E" + std::to_string(i), "bytes"});
  const archiveimage img(a);
  testkit::write_file(dir / "GAME.EXE", img.bytes());
  ASSERT_EQ(t.run(dir.path(), {"GAME.EXE"}).status, 0);
  const std::string log = (dir / "opens.log").string();
  // A leak check at exit cannot stop a traced process's threads.
  const testkit::result r = testkit::run_process(
      {"strace", "-qq", "-e", "trace=openat", "-e", "signal=none", "-E",
       "ASAN_OPTIONS=detect_leaks=0", "-o", log, fs::absolute(t.command).string(), "GAME.EXE"},
      dir.path());
  EXPECT_EQ(r.out, listing_header("GAME.EXE") + testkit::lines(img));
  EXPECT_EQ(r.status, 0);
  std::vector<std::string> in_vain;
  std::istringstream lines(testkit::read_file(log));
  for (std::string l; std::getline(lines, l);) {
    if (l.find("O_EXCL") != std::string::npos && l.find("= -1 EEXIST") != std::string::npos) {
      in_vain.push_back(l.substr(0, l.find(',', l.find(',') + 1)));
    }
  }
  EXPECT_EQ(in_vain, std::vector<std::string>{"openat(AT_FDCWD, \"E0\""});
  fs::remove(log);
  std::map<std::string, std::string> expected = {{"GAME.EXE", img.bytes()}};
  for (const auto& e : a.entries) expected[e.name] = e.data;
  EXPECT_EQ(testkit::snapshot(dir.path()), expected);
}

// An overlay mount over `upper`, unmounted when it goes.
class overlay {
 public:
  explicit overlay(const fs::path& base)
      : upper_(base / "upper"),
        merged_(base / "merged"),
        mount_("overlay", merged_, "overlay", options(base / "lower", upper_, base / "work")) {}

  bool mounted() const { return mount_.mounted(); }
  const std::string& failure() const { return mount_.failure(); }
  const fs::path& upper() const { return upper_; }
  const fs::path& merged() const { return merged_; }

 private:
  // Makes the overlay's layers and returns the options that name them.
  static std::string options(const fs::path& lower, const fs::path& upper, const fs::path& work) {
    for (const fs::path& d : {lower, upper, work}) fs::create_directory(d);
    return "lowerdir=" + lower.string() + ",upperdir=" + upper.string() +
           ",workdir=" + work.string();
  }

  fs::path upper_, merged_;
  testkit::mount mount_;
};

// Through an overlay mount and through the directory beneath it one file
// shows under two devices with one inode number.
//
// Two faults of that match go unseen here: taking the inode number alone
// for the archive's identity, and matching across devices without the
// change time. Either needs another file under the archive's inode number
// on a second file system (with its size and times besides), which no case
// of the suite makes; and even then a false match only holds the rest of
// the archive in memory first, with the same bytes written.
TEST(Overwrite, TheArchiveSeenThroughAnOverlayMountIsRecognised) {
  if (!under_test().posix()) GTEST_SKIP() << "overlay mounts are a Linux facility";
  if (::geteuid() != 0) GTEST_SKIP() << "mounting an overlay needs root; this test runs as a user";
  const recipe a = testkit::overwriting_itself("GAME.EXE");
  const archiveimage img(a);
  struct row {
    const char* what;
    bool archive_through_overlay;  // else the entries go through it
  } rows[] = {
      {"archive read through the overlay, entries written beneath it", true},
      {"archive read beneath the overlay, entries written through it", false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    testkit::tempdir base;
    overlay mount(base.path());
    if (!mount.mounted()) GTEST_SKIP() << "no overlay mount here: " << mount.failure();
    testkit::write_file(mount.upper() / "GAME.EXE", img.bytes());
    ASSERT_NE(look(mount.upper() / "GAME.EXE").st_dev, look(mount.merged() / "GAME.EXE").st_dev)
        << "the case needs the two sides on two devices";
    const fs::path archive_dir = r.archive_through_overlay ? mount.merged() : mount.upper();
    const fs::path entry_dir = r.archive_through_overlay ? mount.upper() : mount.merged();
    const testkit::result got = under_test().run(entry_dir, {(archive_dir / "GAME.EXE").string()});
    EXPECT_EQ(got.out, listing_header((archive_dir / "GAME.EXE").string()) + testkit::lines(img));
    EXPECT_EQ(got.status, 0);
    std::map<std::string, std::string> expected;
    for (const auto& e : a.entries) expected[e.name] = e.data;
    EXPECT_EQ(testkit::snapshot(mount.upper()), expected);
  }
}

}  // namespace
}  // namespace tamsel
