// The POSIX back end of the platform interface: the disk and the console.
#include <fcntl.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "common/errors.h"
#include "platform/archive_posix.h"
#include "platform/console.h"
#include "platform/disk.h"
#include "platform/fileid_posix.h"
#include "platform/handling_posix.h"
#include "platform/heldbytes.h"
#include "platform/joined.h"
#include "platform/testhook.h"
#include "platform/texts_posix.h"

namespace tamsel::platform {
namespace {

// Archives and entry files of 2 GiB and more: the build asks for 64-bit
// file offsets also on 32-bit systems.
static_assert(sizeof(off_t) == 8, "off_t must be 64 bits (_FILE_OFFSET_BITS=64)");

// The user's language for the system's texts, and nothing else of the
// user's locale: the messages of LC_MESSAGES (as LC_ALL, LC_MESSAGES and
// LANG set it) in UTF-8, whatever character set that locale has. Made when
// the first text is needed, so that a run without failures never reads a
// locale; null when the locale cannot be had, which leaves the C texts.
locale_t messages_locale() {
  static const locale_t made = [] {
    const locale_t user = ::newlocale(LC_MESSAGES_MASK, "", static_cast<locale_t>(nullptr));
    if (user == static_cast<locale_t>(nullptr)) return user;
    // Without a UTF-8 character set the texts would be converted to ASCII,
    // with '?' for every letter beyond it.
    const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", user);
    if (utf8 == static_cast<locale_t>(nullptr)) ::freelocale(user);
    return utf8;
  }();
  return made;
}

#if !TAMSEL_HAVE_STRERROR_L
// Takes either form of strerror_r: the XSI one returns 0 and fills the
// buffer, the GNU one returns the text, which need not be in the buffer.
[[maybe_unused]] const char* strerror_text(int rc, const char* buffer) {
  return rc == 0 ? buffer : nullptr;
}
[[maybe_unused]] const char* strerror_text(const char* text, const char*) { return text; }
#endif

}  // namespace

// The system's text for `code`, as the one place where errno becomes text.
std::string system_text(int code) {
  const locale_t loc = messages_locale();
#if TAMSEL_HAVE_STRERROR_L
  if (loc != static_cast<locale_t>(nullptr)) return ::strerror_l(code, loc);
  return std::strerror(code);
#else
  // A system without strerror_l (macOS, older FreeBSD): strerror_r with the
  // messages locale made this thread's own for the call.
  const locale_t before =
      loc != static_cast<locale_t>(nullptr) ? ::uselocale(loc) : static_cast<locale_t>(nullptr);
  char buffer[256] = {};
  const char* text = strerror_text(::strerror_r(code, buffer, sizeof buffer), buffer);
  std::string result = text != nullptr ? text : "Unknown error " + std::to_string(code);
  if (before != static_cast<locale_t>(nullptr)) ::uselocale(before);
  return result;
#endif
}

std::optional<std::string> link_text(const char* path) {
  std::string text(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink(path, text.data(), text.size());
    if (n < 0) return std::nullopt;
    // A text that fills the buffer may have been cut: read again in twice
    // the room.
    if (static_cast<std::size_t>(n) < text.size()) {
      text.resize(static_cast<std::size_t>(n));
      return text;
    }
    text.resize(text.size() * 2);
  }
}

namespace {

[[noreturn]] void fail(const std::string& path, int code) {
  throw FileException(path, system_text(code));
}

std::string executable_path(const char* fallback) {
  std::optional<std::string> path = link_text("/proc/self/exe");
  if (path) return *std::move(path);
  return fallback != nullptr ? fallback : "";
}

// The most one write asks for: BSD and macOS fail a write of more than
// INT_MAX bytes with EINVAL, and a write may store fewer bytes anyway.
constexpr std::size_t kMostWritten = INT_MAX;

// Writes all `n` bytes to `fd`, waiting while a non-blocking descriptor
// would block. Returns 0, or the errno of the failure that lost bytes.
int write_all(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t written = ::write(fd, data, n > kMostWritten ? kMostWritten : n);
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // Whoever started the tool made the stream non-blocking: wait until
        // it takes bytes again instead of dropping them.
        struct pollfd ready = {fd, POLLOUT, 0};
        if (::poll(&ready, 1, -1) < 0 && errno != EINTR) return errno;
        continue;
      }
      return errno;
    }
    if (written == 0) return EIO;  // a write that stores nothing and says no more
    data += written;
    n -= static_cast<std::size_t>(written);
  }
  return 0;
}

