// The POSIX back end of the platform interface.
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
#include <limits>
#include <string>

#include "common/errors.h"
#include "platform/platform.h"

namespace tamsel::platform {
namespace {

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

// The system's text for `code`, as the one place where errno becomes text.
std::string system_text(int code) {
  const locale_t loc = messages_locale();
  if (loc != static_cast<locale_t>(nullptr)) return ::strerror_l(code, loc);
  return std::strerror(code);
}

[[noreturn]] void fail(const std::string& path, int code) {
  throw FileException(path, system_text(code));
}

std::string executable_path(const char* fallback) {
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return fallback != nullptr ? fallback : "";
    if (static_cast<std::size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(n));
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

// Writes all `n` bytes to `fd`, waiting while a non-blocking descriptor
// would block. Returns 0, or the errno of the failure that lost bytes.
int write_all(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t written = ::write(fd, data, n > SSIZE_MAX ? SSIZE_MAX : n);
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

// Images of this size or more get a mapping of their own, aligned to and
// marked for huge pages. With small pages, faulting in a fresh buffer costs
// far more CPU than reading the file into it: for a 46 MiB archive about
// 40 ms of page faults against 4 ms of copying, which made the whole run
// slower than an untar of the same entries.
constexpr std::uint64_t kHugePage = std::uint64_t{2} << 20;

// Returns `value` rounded up to a whole number of huge pages.
std::uint64_t huge_span(std::uint64_t value) {
  return (value + kHugePage - 1) / kHugePage * kHugePage;
}

void unmap(std::uint8_t* data, std::uint64_t length) {
  ::munmap(data, static_cast<std::size_t>(huge_span(length)));
}

image allocate(std::uint64_t length) {
  if (length < kHugePage) return image::allocate(length);
  if (length > std::numeric_limits<std::size_t>::max() / 2) {
    throw OutOfMemoryException();
  }
  // Maps one huge page more than needed and trims the ends, so that the
  // span left starts on a huge-page boundary.
  const std::size_t span = static_cast<std::size_t>(huge_span(length));
  const std::size_t mapped = span + static_cast<std::size_t>(kHugePage);
  void* base = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) throw OutOfMemoryException();
  const std::uintptr_t from = reinterpret_cast<std::uintptr_t>(base);
  const auto start = static_cast<std::uintptr_t>(huge_span(from));
  if (start > from) ::munmap(base, start - from);
  if (from + mapped > start + span) {
    ::munmap(reinterpret_cast<void*>(start + span), from + mapped - (start + span));
  }
  auto* data = reinterpret_cast<std::uint8_t*>(start);
  // Only a hint: where huge pages are off, the buffer works as before.
  ::madvise(data, span, MADV_HUGEPAGE);
  return image::adopt(data, length, unmap);
}

}  // namespace

std::vector<std::string> arguments(int argc, char** argv) {
  std::vector<std::string> result;
  result.reserve(argc > 0 ? static_cast<std::size_t>(argc) : 1);
  result.push_back(executable_path(argc > 0 ? argv[0] : nullptr));
  for (int i = 1; i < argc; ++i) result.emplace_back(argv[i]);
  return result;
}

std::uint64_t file_size(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) fail(path, errno);
  return static_cast<std::uint64_t>(info.st_size);
}

image read_file(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) fail(path, errno);

  // Closes the descriptor on every way out; a failing close on the normal
  // way out is reported below.
  struct closer {
    int fd;
    ~closer() {
      if (fd >= 0) ::close(fd);
    }
  } guard{fd};

  struct stat info;
  if (::fstat(fd, &info) != 0) fail(path, errno);
  // A directory opens for reading on POSIX; some report size 0, so the read
  // alone would not refuse it.
  if (S_ISDIR(info.st_mode)) fail(path, EISDIR);
  image content = allocate(static_cast<std::uint64_t>(info.st_size));

  std::uint8_t* p = content.mutable_data();
  std::uint64_t left = content.size();
  while (left > 0) {
    const std::size_t ask = left > SSIZE_MAX ? SSIZE_MAX : left;
    const ssize_t n = ::read(fd, p, ask);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(path, errno);
    }
    if (n == 0) throw FileException(path, "unexpected end of file");
    p += n;
    left -= static_cast<std::uint64_t>(n);
  }

  guard.fd = -1;
  if (::close(fd) != 0) fail(path, errno);
  return content;
}

outfile::~outfile() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

namespace {

int open_retrying(const char* path, int flags) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC | O_NOCTTY, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Opens `path`, which exists already, for overwriting, provided that it is
// (or leads through symbolic links to) a regular file; a dangling link gets
// its target created. Returns the descriptor, or -1 when it is refused.
int open_existing(const char* path) {
  struct stat seen;
  int flags = O_WRONLY | O_TRUNC | O_NONBLOCK;
  if (::stat(path, &seen) == 0) {
    // A FIFO, a socket, a device or a directory is never opened: opening a
    // device can have effects of its own, and a FIFO blocks.
    if (!S_ISREG(seen.st_mode)) return -1;
  } else if (errno == ENOENT) {
    flags |= O_CREAT;  // a symbolic link whose target does not exist yet
  } else {
    return -1;
  }
  // Non-blocking, so that a FIFO swapped in since the look cannot hang the
  // open; the look at the open file below refuses it.
  const int fd = open_retrying(path, flags);
  if (fd < 0) return -1;
  struct stat opened;
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    ::close(fd);
    return -1;
  }
  // Archive bytes must never become a set-ID program.
  constexpr mode_t kSetId = S_ISUID | S_ISGID;
  if ((opened.st_mode & kSetId) != 0 &&
      ::fchmod(fd, opened.st_mode & ~kSetId & 07777) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

bool outfile::create(std::string_view name) {
  // Entry names may use either separator; this system knows only '/'.
  std::string path(name);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  // A new name, the common case, costs this one call; only a name that is
  // there already gets a closer look.
  int fd = open_retrying(path.c_str(), O_WRONLY | O_CREAT | O_EXCL);
  if (fd < 0 && errno == EEXIST) fd = open_existing(path.c_str());
  if (fd < 0) return false;
  handle_ = fd;
  return true;
}

std::size_t outfile::write(const std::uint8_t* data, std::size_t n) {
  if (n > SSIZE_MAX) n = SSIZE_MAX;
  for (;;) {
    const ssize_t written = ::write(static_cast<int>(handle_), data, n);
    if (written >= 0) return static_cast<std::size_t>(written);
    if (errno != EINTR) return 0;
  }
}

bool outfile::close() {
  const int fd = static_cast<int>(handle_);
  handle_ = -1;
  return ::close(fd) == 0;
}

void start() {
  // One call tells which of the three standard descriptors are closed.
  struct pollfd standard[3] = {{STDIN_FILENO, 0, 0}, {STDOUT_FILENO, 0, 0}, {STDERR_FILENO, 0, 0}};
  if (::poll(standard, 3, 0) >= 0) {
    for (const struct pollfd& p : standard) {
      if ((p.revents & POLLNVAL) == 0) continue;
      // The lowest free descriptor is this one: those below it are open.
      ::open("/dev/null", O_RDWR | O_NOCTTY);
      if (p.fd == STDOUT_FILENO) out_error = EBADF;
    }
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
