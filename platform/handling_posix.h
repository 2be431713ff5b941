// The POSIX rules of what create() does with a kind of file and with set-ID
// bits, shared by the disk and by the look.
#pragma once

#include <sys/stat.h>

#include "platform/handling.h"

namespace tamsel::platform::posix {

// A regular file is written over and the user's own symbolic link is
// followed. A FIFO, a socket, a device or a directory is refused: opening
// a device can have effects of its own, and a FIFO blocks.
inline handling handling_of(mode_t mode) {
  if (S_ISREG(mode)) return handling::write_over;
  if (S_ISLNK(mode)) return handling::follow;
  return handling::refuse;
}

// Returns true when `mode` holds a bit that grants privilege: set-user-ID,
// or set-group-ID with group execute (without it, set-group-ID marks
// mandatory locking and grants nothing).
inline bool grants_privilege(mode_t mode) {
  return (mode & S_ISUID) != 0 || ((mode & S_ISGID) != 0 && (mode & S_IXGRP) != 0);
}

}  // namespace tamsel::platform::posix
