// A working directory as it stands, and what a run of the tool makes in it:
// each entry file the tool's cutter asks for is looked at on the real disk
// (platform/look.h) and judged by the rules of the disk's create(), while
// the files made by earlier entries of the run, which the look cannot see,
// are kept here. Nothing on any disk is changed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "lister/emptydir.h"
#include "platform/disk.h"
#include "platform/look.h"

namespace tamsel::lister {

// What stood at an entry's name before the run.
struct existing {
  platform::sight::kind kind = platform::sight::kind::nothing;
  std::uint64_t size = 0;  // a file's
  std::string target;      // a link's text
  // What a link leads to at the end of its chain: a file or another kind,
  // or nothing where the file it ends at would be created (with that
  // file's full path where the system tells it); none where it leads
  // nowhere a file can be made.
  std::optional<platform::sight> reaches;
  bool chain = false;      // the link leads to another link
  std::string name;        // Windows: the name the directory holds
  std::string short_name;  // Windows: its 8.3 alias
  bool archive = false;    // the archive being unpacked
};

// Returns the code of the kind of file `k`, for scripts ("fifo"), or
// "nothing".
std::string_view kind_code(platform::sight::kind k);

// Returns the words for the kind of file `k`, for people ("a FIFO"), or
// "nothing".
std::string_view kind_words(platform::sight::kind k);

// What creating one entry file would do.
struct placement {
  // The file it lands in, so that two entries of one file give the same
  // key; empty when create() would refuse it.
  std::string key;
  std::optional<existing> there;  // none where nothing stood
  std::string refusal;            // why it would be refused, in a few words
  bool no_directory = false;      // refused: a directory on its road does not exist
  bool leads_to_archive = false;  // the open archive: the tool takes the rest into memory first
  // The file is written and then refused, left empty: set-ID bits that the
  // tool can neither take off nor lose by writing.
  bool refused_after_write = false;
  std::string path;  // where the file is made: a new one's path
};

class standing {
 public:
  explicit standing(platform::naming rules) : rules_(rules) {}

  // Returns what the tool's create() of `parts` would do, `archive` being
  // the open archive's identity (none once it is closed), and notes the
  // file it would make.
  placement create(const std::vector<std::string_view>& parts,
                   const std::optional<platform::fileid>& archive);

 private:
  // Returns where the file `path`, whose last component keys as `last`,
  // would be placed, following a link `depth` links deep.
  placement place(const std::string& path, const std::string& last,
                  const std::optional<platform::fileid>& archive, int depth);

  // The separators of this system's paths, its own first.
  const char* separators() const;

  platform::naming rules_;
  std::unordered_set<std::string> made_;  // the files the run would make, by key
};

}  // namespace tamsel::lister
