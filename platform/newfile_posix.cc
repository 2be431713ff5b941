// The POSIX back end of the write side: a new file made with O_EXCL beside
// its target, fsync, rename, and the directory's fsync.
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

#include "common/errors.h"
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

class posixnewfile final : public newfile {
 public:
  posixnewfile(std::string target, std::string path, int fd)
      : target_(std::move(target)), path_(std::move(path)), fd_(fd) {}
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
      const ssize_t w = ::write(fd_, data, n < INT_MAX ? n : INT_MAX);
      if (w < 0) {
        if (errno == EINTR) continue;
        fail(target_, errno);
      }
      if (w == 0) fail(target_, EIO);
      data += w;
      n -= static_cast<std::size_t>(w);
    }
  }

  void write_at(std::uint64_t offset, const std::uint8_t* data, std::size_t n) override {
    while (n > 0) {
      const ssize_t w = ::pwrite(fd_, data, n, static_cast<off_t>(offset));
      if (w < 0) {
        if (errno == EINTR) continue;
        fail(target_, errno);
      }
      if (w == 0) fail(target_, EIO);
      data += w;
      offset += static_cast<std::uint64_t>(w);
      n -= static_cast<std::size_t>(w);
    }
  }

  void flush() override {
    if (::fsync(fd_) != 0) fail(target_, errno);
  }

  std::unique_ptr<archive> read_back() override { return system_disk().open(path_); }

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
  std::string target_;
  std::string path_;
  int fd_;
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
      auto made = std::make_unique<posixnewfile>(target, path, fd);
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
