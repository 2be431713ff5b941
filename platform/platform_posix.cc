// The POSIX back end of the platform interface.
#include <fcntl.h>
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

// The system's text for `code`, as the one place where errno becomes text.
std::string system_text(int code) { return std::strerror(code); }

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

void write_all(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t written = ::write(fd, data, n);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // Nowhere left to report a failing console.
    }
    if (written == 0) return;
    data += written;
    n -= static_cast<std::size_t>(written);
  }
}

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

bool outfile::create(std::string_view name) {
  // Entry names may use either separator; this system knows only '/'.
  std::string path(name);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY,
                0666);
  } while (fd < 0 && errno == EINTR);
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

bool is_terminal(stream s) {
  return ::isatty(s == stream::out ? STDOUT_FILENO : STDERR_FILENO) == 1;
}

void write_out(const char* data, std::size_t n) {
  write_all(STDOUT_FILENO, data, n);
}

void write_err(const char* data, std::size_t n) {
  write_all(STDERR_FILENO, data, n);
}

}  // namespace tamsel::platform
