// End-to-end cases of a file written over where the file's end decides
// the outcome: a longer file is cut to zero before the first byte of the
// entry is written, as a truncating open cuts it, so that a file that
// refuses the cut is refused unchanged, and a copy-on-write file system
// gets back the old extent before the entry needs room.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "testkit/archive_writer.h"
#include "testkit/listing.h"
#include "testkit/process.h"
#include "testkit/tempdir.h"
#include "testkit/tool.h"

namespace tamsel {
namespace {

namespace fs = std::filesystem;
using testkit::under_test;

// A memory file of this process, sealed against shrinking, that the tool
// reaches through the user's link to /proc/PID/fd/N. Its own cut fails,
// as a truncating open of it does; growing it does not.
TEST(Edges, AFileThatRefusesTheCutIsRefusedUnchanged) {
  if (!under_test().posix()) GTEST_SKIP() << "a memfd is a POSIX (Linux) file";
  const std::string old_bytes(40, 'o');
  struct row {
    const char* what;
    std::string entry;
    bool written;
  } rows[] = {
      {"an entry shorter than the file needs the cut", "NEWNEW", false},
      {"an entry of the file's size needs none", std::string(40, 'n'), true},
      {"a longer entry grows it", std::string(50, 'n'), true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    const int fd = ::memfd_create("tamsel-test", MFD_ALLOW_SEALING);
    if (fd < 0) GTEST_SKIP() << "no memfd here: " << std::strerror(errno);
    ASSERT_EQ(::write(fd, old_bytes.data(), old_bytes.size()),
              static_cast<ssize_t>(old_bytes.size()));
    ASSERT_EQ(::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK), 0) << std::strerror(errno);
    testkit::tempdir dir;
    testkit::recipe a;
    a.entries = {{"A.DAT", r.entry}, {"B.DAT", "after"}};
    const testkit::archiveimage img(a);
    testkit::write_file(dir / "GAME.EXE", img.bytes());
    fs::create_symlink("/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(fd),
                       dir / "A.DAT");

    const testkit::result got = under_test().run(dir.path(), {"GAME.EXE"});
    std::string held(64, '\0');
    const ssize_t n = ::pread(fd, held.data(), held.size(), 0);
    ::close(fd);
    ASSERT_GE(n, 0);
    held.resize(static_cast<std::size_t>(n));
    if (r.written) {
      EXPECT_EQ(got.out, testkit::listing_header("GAME.EXE") + testkit::lines(img));
      EXPECT_EQ(got.status, 0);
      EXPECT_EQ(held, r.entry);
      EXPECT_EQ(testkit::read_file(dir / "B.DAT"), "after");
    } else {
      EXPECT_EQ(got.out, testkit::listing_header("GAME.EXE") + testkit::lines(img, 1) +
                             "catch Cannot open or create file 'A.DAT'\r\n");
      EXPECT_EQ(got.status, 1);
      EXPECT_EQ(held, old_bytes) << "not a byte of the file changes";
      EXPECT_FALSE(fs::exists(dir / "B.DAT"));
    }
  }
}

// A btrfs of `bytes` made in an image file and mounted through a loop
// device at a fresh directory; unmounted when it goes.
class btrfsdisk {
 public:
  explicit btrfsdisk(unsigned long bytes) : image_(dir_ / "btrfs.img"), where_(dir_ / "disk") {
    fs::create_directory(where_);
    if (!testkit::on_path("mkfs.btrfs")) {
      failure_ = "mkfs.btrfs is not installed";
      return;
    }
    testkit::write_file(image_, "");
    fs::resize_file(image_, bytes);
    const testkit::result made =
        testkit::run_process({"mkfs.btrfs", "-q", image_.string()}, dir_.path());
    if (made.status != 0) {
      failure_ = "mkfs.btrfs failed: " + made.err;
      return;
    }
    const testkit::result mounted = testkit::run_process(
        {"mount", "-o", "loop", image_.string(), where_.string()}, dir_.path());
    if (mounted.status != 0) {
      failure_ = "no loop mount here: " + mounted.err;
      return;
    }
    mounted_ = true;
  }
  btrfsdisk(const btrfsdisk&) = delete;
  btrfsdisk& operator=(const btrfsdisk&) = delete;
  ~btrfsdisk() {
    if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
  }

