// The POSIX look at a directory: lstat and stat, readlink, and the system's
// own answer to whether this user may write a file, asked with faccessat
// for the effective user; and the system's limits on names. Nothing is
// opened.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "common/errors.h"
#include "platform/fileid_posix.h"
#include "platform/handling_posix.h"
#include "platform/joined.h"
#include "platform/look.h"
#include "platform/texts_posix.h"

namespace tamsel::platform {

namespace {

sight::kind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return sight::kind::file;
  if (S_ISLNK(mode)) return sight::kind::link;
  if (S_ISDIR(mode)) return sight::kind::directory;
  if (S_ISFIFO(mode)) return sight::kind::fifo;
  if (S_ISSOCK(mode)) return sight::kind::socket;
  return sight::kind::device;
}

// Why the open for writing over the existing regular file `path` (links
// followed) would be refused, or "" when it would be let through.
// Mirrors open_existing() in platform_posix.cc: its O_WRONLY open, which the
// system refuses where this user may not write the file, where it is
// immutable or append-only, or on a read-only file system. Set-ID bits
// refuse no open (keeps_set_id() below).
std::string refusal_of(const std::string& path) {
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
    switch (errno) {
      case EACCES:
        return "not writable for this user";
      case EPERM:
        return "immutable";
      case EROFS:
        return "on a read-only file system";
      default:
        return system_text(errno);
    }
  }
#ifdef STATX_ATTR_APPEND
  struct statx more;
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS, &more) == 0) {
    if ((more.stx_attributes & more.stx_attributes_mask & STATX_ATTR_IMMUTABLE) != 0) {
      return "immutable";
    }
    // Written from its start, not appended to: the system refuses the open.
    if ((more.stx_attributes & more.stx_attributes_mask & STATX_ATTR_APPEND) != 0) {
      return "append-only";
    }
  }
#endif
  return "";
}

// The capabilities this process holds in effect, as bits by their Linux
// numbers: /proc/self/status's CapEff line. Where it cannot be read, root
// counts as holding them all and anyone else none.
std::uint64_t capabilities() {
  static const std::uint64_t held = []() -> std::uint64_t {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("CapEff:", 0) == 0) return std::strtoull(line.c_str() + 7, nullptr, 16);
    }
    return ::geteuid() == 0 ? ~std::uint64_t{0} : std::uint64_t{0};
  }();
  return held;
}

// The capabilities that decide what becomes of another owner's set-ID
// bits: changing the file's mode, and keeping the bits across a write.
constexpr int kCapFowner = 3;
constexpr int kCapFsetid = 4;

bool holds(int capability) { return (capabilities() >> capability & 1) != 0; }

// What create() and close() do with set-ID bits: create() takes
// them off where this process may change the file's mode (its owner, or
// with CAP_FOWNER); otherwise the system drops those that grant privilege
// at the first write or cut, unless the process holds CAP_FSETID, and then
// the tool refuses the entry after its write.
bool keeps_set_id(const struct stat& info) {
  if (!posix::grants_privilege(info.st_mode)) return false;
  if (::geteuid() == info.st_uid || holds(kCapFowner)) return false;
  return holds(kCapFsetid);
}

sight seen(const std::string& path, const struct stat& info) {
  sight s;
  s.what = kind_of(info.st_mode);
  s.handled = posix::handling_of(info.st_mode);
  if (s.handled == handling::write_over) {
    s.size = static_cast<std::uint64_t>(info.st_size);
    s.refusal = refusal_of(path);
    s.set_id_kept = keeps_set_id(info);
  }
  if (s.what == sight::kind::file || s.what == sight::kind::directory) {
    s.id = posix::identity_of(info);
  }
  return s;
}

// Returns the identity of the directory `path` names ("" for the working
// directory), links followed; none when it is no directory. `can_create`
// tells whether this user may create a file in it.
std::optional<fileid> folder(const std::string& path, bool& can_create) {
  const std::string dir = path.empty() ? std::string(".") : path;
  struct stat info;
  can_create = false;
  if (::stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
  can_create = ::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
  return posix::identity_of(info);
}

// What a failed lstat or stat of `path` with `code` means: no such name in a
// directory that is there, or a road that does not lead there.
sight missing(const std::string& path, int code) {
  sight s;
  bool can_create = false;
  s.id = code == ENOENT ? folder(parent_of(path, "/"), can_create) : std::nullopt;
  if (!s.id) {
    s.what = sight::kind::unreachable;
    s.refusal = system_text(code);
    // A part that is there but no directory gives ENOTDIR instead.
    s.no_directory = code == ENOENT;
  } else if (!can_create) {
    s.refusal = "its directory is not writable for this user";
  }
  return s;
}

}  // namespace

// The system's own limits on a component and on a whole path.
naming native_naming() { return {naming::rules::posix, NAME_MAX, PATH_MAX}; }

void enter(const std::string& dir) {
  if (::chdir(dir.c_str()) != 0) throw FileException(dir, system_text(errno));
}

sight look_at(const std::string& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return missing(path, errno);
  sight s = seen(path, info);
  if (s.what == sight::kind::link) s.target = link_text(path.c_str()).value_or("");
  return s;
}

sight look_through(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) {
    // A link that leads nowhere: its own directory is there.
    sight s;
    s.what = errno == ENOENT ? sight::kind::nothing : sight::kind::unreachable;
    if (s.what == sight::kind::unreachable) s.refusal = system_text(errno);
    return s;
  }
  sight s = seen(path, info);
  if (char* full = ::realpath(path.c_str(), nullptr)) {
    s.reached = full;
    std::free(full);
  }
  return s;
}

bool same_file(const fileid& a, const fileid& b) { return posix::same_file(a, b); }

}  // namespace tamsel::platform
