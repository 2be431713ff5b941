// The entries of a prediction, one at a time, each with what the prediction
// knows of it: whether tamsel writes it, which later entry replaces its
// file, its digest and what it found in the directory as it stands. What
// renders a prediction reads these and works out nothing itself.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>

#include "cutter/window.h"
#include "lister/predict.h"
#include "lister/walk.h"
#include "platform/sha256.h"

namespace tamsel::lister {

// One entry as the prediction sees it.
struct predicted {
  decoded entry;
  bool written = false;                            // tamsel writes it
  std::size_t replaced = prediction::kNone;        // the later entry whose file takes its place
  bool may_alias = false;                          // its name may be an earlier file's short name
  std::optional<platform::sha256::digest> digest;  // asked for, and its bytes are in the file
  // What the look found at its name in the directory as it stands; null
  // for nothing.
  const predictingdisk::finding* found = nullptr;
};

class cursor {
 public:
  // The entries of `p`, which must outlive the cursor.
  explicit cursor(prediction& p) : p_(p) {}

  // Returns true when tamsel prints the listing, so that there are entries
  // to show; decodes the name list to find them.
  bool listed();

  // Returns the next entry, or none after the last one. An entry that
  // tamsel would not write gets its digest read from the file here, and a
  // name that is not text is noted in the prediction.
  // Requires: listed() gave true.
  std::optional<predicted> next();

 private:
  std::optional<platform::sha256::digest> digest(const decoded& e);
  const predictingdisk::finding* found(std::size_t index);

  prediction& p_;
  std::size_t next_finding_ = 0;  // the first of p_.findings not yet passed
  std::unique_ptr<window> data_;
  bool readable_ = true;  // the data can still be read for digests
};

}  // namespace tamsel::lister
