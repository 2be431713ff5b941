// Mounting and detaching a test's file system.
#include "testkit/mount.h"

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

namespace tamsel::testkit {

mount::mount(const std::string& source, const std::filesystem::path& where, const std::string& type,
             const std::string& options)
    : where_(where) {
  // Throws when the directory cannot be made; only a refused mount ends up in failure_.
  std::filesystem::create_directories(where_);
  if (::mount(source.c_str(), where_.c_str(), type.c_str(), 0, options.c_str()) == 0) {
    mounted_ = true;
  } else {
    failure_ = std::strerror(errno);
  }
}

mount::~mount() {
  // MNT_DETACH unhooks the mount at once even while files in it are open; the directory itself
  // stays.
  if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
}

}  // namespace tamsel::testkit
