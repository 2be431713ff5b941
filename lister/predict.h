// What `tamsel FILE` would do in an empty working directory on this system,
// found by running the tool's own per-file pass against a disk that writes
// nothing, and the archive's entries as its layout decodes, also past the
// point where the tool would stop.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lister/standing.h"
#include "platform/disk.h"
#include "platform/sha256.h"

namespace tamsel::lister {

struct entry {
  std::string name;  // the raw bytes
  std::uint64_t offset = 0;
  std::uint16_t size = 0;
  bool written = false;                 // tamsel would write it
  std::optional<std::size_t> replaced;  // the later entry whose file takes its place
  // Its name has the form of a short (8.3) name and an earlier file has a
  // long one: the file system may take it for that file.
  bool may_alias = false;
  std::optional<platform::sha256::digest> digest;
  // In the directory as it stands: what stood at its name, and why tamsel
  // would refuse it (empty when it would not).
  std::optional<existing> there;
  std::string refusal;
};

// Where tamsel would stop and what it would print there.
struct stop {
  std::optional<std::size_t> entry;  // the entry it stops at; none outside the listing pass
  std::string text;                  // the line, without its line end
  bool caught = true;                // a "catch" line, not the notice of another kind of file
};

struct prediction {
  std::string path;
  bool here = false;     // made in the working directory as it stands
  bool archive = false;  // the layout was recognised
  bool listed = false;   // tamsel prints the listing's header
  std::vector<entry> entries;
  std::optional<stop> stopped;  // none when tamsel unpacks the archive whole

  bool whole() const { return archive && !stopped; }
};

// Predicts `tamsel path` with the files on `real`, after the naming rules of
// this system, in the working directory as it stands when `here`, otherwise
// in an empty one; with `hashes`, the SHA-256 of each entry's bytes, reading
// the data forward once. Without, only the archive's head is read.
prediction predict(const std::string& path, platform::disk& real, bool hashes, bool here = false);

}  // namespace tamsel::lister
