// End-to-end cases of an entry written over an existing file where a
// truncating create would have got through: the disk is full and writing
// over the file needs new blocks, another process holds a read lease on it,
// or it is a set-group-ID file of another owner that the group may write.
// Each needs root (a mount, a lease on another's file, another user) and
// is skipped elsewhere.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "testkit/archive_writer.h"
#include "testkit/leaseholder.h"
#include "testkit/listing.h"
#include "testkit/mount.h"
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

// Returns why the root-only cases cannot run here, or "".
std::string unable_as_root() {
  if (!under_test().posix()) return "the POSIX back end's case";
  if (::geteuid() != 0) return "needs root; this test runs as a user";
  return "";
}

// Puts this process in a mount namespace of its own, once: what it mounts
// then vanishes with it and its children, also when a timeout kills it.
// Not under Wine, whose server, outside the namespace, opens the files for
// the tool; where it cannot, the mounts are the machine's. Returns whether
// they are this process's own.
bool own_mounts() {
  static const bool made = testkit::confinable(under_test().emulator) &&
                           ::unshare(CLONE_NEWNS) == 0 &&
                           ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  return made;
}

// A tmpfs of `bytes` mounted at a fresh directory, unmounted when it goes.
class smalldisk {
 public:
  // The mount is this process's own where it can be (own_mounts()).
  explicit smalldisk(unsigned long bytes)
      : where_((static_cast<void>(own_mounts()), dir_.path() / "disk")),
        mount_("tamsel-test", where_, "tmpfs", "size=" + std::to_string(bytes)) {}

  bool mounted() const { return mount_.mounted(); }
  const std::string& failure() const { return mount_.failure(); }
  const fs::path& path() const { return where_; }