// The first failure of standard output, or 0.
int out_error = 0;

// Closes a descriptor on every way out that does not close it itself.
struct descriptor {
  int fd = -1;
  descriptor() = default;
  explicit descriptor(int d) : fd(d) {}
  descriptor(const descriptor&) = delete;
  descriptor& operator=(const descriptor&) = delete;
  ~descriptor() {
    if (fd >= 0) ::close(fd);
  }
  // Closes it now and returns the system's verdict.
  bool close() {
    const int d = fd;
    release();
    return ::close(d) == 0;
  }
  // Gives the descriptor up, to an owner that took it: it is no longer
  // closed here.
  void release() { fd = -1; }
};

// Opens `path`, relative to the directory `dir` when it is, as often as a
// signal breaks the open off.
int open_retrying(const char* path, int flags, int dir = AT_FDCWD) {
  int fd;
  do {
    fd = ::openat(dir, path, flags | O_CLOEXEC | O_NOCTTY, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The most bytes one read of an archive asks for: BSD and macOS refuse a
// larger count with EINVAL.
constexpr std::size_t kMostPerRead = INT_MAX;

using posix::identity_of;
using posix::same_file;

testhook::hook race_hook = nullptr;

void reached(testhook::step at, const char* path) {
  if (race_hook != nullptr) race_hook(at, path);
}

// The unit of transfers past the cache, and the buffer through which the
// reads that are not on units go.
constexpr std::size_t kUnit = kTransferUnit;
constexpr std::size_t kBounce = std::size_t{64} << 10;

class posixarchive final : public archive {
 public:
  posixarchive(std::string path, int fd, const struct stat& info, bool direct = false)
      : path_(std::move(path)),
        bounce_(direct ? std::make_unique<posix::iobuffer>(kBounce) : nullptr),
        fd_(fd),
        length_(static_cast<std::uint64_t>(info.st_size)),
        id_(identity_of(info)) {}

  // A pipe or FIFO: its bytes are read to the end now, and what it held
  // is the whole file.
  void read_to_end() {
    held_ = std::make_unique<heldbytes>();
    held_->take_all([this](std::uint8_t* data, std::size_t room) {
      for (;;) {
        const ssize_t n = ::read(fd_.fd, data, room < kMostPerRead ? room : kMostPerRead);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) fail(path_, errno);
      }
    });
    length_ = held_->size();
  }

  std::uint64_t length() const override { return length_; }

  std::size_t read(std::uint64_t offset, std::uint8_t* data, std::size_t n) override {
    if (held_) return held_->copy(offset, data, n);
    std::size_t got = 0;
    while (got < n) {
      const std::size_t r = bounce_ ? through_units(offset + got, data + got, n - got)
                                    : once(offset + got, data + got, n - got);
      if (r == 0) break;
      got += r;
      // A short read that ends where the open file ended is its end: a
      // read of a regular file stops short only there, and one more would
      // only say so again. One that grew since gives its bytes in full.
      if (got < n && offset + got == length_) break;
    }
    return got;
  }

  const std::string& path() const override { return path_; }

  std::string ended_early() const override { return "unexpected end of file"; }

  std::optional<fileid> identity() const override {
    if (fd_.fd < 0) return std::nullopt;
    return id_;
  }

  bool piped() const override { return held_ != nullptr; }

  void close() override {
    if (fd_.fd >= 0 && !fd_.close()) fail(path_, errno);
  }

 private:
  // One read of up to `n` bytes at `offset` into `data`; 0 at the end.
  std::size_t once(std::uint64_t offset, std::uint8_t* data, std::size_t n) {
    const std::size_t ask = n < kMostPerRead ? n : kMostPerRead;
    for (;;) {
      const ssize_t r = ::pread(fd_.fd, data, ask, static_cast<off_t>(offset));
      if (r >= 0) return static_cast<std::size_t>(r);
      if (errno != EINTR) fail(path_, errno);
    }
  }

  // The same past the cache: whole units straight into `data` where it
  // and `offset` are on units, anything else through the bounce buffer.
  std::size_t through_units(std::uint64_t offset, std::uint8_t* data, std::size_t n) {
    if (offset % kUnit == 0 && reinterpret_cast<std::uintptr_t>(data) % kUnit == 0 && n >= kUnit) {
      const std::size_t most = kMostPerRead / kUnit * kUnit;
      const std::size_t whole = n / kUnit * kUnit;
      return direct_read(offset, data, whole < most ? whole : most, offset, data, n);
    }
    const std::uint64_t start = offset / kUnit * kUnit;
    const auto skip = static_cast<std::size_t>(offset - start);
    const std::size_t span = (skip + n + kUnit - 1) / kUnit * kUnit;
    const std::size_t want = span < kBounce ? span : kBounce;
    const std::size_t r = direct_read(start, bounce_->data(), want, offset, data, n);
    if (!bounce_) return r;  // read straight into `data` after all
    if (r <= skip) return 0;
    const std::size_t k = r - skip < n ? r - skip : n;
    std::memcpy(data, bounce_->data() + skip, k);
    return k;
  }

  // Reads `want` bytes at `at` into `into` past the cache and returns how
  // many it got; where the file system refuses, the cache is used from then
  // on and the read of `n` bytes at `offset` into `data` is made through it.
  std::size_t direct_read(std::uint64_t at, std::uint8_t* into, std::size_t want,
                          std::uint64_t offset, std::uint8_t* data, std::size_t n) {
    for (;;) {
      const ssize_t r = ::pread(fd_.fd, into, want, static_cast<off_t>(at));
      if (r >= 0) return static_cast<std::size_t>(r);
      if (errno == EINTR) continue;
      if (errno != EINVAL || !posix::set_direct(fd_.fd, false)) fail(path_, errno);
      bounce_.reset();
      return once(offset, data, n);
    }
  }

  std::string path_;
  // Reads past the cache go through it; none for reads through the cache.
  // Had before the descriptor is taken, so that a constructor that runs
  // out of memory leaves the descriptor to its caller.
  std::unique_ptr<posix::iobuffer> bounce_;
  descriptor fd_;
  std::uint64_t length_;
  fileid id_;
  std::unique_ptr<heldbytes> held_;  // a pipe's bytes; none for a file that is read in place
};

class posixoutfile final : public outfile {
 public:
  // `had` is the length of the file when it was opened; with `privileged`,
  // the file had set-ID bits that could not be taken off.
  posixoutfile(int fd, std::uint64_t had, bool privileged = false)
      : fd_(fd), had_(had), privileged_(privileged) {}

  // A longer file is cut to zero before the first write, as a truncating
  // open would cut it: its blocks are freed (a copy-on-write file system
  // frees an old extent only once no part of it is referenced, and a cut
  // to the entry's size keeps it), and a cut that the system refuses (a
  // memfd sealed against shrinking, an immutable or append-only file, a
  // file system that cannot truncate) refuses the entry before any byte
  // of it changes. A file of the entry's size or shorter is written over
  // in place: nothing is left to cut. Under set-ID bits that could not be
  // taken off, an empty entry writes nothing that would clear them: the
  // cut to zero, as a truncating open makes it, stands for the write.
  bool fit(std::uint64_t size) override {
    if (had_ <= size && !(privileged_ && size == 0)) return true;
    if (!cut(0)) return false;
    had_ = 0;
    return true;
  }

  std::size_t write(const std::uint8_t* data, std::size_t n) override {
    if (n > kMostWritten) n = kMostWritten;
    for (;;) {
      const ssize_t written = ::write(fd_.fd, data, n);
      if (written >= 0) {
        written_ += static_cast<std::uint64_t>(written);
        return static_cast<std::size_t>(written);
      }
      if (errno != EINTR) {
        // Want of space, for restart(): the disk is full, or the user's
        // quota is used up.
        no_space_ = errno == ENOSPC || errno == EDQUOT;
        return 0;
      }
    }
  }

  bool restart() override {
    if (!no_space_ || had_ == 0) return false;
    // Cutting to zero frees the old blocks, where writing over them needed
    // new ones first.
    if (!cut(0) || ::lseek(fd_.fd, 0, SEEK_SET) != 0) return false;
    had_ = 0;
    written_ = 0;
    no_space_ = false;
    return true;
  }

  bool close() override {
    // Only a write that failed before the end of a file of the entry's
    // size or shorter can have left old bytes after the new ones; they go,
    // so that the file ends as a truncating open would have left it.
    bool ended = had_ <= written_ || cut(written_);
    if (privileged_ && still_privileged()) {
      // Kept by a writer that may keep them: archive bytes must not run
      // with them, so none stay.
      static_cast<void>(cut(0));
      ended = false;
    }
    return fd_.close() && ended;
  }

 private:
  // Ends the file at `length`; returns false when the system refuses.
  bool cut(std::uint64_t length) {
    int r;
    do {
      r = ::ftruncate(fd_.fd, static_cast<off_t>(length));
    } while (r != 0 && errno == EINTR);
    return r == 0;
  }

  // Returns true unless the file is known to have no bit left that grants
  // privilege.
  bool still_privileged() const {
    struct stat info;
    return ::fstat(fd_.fd, &info) != 0 || posix::grants_privilege(info.st_mode);
  }

  descriptor fd_;
  std::uint64_t had_;
  std::uint64_t written_ = 0;
  bool no_space_ = false;  // the last write failed for want of space
  bool privileged_;        // set-ID bits could not be taken off at the open
};

// Makes the entry file of `opened`, the regular file that fstat showed as
// `info`, opened for writing without truncation.
created writable(descriptor& opened, const struct stat& info) {
  // Archive bytes must never become a set-ID program. A file of another
  // owner that the group may write refuses the change; the kernel drops
  // the bits at the first write or cut of a process that may not keep
  // them, and the file is looked at again before it is closed.
  constexpr mode_t kSetId = S_ISUID | S_ISGID;
  bool look_again = false;
  if ((info.st_mode & kSetId) != 0 && ::fchmod(opened.fd, info.st_mode & ~kSetId & 07777) != 0) {
    if (errno != EPERM) return created::refused();
    look_again = true;
  }
  auto file = std::make_unique<posixoutfile>(opened.fd, static_cast<std::uint64_t>(info.st_size),
                                             look_again);
  opened.release();
  return created::made(std::move(file));
}

// The open for writing over an existing file, non-blocking, so that a FIFO
// cannot hang it: a lease (a file server's) then fails it with EAGAIN
// instead of making it wait.
constexpr int kOverwrite = O_WRONLY | O_NONBLOCK;

#ifdef O_PATH
// The directory of this process's descriptors, /proc/self/fd, through
// which a pinned file is opened: opened once, on the first file that needs
// it, so that each open walks one name instead of three (the "self" link
// among them). -1 where /proc is not mounted.
int descriptors() {
  static const int dir = open_retrying("/proc/self/fd", O_PATH | O_DIRECTORY);
  return dir;
}

// Pins what `path` leads to (following its links when `follow`): an O_PATH
// descriptor opens nothing, so no device's open runs and no FIFO waits.
// What it holds is looked at, and a regular file other than the open
// archive `self` is opened for writing through /proc, so that nothing put
// at the name since can be opened in its place; a lease on it is waited
// for through the same pin, at once where the open by name met it already
// (`leased`). Returns none where the name leads nowhere (`missing`:
// ENOENT) or /proc is not there, for the road by name.
std::optional<created> open_pinned(const char* path, bool follow, bool leased,
                                   const std::optional<fileid>& self, bool& missing) {
  descriptor pin(open_retrying(path, follow ? O_PATH : O_PATH | O_NOFOLLOW));
  missing = pin.fd < 0 && errno == ENOENT;
  if (missing) return std::nullopt;
  struct stat info;
  if (pin.fd < 0 || ::fstat(pin.fd, &info) != 0 ||
      posix::handling_of(info.st_mode) != handling::write_over) {
    return created::refused();
  }
  // Nothing is opened for writing: the archive has not changed.
  if (self && same_file(*self, identity_of(info))) return created::archive_itself();
  const int dir = descriptors();
  if (dir < 0) return std::nullopt;
  reached(testhook::step::pinned, path);
  const std::string pinned = std::to_string(pin.fd);
  descriptor opened(leased ? -1 : open_retrying(pinned.c_str(), kOverwrite, dir));
  if (leased || (opened.fd < 0 && errno == EAGAIN)) {
    // A lease on the file (a file server's): the open waits while the
    // kernel breaks it, on the pinned regular file.
    if (!leased) reached(testhook::step::retrying, path);
    opened.fd = open_retrying(pinned.c_str(), O_WRONLY, dir);
  }
  if (opened.fd < 0) return created::refused();
  return writable(opened, info);
}
#endif

// Opens `path`, which exists already and which lstat showed as `seen`, to
// be written over, provided that it is (or leads through a symbolic link
// to) a regular file other than the open archive `self`; a dangling link
// gets its target created. What it lets through and what it refuses by the
// kind of file is handling_of()'s, which the look of the programs that
// predict asks too.
created open_existing(const char* path, struct stat seen, const std::optional<fileid>& self) {
  const handling h = posix::handling_of(seen.st_mode);
  if (h == handling::refuse) return created::refused();
  reached(testhook::step::looked, path);
#ifdef O_PATH
  // A link may lead anywhere, to a device too, and can be turned between
  // any two calls: what it reaches is pinned. A regular file is opened by
  // its name below, never through a link put in its place: all that can
  // stand there by then (a FIFO, a socket, a directory) the open meets
  // non-blocking and the look at the open file refuses, before any byte.
  bool missing = false;
  if (h == handling::follow) {
    if (std::optional<created> got = open_pinned(path, true, false, self, missing)) {
      return std::move(*got);
    }
  }
#endif
  // By name: a regular file, a link whose target does not exist yet, or a
  // link on a system that cannot open what it pinned. The look at the open
  // file below refuses what was put at the name since the look.
  int flags = kOverwrite;
  if (h == handling::follow) {
    // The user's own link is followed, as the manual says.
    if (::stat(path, &seen) == 0) {
      if (posix::handling_of(seen.st_mode) != handling::write_over) return created::refused();
    } else if (errno == ENOENT) {
      flags |= O_CREAT;  // a link whose target does not exist yet
    } else {
      return created::refused();
    }
  } else {
    // A symbolic link put in its place since the look is refused.
    flags |= O_NOFOLLOW;
  }
  reached(testhook::step::by_name, path);
  descriptor opened(open_retrying(path, flags));
  if (opened.fd < 0 && errno == EAGAIN && S_ISREG(seen.st_mode)) {
    // A lease on the file (a file server's): the open waits while the
    // kernel breaks it. A regular file was there at the look; a FIFO put
    // in its place since would have failed with ENXIO, not EAGAIN.
    reached(testhook::step::retrying, path);
#ifdef O_PATH
    // The wait goes through a pin of what stands there now, which refuses
    // a FIFO put in its place meanwhile instead of blocking on it.
    if (std::optional<created> got = open_pinned(path, false, true, self, missing)) {
      return std::move(*got);
    }
    if (missing) return created::refused();
#endif
    opened.fd = open_retrying(path, flags & ~O_NONBLOCK);
  }
  if (opened.fd < 0) return created::refused();
  struct stat info;
  if (::fstat(opened.fd, &info) != 0 || posix::handling_of(info.st_mode) != handling::write_over) {
    return created::refused();
  }
  // Opened without truncation, the archive has not changed.
  if (self && same_file(*self, identity_of(info))) return created::archive_itself();
  return writable(opened, info);
}

class posixdisk final : public disk {
 public:
  std::uint64_t file_size(const std::string& path) override {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) fail(path, errno);
    return static_cast<std::uint64_t>(info.st_size);
  }

  std::unique_ptr<archive> open(const std::string& path) override {
    descriptor fd(open_retrying(path.c_str(), O_RDONLY));
    if (fd.fd < 0) fail(path, errno);
    struct stat info;
    if (::fstat(fd.fd, &info) != 0) fail(path, errno);
    // A directory opens for reading here; some report size 0, so a read
    // alone would not refuse it.
    if (S_ISDIR(info.st_mode)) fail(path, EISDIR);
    auto result = std::make_unique<posixarchive>(path, fd.fd, info);
    fd.release();
    // A pipe's size reads 0 and it cannot be read twice. A device is read
    // in place as a file of the size it reports.
    if (S_ISFIFO(info.st_mode)) result->read_to_end();
    return result;
  }

  created create(const std::vector<std::string_view>& parts, const archive& open_archive) override {
    // Entry names may use either separator; this system knows only '/'.
    const std::string path = joined(parts, '/');
    // A new name, the common case, costs this one call; only a name that
    // is there already gets a closer look. Once a name was there, the next
    // is looked at first: a directory unpacked into again holds them all,
    // and the exclusive open would fail for each. A new name then costs
    // the look more, and turns the order back.
    struct stat seen;
    if (!met_existing_ || ::lstat(path.c_str(), &seen) != 0) {
      const int fd = open_retrying(path.c_str(), O_WRONLY | O_CREAT | O_EXCL);
      if (fd >= 0) {
        met_existing_ = false;
        descriptor fresh(fd);
        auto file = std::make_unique<posixoutfile>(fd, 0);
        fresh.release();
        return created::made(std::move(file));
      }
      if (errno != EEXIST) return created::refused();
      met_existing_ = true;
      if (::lstat(path.c_str(), &seen) != 0) return created::refused();
    }
    // Written over in place rather than truncated where it is not longer
    // than the entry: cutting a file to zero frees every block, and some
    // file systems then push the rewritten file to the disk at close,
    // inside the tool's time.
    return open_existing(path.c_str(), seen, open_archive.identity());
  }

 private:
  bool met_existing_ = false;  // the last name asked for was there already
};

}  // namespace

