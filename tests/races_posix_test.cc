// The POSIX disk under a busy machine: another process changes what stands
// at an entry's name between create()'s look and its open, through the
// disk's test hook, so that each race is met every time rather than by
// luck. A FIFO swapped in must never hang the run nor get a byte; a link
// retargeted at something that is no regular file must not be opened.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "common/writer.h"
#include "driver/driver.h"
#include "platform/disk.h"
#include "platform/testhook.h"
#include "testkit/archive_writer.h"
#include "testkit/leaseholder.h"
#include "testkit/listing.h"
#include "testkit/tempdir.h"

namespace tamsel {
namespace {

namespace fs = std::filesystem;
using platform::testhook::step;

// What the hook does once, at `when`, for the name "A.DAT".
struct swap {
  step when;
  std::function<void()> act;
};

swap planned;
bool swapped = false;

void on_step(step at, const char* path) {
  if (swapped || at != planned.when || std::strcmp(path, "A.DAT") != 0) return;
  swapped = true;
  planned.act();
}

// Sets the hook for one test and takes it off afterwards.
class hooked {
 public:
  explicit hooked(swap s) {
    planned = std::move(s);
    swapped = false;
    before_ = platform::testhook::set(on_step);
  }
  hooked(const hooked&) = delete;
  hooked& operator=(const hooked&) = delete;
  ~hooked() { platform::testhook::set(before_); }

 private:
  platform::testhook::hook before_;
};

// The read end of a FIFO, opened before any writer; after the run it tells
// whether a writer ever opened it and what it was sent.
class fiforeader {
 public:
  explicit fiforeader(const fs::path& fifo) : fd_(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK)) {}
  fiforeader(const fiforeader&) = delete;
  fiforeader& operator=(const fiforeader&) = delete;
  ~fiforeader() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool open() const { return fd_ >= 0; }

  // The bytes sent so far.
  std::string received() const {
    std::string got;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(fd_, buffer, sizeof buffer)) > 0) got.append(buffer, n);
    return got;
  }

  // A writer opened the FIFO and has closed it again.
  bool writer_came() const {
    struct pollfd p = {fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP) != 0;
  }

 private:
  int fd_;
};

// A run of the real pass (what the tool does for one path, but for its
// "catch" line, made of the failure) on the system's disk in `dir`, which gives up
// waiting after a few seconds: then the FIFO at `fifo` gets a reader, so
// that an open blocked on it returns, and the run counts as hung.
struct guardedrun {
  std::string out;
  unpacked did;
  bool hung = false;
};

guardedrun run_guarded(const fs::path& dir, const fs::path& fifo) {
  testkit::inside here(dir);
  stringsink out;
  auto pass = std::async(std::launch::async,
                         [&out] { return unpack("GAME.EXE", platform::system_disk(), out); });
  guardedrun r;
  if (pass.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    r.hung = true;
    const int unblock = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    r.did = pass.get();
    if (unblock >= 0) ::close(unblock);
  } else {
    r.did = pass.get();
  }
  r.out = out.text;
  return r;
}

// Puts a FIFO at `at` in place of what stood there, in one rename.
void fifo_over(const fs::path& at) {
  const fs::path made = at.parent_path() / "NEW.FIFO";
  ASSERT_EQ(::mkfifo(made.c_str(), 0644), 0) << std::strerror(errno);
  ASSERT_EQ(::rename(made.c_str(), at.c_str()), 0) << std::strerror(errno);
}

// Points the link `at` at `target` instead, in one rename.
void link_over(const fs::path& at, const fs::path& target) {
  const fs::path made = at.parent_path() / "NEW.LINK";
  ASSERT_EQ(::symlink(target.c_str(), made.c_str()), 0) << std::strerror(errno);
  ASSERT_EQ(::rename(made.c_str(), at.c_str()), 0) << std::strerror(errno);
}

testkit::archiveimage two_entries() {
  testkit::recipe a;
  a.entries = {{"A.DAT", "new bytes"}, {"B.DAT", "after"}};
  return testkit::archiveimage(a);
}

