// The POSIX back end of the file system for whole files: inputs opened
// without waiting on them, a new file made with O_EXCL beside its target and
// written past the cache where the file system allows, fsync, a read-back
// from the disk, rename, and the directory's fsync.
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "common/errors.h"
#include "platform/archive_posix.h"
#include "platform/fileid_posix.h"
#include "platform/joined.h"
#include "platform/newfile.h"
#include "platform/texts_posix.h"

namespace tamsel::platform {
namespace {

[[noreturn]] void fail(const std::string& path, int code) {
  throw FileException(path, system_text(code));
}

// The new file that a signal removes: its path, ended by a zero byte, or an
// empty text. One new file is open at a time.
char pending[PATH_MAX + 1];
volatile sig_atomic_t pending_set = 0;

extern "C" void remove_pending(int sig) {
  if (pending_set != 0) ::unlink(pending);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// Blocks the signals that remove the new file while `pending` changes.
class quiet {
 public:
  quiet() {
    sigset_t set;
    sigemptyset(&set);
    for (const int s : kSignals) sigaddset(&set, s);
    ::sigprocmask(SIG_BLOCK, &set, &before_);
  }
  quiet(const quiet&) = delete;
  quiet& operator=(const quiet&) = delete;
  ~quiet() { ::sigprocmask(SIG_SETMASK, &before_, nullptr); }

  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

 private:
  sigset_t before_;
};

void watch(const std::string& path) {
  static bool installed = false;
  const quiet q;
  if (!installed) {
    struct sigaction act = {};
    act.sa_handler = remove_pending;
    sigemptyset(&act.sa_mask);
    for (const int s : quiet::kSignals) {
      struct sigaction old = {};
      // A signal ignored by whoever started the program stays ignored.
      if (::sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
      ::sigaction(s, &act, nullptr);
    }
    installed = true;
  }
  std::memcpy(pending, path.c_str(), path.size() + 1);
  pending_set = 1;
}

void unwatch() {
  const quiet q;
  pending_set = 0;
  pending[0] = '\0';
}

// The directory part of `target`, with its final '/'; empty for the working
// directory.
std::string directory_of(const std::string& target) {
  const std::size_t slash = target.rfind('/');
  return slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
}

// Six characters that differ from one try to the next and from one process
// to another.
std::string suffix(unsigned attempt) {
  static constexpr char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  struct timespec now = {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::uint64_t x = static_cast<std::uint64_t>(now.tv_nsec) ^
                    (static_cast<std::uint64_t>(::getpid()) << 32) ^
                    (attempt * 0x9E3779B97F4A7C15u);
  std::string s;
  for (int i = 0; i < 6; ++i) {
    x = x * 6364136223846793005u + 1442695040888963407u;
    s += kDigits[(x >> 33) % 36];
  }
  return s;
}

// The unit of transfers past the cache: where a file system wants more,
// or none of it, its first refusal (EINVAL) turns the file back to cached
// transfers.
constexpr std::size_t kUnit = kTransferUnit;
// Bytes gathered before they go to the file in one write: one large page.
constexpr std::size_t kStage = posix::iobuffer::kLargePage;

using posix::set_direct;

// Writes all `n` bytes at `data` from `offset`; returns 0 or the system's
// error code.
int put_all(int fd, const std::uint8_t* data, std::size_t n, std::uint64_t offset) {
  while (n > 0) {
    const ssize_t w = ::pwrite(fd, data, n < INT_MAX ? n : INT_MAX, static_cast<off_t>(offset));
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (w == 0) return EIO;
    data += w;
    offset += static_cast<std::uint64_t>(w);
    n -= static_cast<std::size_t>(w);
  }
  return 0;
}

// The new file. Its bytes are gathered in a buffer of one large page and
// written 2 MiB at a time, past the file system's cache where it can
// (O_DIRECT): written once and read back once, they gain nothing from the
// cache, and going round it saves copying every byte into it, writing it
// back at the flush and copying it out again for the read-back. The buffer
// starts at a multiple of the unit in the file; the bytes before it are on
// the file.
class posixnewfile final : public newfile {
 public:
  posixnewfile(std::string target, std::string path, int fd, bool direct)
      : target_(std::move(target)),
        path_(std::move(path)),
        fd_(fd),
        direct_(direct),
        stage_(kStage) {}
  posixnewfile(const posixnewfile&) = delete;
  posixnewfile& operator=(const posixnewfile&) = delete;

  ~posixnewfile() override {
    if (fd_ >= 0) ::close(fd_);
    if (!replaced_) {
      ::unlink(path_.c_str());
      unwatch();
    }
  }

  void write(const std::uint8_t* data, std::size_t n) override {
    while (n > 0) {
      const std::span<std::uint8_t> free = room();
      const std::size_t k = n < free.size() ? n : free.size();
      std::memcpy(free.data(), data, k);
      commit(k);
      data += k;
      n -= k;
    }
  }

  std::span<std::uint8_t> room() override { return {stage_.data() + held_, kStage - held_}; }

  void commit(std::size_t n) override {
    held_ += n;
    if (held_ == kStage) {
      store(stage_.data(), kStage, base_);
      base_ += kStage;
      held_ = 0;
    }
  }

  void write_at(std::uint64_t offset, const std::uint8_t* data, std::size_t n) override {
    if (offset < base_) {
      // The part already on the file, through the cache: a few bytes
      // inside a unit cannot be written past it.
      const std::uint64_t room = base_ - offset;
      const std::size_t k = n < room ? n : static_cast<std::size_t>(room);
      if (direct_ && !set_direct(fd_, false)) fail(target_, errno);
      const int code = put_all(fd_, data, k, offset);
      if (direct_ && code == 0 && !set_direct(fd_, true)) fail(target_, errno);
      if (code != 0) fail(target_, code);
      offset += k;
      data += k;
      n -= k;
    }
    if (n > 0) std::memcpy(stage_.data() + (offset - base_), data, n);
  }

  void flush() override {
    // The whole units held go past the cache; the last part of one,
    // through it.
    const std::size_t whole = held_ / kUnit * kUnit;
    if (whole > 0) store(stage_.data(), whole, base_);
    if (held_ > whole) {
      if (direct_) {
        if (!set_direct(fd_, false)) fail(target_, errno);
        direct_ = false;
      }
      store(stage_.data() + whole, held_ - whole, base_ + whole);
    }
    base_ += held_;
    held_ = 0;
    if (::fsync(fd_) != 0) fail(target_, errno);
  }

  std::unique_ptr<archive> read_back() override {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) fail(path_, errno);
    const bool direct = read_direct_ && set_direct(fd, true);
    struct stat info;
    if (::fstat(fd, &info) != 0) {
      const int code = errno;
      ::close(fd);
      fail(path_, code);
    }
    return posix::archive_of(path_, fd, info, direct);
  }

  void replace() override {
    if (::close(fd_) != 0) {
      fd_ = -1;
      fail(target_, errno);
    }
    fd_ = -1;
    if (::rename(path_.c_str(), target_.c_str()) != 0) fail(target_, errno);
    replaced_ = true;
    unwatch();
    // The rename lasts once the directory that holds it is on the disk.
    const std::string dir = directory_of(target_);
    const int d = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d < 0) fail(target_, errno);
    const int rc = ::fsync(d);
    const int code = errno;
    ::close(d);
    // Some file systems cannot flush a directory, and say so.
    if (rc != 0 && code != EINVAL && code != ENOTSUP) fail(target_, code);
  }

 private:
  // Writes `n` bytes of the buffer at `offset`, past the cache while the
  // file system takes that; the first refusal turns the file to the cache.
  void store(const std::uint8_t* data, std::size_t n, std::uint64_t offset) {
    int code = put_all(fd_, data, n, offset);
    if (code == EINVAL && direct_) {
      if (!set_direct(fd_, false)) fail(target_, errno);
      direct_ = false;
      code = put_all(fd_, data, n, offset);
    }
    if (code != 0) fail(target_, code);
    read_direct_ = read_direct_ || direct_;
  }

  std::string target_;
  std::string path_;
  int fd_;
  bool direct_;
  bool read_direct_ = false;  // some bytes went past the cache: read them back so
  posix::iobuffer stage_;
  std::size_t held_ = 0;    // bytes in the buffer
  std::uint64_t base_ = 0;  // where the buffer starts in the file
  bool replaced_ = false;
};

class posixnewfiles final : public newfiles {
 public:
  std::optional<found> look(const std::string& path) override {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
      fail(path, errno);
    }
    return found{posix::identity_of(info), S_ISREG(info.st_mode)};
  }

  std::unique_ptr<archive> open_regular(const std::string& path) override {
    // Not waiting: a FIFO opens at once, and a device without its carrier;
    // the reads of a regular file do not heed the flag.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Another program's lease on a regular file: waited for, as any
      // reader waits.
      const std::optional<found> seen = look(path);
      if (!seen || !seen->regular) return nullptr;
      fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    }
    if (fd < 0) fail(path, errno);
    struct stat info;
    if (::fstat(fd, &info) != 0) {
      const int code = errno;
      ::close(fd);
      fail(path, code);
    }
    if (!S_ISREG(info.st_mode)) {
      ::close(fd);
      return nullptr;
    }
    return posix::archive_of(path, fd, info);
  }

