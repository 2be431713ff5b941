// A look at what stands in a directory, for the programs that predict a run
// there: the system's rules for names, what a name leads to, as the system
// resolves it, and whether the tool's create() would be let through.
// Nothing is opened for writing and nothing is created; only tamsel-list
// links it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/disk.h"
#include "platform/handling.h"

namespace tamsel::platform {

// The rules for names that differ from one system to the other.
struct naming {
  enum class rules { posix, windows };
  rules system = rules::posix;
  // The longest component, in bytes on POSIX and in UTF-16 units on Windows.
  std::size_t name_max = 255;
  // The longest path the system takes, its terminator included: on POSIX
  // the name as given, in bytes; on Windows the full path, the working
  // directory's included, in UTF-16 units.
  std::size_t path_max = 4096;
  // Windows only: the length of the working directory's full path, its
  // final separator included, in UTF-16 units.
  std::size_t directory = 0;
};

// Returns the naming rules of the system this program runs on, in the
// working directory as it is now.
naming native_naming();

// What a name leads to.
struct sight {
  enum class kind {
    nothing,      // no such name, in a directory that exists
    file,         // a regular file
    link,         // a symbolic link (POSIX; Windows follows its links itself)
    directory,    //
    fifo,         //
    socket,       //
    device,       // a character or block device
    unreachable,  // a directory part is missing, is no directory or cannot be searched
  };
  kind what = kind::nothing;
  // What the disk's create() does with it, by the system's rule for its
  // kind; for nothing and unreachable, which hold no file, refuse.
  handling handled = handling::refuse;
  std::uint64_t size = 0;  // a file's
  // A file's or a directory's identity; for nothing, its directory's.
  std::optional<fileid> id;
  // Why create() would refuse a file, in a few words; for nothing, why no
  // file can be made there.
  std::string refusal;
  // A file whose set-ID bits this process can neither take off nor lose by
  // writing it (POSIX): create() lets it through, and the tool refuses the
  // entry after its write, leaving the file empty.
  bool set_id_kept = false;
  std::string target;      // a link's text
  std::string name;        // Windows: the name the directory holds (long form, its case)
  std::string short_name;  // Windows: its 8.3 alias, where the system reports one
  // What look_through() reached, as an absolute path with no link in it
  // (POSIX; empty where the system cannot tell).
  std::string reached;
  // Unreachable because a directory on the road to it does not exist, so
  // that no file can be made there (not because a part is no directory or
  // cannot be searched).
  bool no_directory = false;
};

// Makes `dir` the working directory, as the tool started there would have
// it: relative archive paths and entry names are taken from there on.
// Raises FileException with the system's text when it cannot be entered.
void enter(const std::string& dir);

// Returns what `path` (relative to the working directory, or absolute)
// names, its last component not followed when it is a symbolic link.
sight look_at(const std::string& path);

// Returns what `path` reaches, every symbolic link followed.
sight look_through(const std::string& path);

// Returns true when `a` and `b` are one file, by the rule the back end's
// create() uses to find the open archive under an entry's name.
bool same_file(const fileid& a, const fileid& b);

}  // namespace tamsel::platform