// A.DAT turns into a FIFO (itself, or what its link reaches) after the look
// and before the open, with a reader waiting on it or none: the entry is
// refused at once, the reader gets nothing, and the run stops there. Where
// A.DAT is a link to a file, the FIFO is not even opened.
TEST(Races, AFifoSwappedInAfterTheLookIsRefusedAtOnceAndGetsNothing) {
  enum class before { file, link, dangling };
  struct row {
    const char* what;
    before stood;
    bool reader;
    bool may_open;  // opened by its name: a file, or a dangling link's target
  } rows[] = {
      // A name that was a file at the look is opened by its name, never
      // through a link, non-blocking: a FIFO there is opened, and refused.
      {"a file, no reader", before::file, false, true},
      {"a file, a reader", before::file, true, true},
      {"a link to a file, no reader", before::link, false, false},
      {"a link to a file, a reader", before::link, true, false},
      {"a dangling link, no reader", before::dangling, false, true},
      {"a dangling link, a reader", before::dangling, true, true},
  };
  const testkit::archiveimage img = two_entries();
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    testkit::tempdir dir;
    testkit::write_file(dir / "GAME.EXE", img.bytes());
    fs::path fifo = dir / "A.DAT";
    if (r.stood == before::file) {
      testkit::write_file(dir / "A.DAT", "old bytes of A");
    } else {
      if (r.stood == before::link) testkit::write_file(dir / "T.DAT", "old bytes of T");
      fs::create_symlink("T.DAT", dir / "A.DAT");
      fifo = dir / "T.DAT";
    }
    std::unique_ptr<fiforeader> reader;
    // A dangling link's target is made by name, after the look at it.
    hooked hook({r.stood == before::dangling ? step::by_name : step::looked, [&] {
                   fifo_over(fifo);
                   if (r.reader) reader = std::make_unique<fiforeader>(fifo);
                 }});
    const guardedrun got = run_guarded(dir.path(), fifo);
    ASSERT_TRUE(swapped) << "the hook was never reached";
    EXPECT_FALSE(got.hung) << "the open waited on the FIFO";
    EXPECT_EQ(got.out, testkit::listing_header("GAME.EXE") + testkit::lines(img, 1));
    ASSERT_TRUE(got.did.failure.has_value());
    EXPECT_EQ(got.did.failure->message, "Cannot open or create file 'A.DAT'");
    EXPECT_EQ(got.did.done, 0u);
    EXPECT_FALSE(fs::exists(dir / "B.DAT"));
    if (reader) {
      ASSERT_TRUE(reader->open());
      EXPECT_EQ(reader->received(), "");
      if (!r.may_open) {
        EXPECT_FALSE(reader->writer_came()) << "the FIFO was opened";
      }
    }
  }
}

// Once the file a link leads to is pinned, a FIFO renamed over that file
// changes nothing: the entry goes into the pinned file, as a truncating
// open made at the look would have put it, and the FIFO is not opened.
TEST(Races, AFifoRenamedOverAPinnedFileIsNeverOpened) {
  const testkit::archiveimage img = two_entries();
  struct row {
    const char* what;
    const char* target;
  } rows[] = {{"a link beside it", "T.DAT"}, {"a link by an absolute path", nullptr}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    testkit::tempdir dir;
    testkit::write_file(dir / "GAME.EXE", img.bytes());
    const fs::path file = dir / "T.DAT";
    testkit::write_file(file, "old bytes, longer than the entry");
    fs::create_symlink(r.target != nullptr ? fs::path(r.target) : file, dir / "A.DAT");
    // The pinned file stays reachable under a second name.
    fs::create_hard_link(file, dir / "KEPT.DAT");
    std::unique_ptr<fiforeader> reader;
    hooked hook({step::pinned, [&] {
                   fifo_over(file);
                   reader = std::make_unique<fiforeader>(file);
                 }});
    const guardedrun got = run_guarded(dir.path(), file);
    ASSERT_TRUE(swapped) << "the hook was never reached";
    EXPECT_FALSE(got.hung);
    EXPECT_EQ(got.out, testkit::listing_header("GAME.EXE") + testkit::lines(img));
    EXPECT_FALSE(got.did.failure.has_value()) << got.did.failure->message;
    EXPECT_EQ(testkit::read_file(dir / "KEPT.DAT"), "new bytes");
    EXPECT_EQ(testkit::read_file(dir / "B.DAT"), "after");
    ASSERT_TRUE(reader && reader->open());
    EXPECT_EQ(reader->received(), "");
    EXPECT_FALSE(reader->writer_came()) << "the FIFO was opened";
  }
}