  bool same(const fileid& a, const fileid& b) const override { return posix::same_file(a, b); }

  std::unique_ptr<newfile> beside(const std::string& target, bool keep) override {
    const std::string dir = directory_of(target);
    const std::string base = target.substr(dir.size());
    struct stat old;
    const bool had = keep && ::stat(target.c_str(), &old) == 0;
    if (keep && !had) fail(target, errno);
    for (unsigned attempt = 0;; ++attempt) {
      const std::string path = dir + "." + base + ".tamsel-pack-" + suffix(attempt);
      if (path.size() > PATH_MAX) fail(target, ENAMETOOLONG);
      int fd;
      {
        // Watched from its creation on, so that no signal leaves it behind.
        const quiet q;
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd >= 0) watch(path);
      }
      if (fd < 0) {
        if (errno == EEXIST && attempt < 100) continue;
        fail(target, errno);
      }
      std::unique_ptr<posixnewfile> made;
      try {
        made = std::make_unique<posixnewfile>(target, path, fd, set_direct(fd, true));
      } catch (...) {
        // Its buffer not had (memory gone): the file goes again at once.
        ::close(fd);
        ::unlink(path.c_str());
        unwatch();
        throw;
      }
      if (had) {
        // The owner first: a change of owner drops the set-ID bits, which
        // the mode then puts back where they were. Only a privileged
        // process may give a file away; another keeps its own.
        if (::fchown(fd, old.st_uid, old.st_gid) != 0 && errno != EPERM) fail(target, errno);
        if (::fchmod(fd, old.st_mode & 07777) != 0) fail(target, errno);
      }
      return made;
    }
  }
};

}  // namespace

newfiles& system_newfiles() {
  static posixnewfiles the_side;
  return the_side;
}

std::string entry_path(const std::string& directory, const std::vector<std::string_view>& parts) {
  std::string path = joined(parts, '/');
  if (directory.empty()) return path;
  return directory.back() == '/' ? directory + path : directory + '/' + path;
}

}  // namespace tamsel::platform