namespace posix {

std::unique_ptr<archive> archive_of(std::string path, int fd, const struct stat& info,
                                    bool direct) {
  descriptor owned(fd);
  auto result = std::make_unique<posixarchive>(std::move(path), fd, info, direct);
  owned.release();
  return result;
}

bool set_direct(int fd, bool on) {
#ifdef O_DIRECT
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  return ::fcntl(fd, F_SETFL, on ? flags | O_DIRECT : flags & ~O_DIRECT) == 0;
#else
  return !on;
#endif
}

namespace {

std::align_val_t alignment_for(std::size_t size) {
  return std::align_val_t{size >= iobuffer::kLargePage ? iobuffer::kLargePage : kTransferUnit};
}

}  // namespace

iobuffer::iobuffer(std::size_t size)
    : data_(static_cast<std::uint8_t*>(::operator new[](size, alignment_for(size)))), size_(size) {
#ifdef MADV_HUGEPAGE
  // Advice only: without large pages the buffer works as well, if slower.
  if (size >= kLargePage) ::madvise(data_, size / kLargePage * kLargePage, MADV_HUGEPAGE);
#endif
}

iobuffer::~iobuffer() { ::operator delete[](data_, alignment_for(size_)); }

}  // namespace posix

testhook::hook testhook::set(hook h) {
  const hook before = race_hook;
  race_hook = h;
  return before;
}

