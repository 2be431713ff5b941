// What `tamsel FILE` would do in an empty working directory on this system,
// or in the working directory as it stands, found by running the tool's own
// per-file pass against a disk that writes nothing. The pass keeps only what
// each entry it wrote needs to be shown; the entries themselves are decoded
// once more, one at a time, when the prediction is shown (lister/cursor.h),
// also past the point where the tool would stop.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/image.h"
#include "common/reasons.h"
#include "lister/predicting.h"
#include "lister/program.h"
#include "lister/walk.h"
#include "platform/disk.h"
#include "platform/sha256.h"

namespace tamsel::lister {

// Where tamsel would stop and what it would print there.
struct stop {
  std::optional<std::size_t> entry;  // the entry it stops at; none outside the listing pass
  std::string text;                  // the line, without its line end
  bool caught = true;                // a "catch" line, not the notice of another kind of file
  reason why = reason::none;         // the cause, whose code scripts read
  std::string words;                 // the cause in plain words, for people
};

struct prediction {
  static constexpr std::size_t kNone = SIZE_MAX;

  std::string path;
  request asked;
  std::size_t written = 0;  // the entries tamsel would write: the first ones
  // Per entry written: the later entry whose file takes its place, or kNone.
  std::vector<std::size_t> replaced;
  // Per entry written: its name has the form of a short (8.3) name and an
  // earlier file has a long one, so that the file system may take it for
  // that file.
  std::vector<bool> may_alias;
  // In the directory as it stands: what the entries found where something
  // stood at their names or their files would be refused, by entry.
  std::vector<predictingdisk::finding> findings;
  // Per entry written, when hashing: the SHA-256 of the bytes it was given.
  std::vector<platform::sha256::digest> digests;
  std::optional<stop> stopped;  // none when tamsel unpacks the file whole
  bool archive = false;         // the file starts as an archive does
  bool listed = false;          // tamsel prints the listing's header
  // What suggests an ordinary program rather than an archive: the newer
  // header its DOS header points to, and names that are not text, noted as
  // the entries are decoded.
  newheader header = newheader::none;
  bool names_not_text = false;

  // Returns what shows the file to be an ordinary program, for scripts:
  // the code of its newer header, "names" where only its names tell, or
  // "" where nothing does.
  std::string_view looks_like_program() const;
  // The file, still open, the head the pass read of it and the walk over
  // its entries; null when the pass opened nothing.
  std::unique_ptr<platform::archive> file;
  std::unique_ptr<image> head;
  std::unique_ptr<lister::walk> entries;

  // Closes the file as the tool closes it after its pass; a failing close
  // is where the tool stops. Raises nothing.
  void close();
};

// Predicts `tamsel path` with the files on `real`, after the naming rules of
// this system, with what `asked` asks for. Without digests, only the
// archive's head is read. Raises std::bad_alloc when memory ran out in the
// pass: tamsel, with more memory than this run had left, may do anything,
// so nothing is predicted.
prediction predict(const std::string& path, platform::disk& real, request asked);

}  // namespace tamsel::lister
