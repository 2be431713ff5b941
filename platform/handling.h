// What the disk's create() does with what stands at an entry's name, by
// the kind of file there. Each system has one function that gives it
// (handling_posix.h; the look hands it on in sight::handled), asked by the
// disk before it opens anything and by the look of the programs that
// predict, so that the two cannot drift apart.
#pragma once

namespace tamsel::platform {

enum class handling {
  write_over,  // a regular file: opened as it is and written over
  follow,      // a symbolic link: followed to what it reaches
  refuse,      // anything else: never opened for writing
};

}  // namespace tamsel::platform