disk& system_disk() {
  static posixdisk the_disk;
  return the_disk;
}

std::vector<std::string> arguments(int argc, char** argv) {
  std::vector<std::string> result;
  result.reserve(argc > 0 ? static_cast<std::size_t>(argc) : 1);
  result.emplace_back(argc > 0 && argv[0] != nullptr ? argv[0] : "");
  for (int i = 1; i < argc; ++i) result.emplace_back(argv[i]);
  return result;
}

std::string program_path(const std::string& started) { return executable_path(started.c_str()); }

void start() {
  // A closed standard descriptor is one that fcntl refuses as EBADF (not
  // poll's POLLNVAL: Darwin reports that for terminals and /dev/null too).
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free descriptor is this one: those below it are open.
    ::open("/dev/null", O_RDWR | O_NOCTTY);
    if (fd == STDOUT_FILENO) out_error = EBADF;
  }
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

bool is_terminal(stream s) {
  return ::isatty(s == stream::out ? STDOUT_FILENO : STDERR_FILENO) == 1;
}

void write_out(const char* data, std::size_t n) {
  if (out_error == 0) out_error = write_all(STDOUT_FILENO, data, n);
}

void write_out_bytes(const char* data, std::size_t n) { write_out(data, n); }

std::string_view line_end() { return "\n"; }

void write_err(const char* data, std::size_t n) {
  // Nowhere is left to report a failing standard error.
  static_cast<void>(write_all(STDERR_FILENO, data, n));
}

delivery out_delivery() {
  if (out_error == 0) return {};
  if (out_error == EPIPE) return {delivery::state::reader_gone, ""};
  return {delivery::state::lost, system_text(out_error)};
}

}  // namespace tamsel::platform
