// tamsel-pack's work: an archive made from a DOS image and files, or an
// archive's update, written beside its target, read back through the
// layout decoding and renamed over the target only when it is what was
// asked for. Inputs are read through the disk seam and never written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/errors.h"
#include "platform/disk.h"
#include "platform/newfile.h"

namespace tamsel::packer {

// Something asked for that tamsel-pack does not do: the text names the
// entry or the file and the rule.
class RefusedException : public Exception {
 public:
  using Exception::Exception;
};

// What the command line asks for.
struct request {
  std::string out;                    // OUT; with `in_place`, the archive itself
  std::optional<std::string> stub;    // a new archive behind this DOS image
  std::optional<std::string> update;  // the archive whose entries are kept
  std::vector<std::string> names;     // the entries to store, in order
  std::vector<std::string> removed;   // --remove: names whose entries are dropped
  std::string directory;              // -C: where the names' files are; empty for here
  bool in_place = false;
  bool force = false;  // store names that tamsel would not write
};

// One entry of the archive written, as tamsel lists it.
struct listed {
  std::string name;
  std::uint64_t offset = 0;
  std::uint16_t size = 0;
};

// Writes the archive that `r` asks for over `r.out`, its inputs read from
// `files` and the new file made there. Returns its entries. Raises
// RefusedException, or FileException for a file that cannot be read or
// written, with `r.out` as it was and no new file left behind.
// Requires: exactly one of `r.stub` and `r.update`; `in_place` only with
// `update`, which then is `r.out`.
std::vector<listed> pack(const request& r, platform::newfiles& files);

}  // namespace tamsel::packer
