// What creating entry files does in a working directory that starts empty,
// after the naming rules of one system. Pure text rules, built everywhere so
// that both systems' rules are tested on any host; the prediction takes the
// rules of the system it runs on from platform::native_naming().
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/reasons.h"
#include "platform/look.h"

namespace tamsel::lister {

// A working directory that holds nothing but the files created in it so far.
// Nothing on any disk is touched.
class emptydir {
 public:
  explicit emptydir(platform::naming rules) : rules_(rules) {}

  // Returns the name under which the file named by `parts` would be found
  // after it was created (so that two names of the same file give the same
  // one), or an empty string when creating it fails: it needs a directory
  // that does not exist, names the directory itself, or breaks the system's
  // rules for names.
  // Requires: `parts` come from a name that passed the checks for absolute,
  // drive-prefixed and ".." names that apply on every system. When it fails
  // and `why` is given, sets *why to the rule that refused it.
  std::string create(const std::vector<std::string_view>& parts, reason* why = nullptr);

  // Notes that the file named by `parts` is made: create() notes its own,
  // and a directory as it stands, which holds subdirectories, notes those
  // that a run makes there. On Windows a long name gets a short name too.
  // Requires: as for create().
  void note_made(const std::vector<std::string_view>& parts);

  // Returns true when the name made of `parts` has the form of a short
  // (8.3) name and a file created before in its directory has a long name,
  // so that on a file system that makes short names it may name that file:
  // which file a short name stands for only the file system knows.
  // Requires: as for create().
  bool may_alias(const std::vector<std::string_view>& parts) const;

 private:
  platform::naming rules_;
  // The directories where a file created so far has a short name too, by
  // their names as resolved, in upper case ("" for this one).
  std::unordered_set<std::string> short_names_;
};

}  // namespace tamsel::lister
