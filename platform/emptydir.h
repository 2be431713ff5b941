// What creating entry files does in a working directory that starts empty,
// after the naming rules of one system. Pure text rules, built everywhere so
// that both systems' rules are tested on any host; a program that predicts
// takes the rules of the system it runs on from native_naming().
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tamsel::platform {

// The rules for names that differ from one system to the other.
struct naming {
  enum class rules { posix, windows };
  rules system = rules::posix;
  // The longest component, in bytes on POSIX and in UTF-16 units on Windows.
  std::size_t name_max = 255;
  // The longest path the system takes, in bytes, its terminator included
  // (POSIX only: on Windows the limit counts the working directory too).
  std::size_t path_max = 4096;
};

// Why creating a name fails: the rule that refuses it.
enum class refusal {
  none,
  no_directory,     // a directory part names a directory that does not exist
  names_directory,  // the last part is empty or ".": the name is a directory's
  empty_name,       // nothing is left once Windows drops trailing dots and blanks
  name_too_long,    // a component longer than the system takes
  path_too_long,    // the whole path longer than the system takes
  reserved_name,    // Windows sends it to a device or a stream, or reads it as ".."
  bad_character,    // a character Windows refuses in names
};

// Returns the rules of the system this program runs on.
naming native_naming();

// A working directory that holds nothing but the files created in it so far.
// Nothing on any disk is touched.
class emptydir {
 public:
  explicit emptydir(naming rules) : rules_(rules) {}

  // Returns the name under which the file named by `parts` would be found
  // after it was created (so that two names of the same file give the same
  // one), or an empty string when creating it fails: it needs a directory
  // that does not exist, names the directory itself, or breaks the system's
  // rules for names.
  // Requires: `parts` come from a name that passed the checks for absolute,
  // drive-prefixed and ".." names that apply on every system. When it fails
  // and `why` is given, sets *why to the rule that refused it.
  std::string create(const std::vector<std::string_view>& parts, refusal* why = nullptr) const;

 private:
  naming rules_;
};

}  // namespace tamsel::platform
