// How the POSIX back ends tell one file from another: the identity taken
// from a stat, and the rule that finds the open archive under another name.
// Shared by the disk and by the look of the programs that predict.
#pragma once

#include <sys/stat.h>

#include <cstdint>

#include "platform/disk.h"

namespace tamsel::platform::posix {

inline std::int64_t nanoseconds(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

inline fileid identity_of(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
          static_cast<std::uint64_t>(info.st_size), nanoseconds(info.st_mtim),
          nanoseconds(info.st_ctim)};
}

// Returns true when `a` and `b` are one file: the same device and inode, or
// the same inode with the same size and times. An overlay mount shows the
// files of the directory beneath it under a device of its own but with
// their own inode numbers, so the archive read through one side and its
// entry written through the other would be two files by device alone. A
// false match costs only memory: the rest is taken in as for the archive.
inline bool same_file(const fileid& a, const fileid& b) {
  if (a.node != b.node) return false;
  return a.device == b.device ||
         (a.size == b.size && a.modified == b.modified && a.changed == b.changed);
}

}  // namespace tamsel::platform::posix