  const std::string& failure() const { return failure_; }
  const fs::path& path() const { return where_; }

  // Writes files until the disk takes no more, and returns the KiB free then.
  unsigned long fill() const {
    const std::string block(64 << 10, 'F');
    for (const std::size_t size : {block.size(), std::size_t{4096}}) {
      const int fd = ::open((where_ / ("FILL" + std::to_string(size))).c_str(),
                            O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0) continue;
      while (::write(fd, block.data(), size) > 0) {
      }
      ::fsync(fd);
      ::close(fd);
    }
    return free_kib();
  }

  unsigned long free_kib() const {
    ::sync();
    struct statvfs s = {};
    if (::statvfs(where_.c_str(), &s) != 0) return 0;
    return static_cast<unsigned long>(s.f_bavail * s.f_frsize / 1024);
  }

 private:
  testkit::tempdir dir_;
  fs::path image_;
  fs::path where_;
  bool mounted_ = false;
  std::string failure_;
};

// A full btrfs and a 1 MiB A.DAT whose blocks are written in place (no
// copy-on-write, or preallocated): the archive's 8 KiB A.DAT, then B over
// a 40-byte B, then a new C. btrfs frees an extent only when no part of it
// is referenced: the cut to zero before A.DAT's bytes frees it whole, and
// every entry finds room, as after a truncating open.
TEST(Edges, AFullBtrfsTakesEveryEntryOverALongerFileItHoldsInPlace) {
  if (!under_test().posix()) GTEST_SKIP() << "a btrfs mounted on POSIX";
  if (::geteuid() != 0) GTEST_SKIP() << "a loop mount needs root; this test runs as a user";
  struct row {
    const char* what;
    std::vector<std::string> prepare;  // run in the disk's directory to make A.DAT
  } rows[] = {
      {"no copy-on-write",
       {"sh", "-c",
        "touch A.DAT && chattr +C A.DAT && head -c 1048576 /dev/zero | tr '\\0' o > A.DAT"}},
      {"preallocated", {"fallocate", "-l", "1M", "A.DAT"}},
  };
  testkit::recipe a;
  a.entries = {{"A.DAT", std::string(8 << 10, 'a')}, {"B", "bee"}, {"C", "sea"}};
  const testkit::archiveimage img(a);
  testkit::tempdir elsewhere;
  testkit::write_file(elsewhere / "GAME.EXE", img.bytes());
  const std::string archive = (elsewhere / "GAME.EXE").string();
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    btrfsdisk disk(128 << 20);
    if (!disk.failure().empty()) GTEST_SKIP() << disk.failure();
    const testkit::result made = testkit::run_process(r.prepare, disk.path());
    if (made.status != 0) GTEST_SKIP() << "cannot make A.DAT so here: " << made.err;
    ASSERT_EQ(fs::file_size(disk.path() / "A.DAT"), 1u << 20);
    testkit::write_file(disk.path() / "B", std::string(40, 'b'));
    ASSERT_LT(disk.fill(), 64u) << "the disk is full";

    const testkit::result got = under_test().run(disk.path(), {archive});
    EXPECT_EQ(got.out, testkit::listing_header(archive) + testkit::lines(img));
    EXPECT_EQ(got.status, 0);
    for (const auto& e : a.entries) {
      EXPECT_EQ(testkit::read_file(disk.path() / e.name), e.data) << e.name;
    }
    EXPECT_GT(disk.free_kib(), 512u) << "the old extent is freed";
  }
}

}  // namespace
}  // namespace tamsel