  // Writes to `name` until the disk takes no more; returns the errno then.
  int fill(const std::string& name) const {
    const int fd = ::open((where_ / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return errno;
    const std::string block(4096, 'F');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    const int code = errno;
    ::close(fd);
    return code;
  }

 private:
  testkit::tempdir dir_;
  fs::path where_;
  testkit::mount mount_;
};

// Bytes of a file at an offset; the file holds holes between them.
struct piece {
  std::size_t at;
  std::size_t bytes;
};

// Makes `file` of the `data` pieces of 'o' bytes, holes between them, on
// `disk`, then fills the disk.
void holed_then_full(const smalldisk& disk, const std::string& file,
                     const std::vector<piece>& data) {
  const int fd = ::open((disk.path() / file).c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  for (const piece& p : data) {
    const std::string bytes(p.bytes, 'o');
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(p.at)),
              static_cast<ssize_t>(bytes.size()));
  }
  ::close(fd);
  ASSERT_EQ(disk.fill("FILL"), ENOSPC);
}

// A full disk, and an existing file with a hole: writing the entry over it
// needs blocks that only cutting the file frees. The file is cut to zero and
// the entry written whole from its first byte, and the entries after it too;
// an entry that does not fit even then fails once, at once.
TEST(Conditions, AFullDiskTakesTheEntryOverAFileWithAHole) {
  if (const std::string why = unable_as_root(); !why.empty()) GTEST_SKIP() << why;
  struct row {
    const char* what;
    std::vector<piece> data;  // A.DAT's data; the rest of it is holes
    std::size_t entry;        // the size of A.DAT's entry
    bool fits;
  } rows[] = {
      {"a hole first, a shorter entry", {{16 << 10, 60 << 10}}, 8 << 10, true},
      // The write fails past the first 16 KiB: the second try starts at 0.
      {"data, a hole, data; the entry reaches into the hole",
       {{0, 16 << 10}, {32 << 10, 44 << 10}},
       24 << 10,
       true},
      {"an entry larger than the room even after the cut", {{16 << 10, 40 << 10}}, 64000, false},
  };
  for (const row& c : rows) {
    SCOPED_TRACE(c.what);
    smalldisk disk(1 << 20);
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs mount here: " << disk.failure();
    ASSERT_NO_FATAL_FAILURE(holed_then_full(disk, "A.DAT", c.data));

    recipe a;
    a.entries = {{"A.DAT", std::string(c.entry, 'a')}, {"B.DAT", "bee"}, {"C.DAT", "sea"}};
    const archiveimage img(a);
    testkit::tempdir elsewhere;
    testkit::write_file(elsewhere / "GAME.EXE", img.bytes());
    const std::string archive = (elsewhere / "GAME.EXE").string();

    // A tool that cuts and writes again for ever is stopped.
    std::vector<std::string> argv = {"timeout", "-s", "KILL", "20"};
    const std::vector<std::string> tool =
        under_test().command_line(fs::absolute(under_test().command).string());
    argv.insert(argv.end(), tool.begin(), tool.end());
    argv.push_back(archive);
    const testkit::result r =
        testkit::run_process(argv, disk.path(), {}, under_test().emulator_environment);
    const std::string left = testkit::read_file(disk.path() / "A.DAT");
    if (c.fits) {
      EXPECT_EQ(r.out, listing_header(archive) + testkit::lines(img));
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(left.size(), c.entry);
      EXPECT_EQ(left.find_first_not_of('a'), std::string::npos) << "the entry's bytes only";
      EXPECT_EQ(testkit::read_file(disk.path() / "B.DAT"), "bee");
      EXPECT_EQ(testkit::read_file(disk.path() / "C.DAT"), "sea");
    } else {
      EXPECT_EQ(r.out, listing_header(archive) + testkit::lines(img, 1) +
                           "catch unable to write to stream\r\n");
      EXPECT_EQ(r.status, 1) << "ended by signal " << r.signal;
      EXPECT_LT(left.size(), c.entry);
      EXPECT_EQ(left, std::string(left.size(), 'a')) << "nothing of the old file stays";
      EXPECT_FALSE(fs::exists(disk.path() / "B.DAT"));
    }
  }
}

// Writing over a file in place can need clusters that a replacing create
// would have freed first: a full disk and an existing file with a hole (a
// sparse file on Windows; under Wine the tmpfs's ENOSPC reaches the tool as
// ERROR_DISK_FULL). A shorter entry finds its room in the tail cut off
// before the first write. A longer one fails writing into the hole: the file
// is emptied, which frees its clusters, and the entry written again; only
// that second failure stands, and leaves the entry's first bytes and
// nothing of the old file, where it used to leave the file empty.
// ERROR_HANDLE_DISK_FULL, the other code of a full disk, goes untested:
// under Wine a full disk always comes as ERROR_DISK_FULL, so a restart that
// forgets the other code goes unseen.
TEST(Conditions, AFullDiskTakesTheEntryOverAFileWithAHoleOnWindows) {
  const testkit::tool& t = under_test();
  if (!t.win32()) GTEST_SKIP() << "the Windows build's case; the one above is POSIX's";
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root; this test runs as a user";
  struct row {
    const char* what;
    std::size_t entry;  // the size of A.DAT's entry
    bool fits;
  } rows[] = {
      {"an entry shorter than the file", 8 << 10, true},
      {"an entry larger than the room even after the cut", 64000, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    smalldisk disk(1 << 20);
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs mount here: " << disk.failure();
    // 56 KiB, its first 16 KiB a hole.
    ASSERT_NO_FATAL_FAILURE(holed_then_full(disk, "A.DAT", {{16 << 10, 40 << 10}}));
    recipe a;
    a.entries = {{"A.DAT", std::string(r.entry, 'a')}, {"B.DAT", "bee"}, {"C.DAT", "sea"}};
    const archiveimage img(a);
    testkit::tempdir elsewhere;
    testkit::write_file(elsewhere / "GAME.EXE", img.bytes());

    const testkit::result got = t.run(disk.path(), {(elsewhere / "GAME.EXE").string()});
    const std::string listed = listing_header((elsewhere / "GAME.EXE").string());
    const std::string left = testkit::read_file(disk.path() / "A.DAT");
    if (r.fits) {
      EXPECT_EQ(got.out, listed + testkit::lines(img));
      EXPECT_EQ(got.status, 0);
      EXPECT_EQ(left, a.entries[0].data);
      EXPECT_EQ(testkit::read_file(disk.path() / "C.DAT"), "sea");
    } else {
      EXPECT_EQ(got.out, listed + testkit::lines(img, 1) + "catch unable to write to stream\r\n");
      EXPECT_EQ(got.status, 1);
      EXPECT_LT(left.size(), r.entry);
      EXPECT_GT(left.size(), 16u << 10) << "written again after the cut";
      EXPECT_EQ(left, std::string(left.size(), 'a')) << "nothing of the old file stays";
      EXPECT_FALSE(fs::exists(disk.path() / "B.DAT"));
    }
  }
}

// The open that would hang on a FIFO fails at once on a leased file; the
// tool opens it again and waits while the lease is broken: one failed open,
// however long the holder takes to let go (traced where strace is).
TEST(Conditions, AFileUnderAReadLeaseIsWrittenOnceTheLeaseIsBroken) {
  if (const std::string why = unable_as_root(); !why.empty()) GTEST_SKIP() << why;
  const testkit::tool& t = under_test();
  struct row {
    const char* what;
    long after;  // milliseconds the holder takes to let go
    bool traced;
  } rows[] = {
      {"a holder that lets go at once", 0, false},
      {"a holder that waits half a second", 500, true},
  };
  for (const row& c : rows) {
    SCOPED_TRACE(c.what);
    // (The leak checker of a sanitized build refuses to run under ptrace.)
    if (c.traced && (!t.emulator.empty() || TAMSEL_SANITIZED || !testkit::on_path("strace"))) {
      std::cout << "[ SKIPPED  ] " << c.what
                << ": traced on a native build without sanitizers, with strace only\n";
      continue;
    }
    testkit::tempdir dir;
    testkit::write_file(dir / "SHARED.TXT", "served to others");
    recipe a;
    a.entries = {{"SHARED.TXT", "new"}, {"AFTER.TXT", "after"}};
    const archiveimage img(a);
    testkit::write_file(dir / "GAME.EXE", img.bytes());
    const fs::path trace = dir / "opens.trace";
    std::vector<std::string> argv;
    if (c.traced) {
      argv = {"strace", "-f", "-qq", "-e", "trace=open,openat", "-o", trace.string()};
    }
    const std::vector<std::string> tool = t.command_line(fs::absolute(t.command).string());
    argv.insert(argv.end(), tool.begin(), tool.end());
    argv.push_back("GAME.EXE");

    testkit::leaseholder lease(dir / "SHARED.TXT", c.after);
    if (!lease.failure().empty()) GTEST_SKIP() << "no read lease here: " << lease.failure();
    const testkit::result r = testkit::run_process(argv, dir.path(), {}, t.emulator_environment);
    EXPECT_EQ(lease.finish(), 0) << "the holder was told to let go";
    EXPECT_EQ(r.out, listing_header("GAME.EXE") + testkit::lines(img));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(testkit::read_file(dir / "SHARED.TXT"), "new");
    EXPECT_EQ(testkit::read_file(dir / "AFTER.TXT"), "after");
    if (c.traced) {
      const std::string opens = testkit::read_file(trace);
      std::size_t failed = 0;
      for (std::size_t at = opens.find("EAGAIN"); at != std::string::npos;
           at = opens.find("EAGAIN", at + 1)) {
        ++failed;
      }
      EXPECT_EQ(failed, 1u) << "the opens, as traced:\n" << opens.substr(0, 2000);
    }
  }
}

// A set-ID file of another owner that the tool's group may write: the
// tool may not take the bits off, but the kernel drops those that grant
// privilege at the write of a process that may not keep them. Only where
// they stay (a writer that keeps them) is the entry refused, and then the
// file keeps no archive byte.
TEST(Conditions, ASetIdFileOfAnotherOwnerIsWrittenByAMemberOfItsGroup) {
  if (const std::string why = unable_as_root(); !why.empty()) GTEST_SKIP() << why;
  if (!testkit::on_path("setpriv")) GTEST_SKIP() << "setpriv is not installed";
  constexpr uid_t kOwner = 4321;
  constexpr gid_t kGroup = 4322;
  constexpr uid_t kMember = 4323;
  const std::vector<std::string> member = {"setpriv", "--reuid=" + std::to_string(kMember),
                                           "--regid=" + std::to_string(kGroup), "--clear-groups"};
  // Root without the right to change another's file mode, but with the
  // right to keep set-ID bits across a write.
  const std::vector<std::string> keeper = {"setpriv", "--bounding-set=-fowner", "--inh-caps=-all"};
  struct row {
    const char* what;
    std::vector<std::string> as;
    mode_t mode;
    mode_t mode_after;
    bool written;
    std::string old_bytes = std::string(100, 'o');
    std::string entry = "archive bytes";
  } rows[] = {
      {"set-group-ID with group execute", member, 02775, 0775, true},
      {"set-user-ID", member, 04775, 0775, true},
      // Without group execute the bit grants nothing (it marks mandatory
      // locking), and the kernel keeps it.
      {"set-group-ID without group execute", member, 02765, 02765, true},
      {"set-group-ID bits that the writer keeps", keeper, 02775, 02775, false},
      {"set-user-ID bits that the writer keeps", keeper, 04775, 04775, false},
      // No byte is written to clear the bits: the cut to zero, as a
      // truncating open makes it, clears them.
      {"an empty entry over an empty set-group-ID file", member, 02775, 0775, true, "", ""},
      {"an empty entry over an empty set-user-ID file", member, 04775, 0775, true, "", ""},
      {"an empty entry, bits that the writer keeps", keeper, 02775, 02775, false, "", ""},
  };
  for (const row& c : rows) {
    SCOPED_TRACE(c.what);
    testkit::tempdir dir;
    fs::permissions(dir.path(), fs::perms::all);
    recipe a;
    a.entries = {{"SHARED.BIN", c.entry}, {"AFTER.TXT", "after"}};
    const archiveimage img(a);
    testkit::write_file(dir / "GAME.EXE", img.bytes());
    const fs::path file = dir / "SHARED.BIN";
    testkit::write_file(file, c.old_bytes);
    ASSERT_EQ(::chown(file.c_str(), kOwner, kGroup), 0) << std::strerror(errno);
    ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);

    std::vector<std::string> argv = c.as;
    const std::vector<std::string> tool =
        under_test().command_line(fs::absolute(under_test().command).string());
    argv.insert(argv.end(), tool.begin(), tool.end());
    argv.push_back("GAME.EXE");
    const testkit::result r =
        testkit::run_process(argv, dir.path(), {}, under_test().emulator_environment);
    ASSERT_TRUE(r.err.empty()) << r.err;
    struct stat after = {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, kOwner);
    EXPECT_EQ(after.st_mode & 07777, c.mode_after);
    if (c.written) {
      EXPECT_EQ(r.out, listing_header("GAME.EXE") + testkit::lines(img));
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(testkit::read_file(file), c.entry);
      EXPECT_EQ(testkit::read_file(dir / "AFTER.TXT"), "after");
    } else {
      EXPECT_EQ(r.out, listing_header("GAME.EXE") + testkit::lines(img, 1) +
                           "catch unable to write to stream\r\n");
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(testkit::read_file(file), "");
      EXPECT_FALSE(fs::exists(dir / "AFTER.TXT"));
    }
  }
}

}  // namespace
}  // namespace tamsel
