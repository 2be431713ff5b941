/*
 * Forks a child that takes a read lease on the file and reports its errno, or zero, through a
 * pipe, on which the constructor waits. The child then waits up to 30 seconds for the kernel's
 * SIGIO, pauses and lets go. Its exit status tells finish() how that went, and the destructor
 * kills and reaps a child not yet waited for.
 */
#include "testkit/leaseholder.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tamsel::testkit {

leaseholder::leaseholder(const std::filesystem::path& file, long after) {
  sigset_t io;
  sigemptyset(&io);
  sigaddset(&io, SIGIO);
  sigset_t before;
  // Blocked before the fork, so that a SIGIO that comes before sigtimedwait() stays pending
  // instead of ending the child.
  pthread_sigmask(SIG_BLOCK, &io, &before);
  int ready[2];
  if (::pipe(ready) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(ready[0]);
    const int fd = ::open(file.c_str(), O_RDONLY);
    if (fd < 0 || ::fcntl(fd, F_SETLEASE, F_RDLCK) != 0) {
      const int code = errno;
      // Nothing is left to do when the pipe fails: the parent reads none.
      const ssize_t sent = ::write(ready[1], &code, sizeof code);
      ::_exit(sent == sizeof code ? 2 : 4);
    }
    const int none = 0;
    if (::write(ready[1], &none, sizeof none) != sizeof none) ::_exit(4);
    const struct timespec wait = {30, 0};
    if (::sigtimedwait(&io, nullptr, &wait) != SIGIO) ::_exit(3);
    const struct timespec pause = {after / 1000, after % 1000 * 1000000};
    ::nanosleep(&pause, nullptr);
    ::fcntl(fd, F_SETLEASE, F_UNLCK);
    ::_exit(0);
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  ::close(ready[1]);
  int code = -1;
  if (pid_ > 0 && ::read(ready[0], &code, sizeof code) == sizeof code && code != 0) {
    failure_ = std::strerror(code);
  } else if (code != 0) {
    failure_ = "the lease holder did not start";
  }
  ::close(ready[0]);
}

leaseholder::~leaseholder() {
  if (pid_ > 0 && status_ < 0) {
    ::kill(pid_, SIGKILL);
    finish();
  }
}

int leaseholder::finish() {
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // 128 marks an end by a signal, apart from the child's own codes 0, 2, 3 and 4.
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  return status_;
}

}  // namespace tamsel::testkit