// A link to a file retargeted after the look: at a device, or at a FIFO
// that a reader holds open. Neither is opened for writing, and the entry is
// refused.
TEST(Races, ALinkRetargetedAfterTheLookOpensNothingButARegularFile) {
  const testkit::archiveimage img = two_entries();
  struct row {
    const char* what;
    bool device;
  } rows[] = {{"at /dev/null", true}, {"at a FIFO with a reader", false}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    testkit::tempdir dir;
    testkit::write_file(dir / "GAME.EXE", img.bytes());
    testkit::write_file(dir / "T.DAT", "old bytes of T");
    fs::create_symlink("T.DAT", dir / "A.DAT");
    const fs::path fifo = dir / "F.FIFO";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const fiforeader reader(fifo);
    ASSERT_TRUE(reader.open());
    hooked hook({step::looked, [&] { link_over(dir / "A.DAT", r.device ? "/dev/null" : fifo); }});
    const guardedrun got = run_guarded(dir.path(), fifo);
    ASSERT_TRUE(swapped) << "the hook was never reached";
    EXPECT_FALSE(got.hung);
    EXPECT_EQ(got.out, testkit::listing_header("GAME.EXE") + testkit::lines(img, 1));
    ASSERT_TRUE(got.did.failure.has_value());
    EXPECT_EQ(got.did.failure->message, "Cannot open or create file 'A.DAT'");
    EXPECT_EQ(testkit::read_file(dir / "T.DAT"), "old bytes of T");
    EXPECT_EQ(reader.received(), "");
    EXPECT_FALSE(reader.writer_came()) << "the FIFO was opened";
  }
}

// A leased file whose open has to wait for the lease, and a FIFO renamed
// over its name meanwhile: the wait goes through a pin of what stands
// there by then, which refuses the FIFO at once instead of blocking on it.
TEST(Races, AFifoSwappedInDuringTheLeaseRetryNeverBlocksTheRun) {
  if (::geteuid() != 0) GTEST_SKIP() << "a lease on a file needs root or its owner";
  const testkit::archiveimage img = two_entries();
  testkit::tempdir dir;
  testkit::write_file(dir / "GAME.EXE", img.bytes());
  testkit::write_file(dir / "A.DAT", "served to others");
  testkit::leaseholder lease(dir / "A.DAT");
  if (!lease.failure().empty()) GTEST_SKIP() << "no read lease here: " << lease.failure();
  std::unique_ptr<fiforeader> reader;
  hooked hook({step::retrying, [&] {
                 fifo_over(dir / "A.DAT");
                 reader = std::make_unique<fiforeader>(dir / "A.DAT");
               }});
  const guardedrun got = run_guarded(dir.path(), dir / "A.DAT");
  ASSERT_TRUE(swapped) << "the lease was never met";
  EXPECT_EQ(lease.finish(), 0) << "the holder was told to let go";
  EXPECT_FALSE(got.hung) << "the retry waited on the FIFO";
  EXPECT_EQ(got.out, testkit::listing_header("GAME.EXE") + testkit::lines(img, 1));
  ASSERT_TRUE(got.did.failure.has_value());
  EXPECT_EQ(got.did.failure->message, "Cannot open or create file 'A.DAT'");
  EXPECT_FALSE(fs::exists(dir / "B.DAT"));
  ASSERT_TRUE(reader && reader->open());
  EXPECT_EQ(reader->received(), "");
  EXPECT_FALSE(reader->writer_came()) << "the FIFO was opened";
}

}  // namespace
}  // namespace tamsel
