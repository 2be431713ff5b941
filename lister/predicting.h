// A disk that stands for an empty working directory, or for the working
// directory as it stands: archives are looked up and read on the real disk,
// but no entry file is created anywhere. Each entry file the tool's own
// cutter asks for is judged by the system's rules for names
// (lister/emptydir.h), in a directory as it stands also by what is there
// already (lister/standing.h), and, when it could be made, recorded with the
// SHA-256 of the bytes it is given.
#pragma once

#include <cassert>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/image.h"
#include "lister/emptydir.h"
#include "lister/standing.h"
#include "platform/disk.h"
#include "platform/sha256.h"

namespace tamsel::lister {

// What a prediction finds out besides what tamsel would do, and where.
struct request {
  bool digests = false;       // each entry's SHA-256, reading the data forward once
  bool as_it_stands = false;  // in the working directory as it stands, not in an empty one
};

class predictingdisk final : public platform::disk {
 public:
  // One entry file that would be written.
  struct file {
    std::string key;  // the name it is found under: two entries of one key share a file
    std::optional<platform::sha256::digest> digest;  // when hashing, once closed
    bool may_alias = false;                          // its name may be an earlier file's short name
    bool refused_at_close = false;                   // written, then refused and left empty
  };

  // Reads archives from `real`; judges names by `rules`, in the working
  // directory as it stands when `asked` says so, otherwise in an empty one.
  // With digests asked for, each file keeps the SHA-256 of the bytes it is
  // given, which are read from the archive; without, no byte of the
  // entries' data is looked at, and reads of an archive at or past the end
  // of its head are answered without touching the file.
  predictingdisk(platform::disk& real, platform::naming rules, request asked)
      : real_(real), dir_(rules), hashes_(asked.digests) {
    if (asked.as_it_stands) standing_.emplace(rules);
  }

  std::uint64_t file_size(const std::string& path) override { return real_.file_size(path); }

  // Opens the archive on the real disk. Closing what this returns only
  // records that the tool would close it now: the archive stays open for
  // the rest of the listing, which closes it.
  std::unique_ptr<platform::archive> open(const std::string& path) override;

  platform::created create(const std::vector<std::string_view>& parts,
                           const platform::archive& open_archive) override;

  // The archive opened, still open; null when none was opened.
  platform::archive* opened() const { return opened_.get(); }
  // The head of the archive opened, read in as far as it was decoded, for
  // decoding it once more without reading it again. Requires: opened().
  const image& head() const {
    assert(head_ != nullptr);
    return *head_;
  }
  // The entry files, in the order they were created.
  const std::vector<file>& files() const { return files_; }
  // Why the system's rules refused the last name asked for in an empty
  // directory; reason::none when they did not.
  reason refused() const { return refused_; }
  // Hands the archive over, still open, with its head, for the listing's
  // own decoding; none is left here.
  std::pair<std::unique_ptr<platform::archive>, std::unique_ptr<image>> release() {
    return {std::move(opened_), std::move(head_)};
  }
  // In the directory as it stands: what the look found for an entry where
  // something stood at its name or its file would be refused, by the
  // entry's index among those whose file was asked for; for the others it
  // found nothing.
  struct finding {
    std::size_t entry = 0;
    std::optional<existing> there;
    std::string refusal;
    bool no_directory = false;  // refused: a directory on its road does not exist
  };
  const std::vector<finding>& findings() const { return findings_; }

 private:
  class standin;     // the archive as the pass sees it
  class digestfile;  // an entry file that keeps only a digest

  platform::disk& real_;
  emptydir dir_;
  bool hashes_;
  std::unique_ptr<platform::archive> opened_;
  std::unique_ptr<image> head_;  // over opened_
  std::vector<file> files_;
  reason refused_ = reason::none;
  std::optional<standing> standing_;
  std::vector<finding> findings_;
  std::size_t asked_ = 0;     // the entries whose file was asked for
  bool archive_met_ = false;  // the last name asked for led to the archive
};

}  // namespace tamsel::lister
