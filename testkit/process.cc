// POSIX process running for the end-to-end tests.
#include "testkit/process.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace tamsel::testkit {
namespace {

// Writes `text` to the file `path`; returns false when it cannot.
bool put(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool whole = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return whole;
}

// In the child before it execs: every mount read-only but `dir`, in a mount
// namespace of its own. Returns false where the system gives no namespace
// (the child then runs as it is); ends the child when one was made but
// `dir` cannot stay writable in it.
bool confine(const std::string& dir) {
  if (::unshare(CLONE_NEWNS) != 0) {
    // A user namespace in which this user keeps its own ids.
    const std::string uid = std::to_string(::geteuid());
    const std::string gid = std::to_string(::getegid());
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    if (!put("/proc/self/setgroups", "deny") ||
        !put("/proc/self/uid_map", uid + " " + uid + " 1") ||
        !put("/proc/self/gid_map", gid + " " + gid + " 1")) {
      ::_exit(124);
    }
  }
  struct mount_attr ro = {};
  ro.attr_set = MOUNT_ATTR_RDONLY;
  ro.propagation = MS_PRIVATE;
  if (::mount_setattr(AT_FDCWD, "/", AT_RECURSIVE, &ro, sizeof ro) != 0) return false;
  // The bind mount starts as read-only as the mount it comes from.
  if (::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
      ::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND, nullptr) != 0) {
    ::_exit(124);
  }
  return true;
}

}  // namespace

namespace {

// A run that ended in the system's loader or in the C library's own
// start-up, before the program's code: status 127, or (a static build's
// C library failing without memory) SIGSEGV.
bool never_started(const result& r) {
  return (r.signal == 0 && r.status == 127) || r.signal == SIGSEGV;
}

}  // namespace

bool sweep_start_up(const std::function<result(unsigned long long space)>& start,
                    unsigned long long above,
                    const std::function<void(unsigned long long space, const result& r)>& judge) {
  unsigned long long least = 1ull << 20;
  for (;; least += 64ull << 10) {
    if (least > (256ull << 20)) return false;
    if (!never_started(start(least))) break;
  }
  for (unsigned long long space = least; space <= least + above; space += 4ull << 10) {
    judge(space, start(space));
  }
  return true;
}

std::string env_or(const char* name, const std::string& fallback) {
  // A variable that is set but empty counts as unset.
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

std::vector<std::string> words(const std::string& list) {
  std::vector<std::string> result;
  std::size_t start = 0;
  while (start < list.size()) {
    std::size_t stop = list.find(';', start);
    if (stop == std::string::npos) stop = list.size();
    // Empty pieces are dropped, so "a;;b;" gives just "a" and "b".
    if (stop > start) result.push_back(list.substr(start, stop - start));
    start = stop + 1;
  }
  return result;
}

bool confinable(const std::string& emulator) {
  const std::vector<std::string> runner = words(emulator);
  return runner.empty() || std::filesystem::path(runner[0]).filename().string().starts_with("qemu");
}

bool on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string dirs = path;
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t stop = dirs.find(':', start);
    if (stop == std::string::npos) stop = dirs.size();
    const std::string candidate = dirs.substr(start, stop - start) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    start = stop + 1;
  }
  return false;
}

result run_process(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                   const conditions& lim, const std::vector<std::string>& environment) {
  int out[2];
  int err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  if (lim.terminal_out) {
    // The terminal's controlling side takes the pipe's reading end's place.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
      throw std::runtime_error("no pseudo-terminal");
    }
    const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) throw std::runtime_error("cannot open the pseudo-terminal");
    struct termios raw;
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    ::close(out[0]);
    ::close(out[1]);
    out[0] = master;
    out[1] = slave;
  }
  if (lim.reader_gone) {
    ::close(out[0]);
    out[0] = -1;
  }
  if (lim.slow_nonblocking) {
    // The flag belongs to the pipe's writing end, which the child shares; a
    // pipe of one page fills at the child's first block.
    ::fcntl(out[1], F_SETFL, ::fcntl(out[1], F_GETFL) | O_NONBLOCK);
    ::fcntl(out[1], F_SETPIPE_SZ, 4096);
  }
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const std::string dir = cwd.string();

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(lim.merge_err ? out[1] : err[1], STDERR_FILENO);
    if (!lim.out_file.empty()) {
      const int file = ::open(lim.out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (file < 0) ::_exit(125);
      ::dup2(file, STDOUT_FILENO);
      ::close(file);
    }
    if (lim.closed_out) ::close(STDOUT_FILENO);
    ::signal(SIGPIPE, SIG_DFL);
    ::signal(SIGXFSZ, SIG_DFL);
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    // The child's copy of the strings stays valid until it execs.
    for (const std::string& setting : environment) ::putenv(const_cast<char*>(setting.c_str()));
    if (lim.file_size != 0) {
      const auto size = static_cast<rlim_t>(lim.file_size);
      struct rlimit r = {size, size};
      ::setrlimit(RLIMIT_FSIZE, &r);
    }
    if (lim.address_space != 0) {
      const auto space = static_cast<rlim_t>(lim.address_space);
      struct rlimit r = {space, space};
      ::setrlimit(RLIMIT_AS, &r);
    }
    // The working directory is looked up again, through the mount that
    // keeps the confining directory writable.
    if (!lim.confined_to.empty() && confine(lim.confined_to) && ::chdir(dir.c_str()) != 0) {
      ::_exit(126);
    }
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);

  result res;
  struct pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&res.out, &res.err};
  int open_count = out[0] >= 0 ? 2 : 1;
  while (open_count > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[65536];
      std::size_t ask = sizeof buffer;
      if (lim.slow_nonblocking && i == 0) {
        ask = 4096;
        ::usleep(2000);
      }
      const ssize_t n = ::read(fds[i].fd, buffer, ask);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        // A terminal reports the end of its other side as EIO.
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  int status = 0;
  struct rusage usage = {};
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  // Linux counts ru_maxrss in KiB.
  res.peak_memory = static_cast<unsigned long long>(usage.ru_maxrss) * 1024;
  res.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  res.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return res;
}

}  // namespace tamsel::testkit
