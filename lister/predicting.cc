// The disk of an empty working directory, or of the working directory as
// it stands (-C), where nothing is written.
#include "lister/predicting.h"

#include <utility>

#include "common/errors.h"
#include "lister/walk.h"

namespace tamsel::lister {
namespace {

// Returns where the head of the archive in `img` ends, through its record
// table, as far as the listing pass can read it: its name list is scanned
// here up to the file's length L, and a smaller looked-up size ends it no
// later. Returns L when the file is no archive or its head cannot be read,
// so that every read goes to the file.
std::uint64_t end_of_head(const image& img) {
  try {
    // Counted, not kept: a head of a million names costs its bytes alone.
    walk names(img, img.size());
    return names.recognised() && names.listed() ? names.head_end() : img.size();
  } catch (const Exception&) {
    // The pass stops inside the head too.
    return img.size();
  }
}

}  // namespace

// The archive as the tool sees it: the head is read from the real file, and
// so is the data where its bytes are wanted. Closing it is only noted.
class predictingdisk::standin final : public platform::archive {
 public:
  // Reads at or past `head_end` are answered without touching the file;
  // none has every byte read.
  standin(platform::archive& real, std::optional<std::uint64_t> head_end)
      : real_(real), head_end_(head_end) {}

  std::uint64_t length() const override { return real_.length(); }

  std::size_t read(std::uint64_t offset, std::uint8_t* data, std::size_t n) override {
    if (!head_end_) return real_.read(offset, data, n);
    // The bytes before the end of the head come from the file. Past it lies
    // only the entries' data, whose bytes nobody looks at: the read gets as
    // many as the file holds there, and `data` is left as it is.
    std::size_t got = 0;
    if (offset < *head_end_) {
      const std::uint64_t before = *head_end_ - offset;
      const std::size_t ask = before < n ? static_cast<std::size_t>(before) : n;
      got = real_.read(offset, data, ask);
      if (got < ask) return got;  // the file ends inside the head
    }
    const std::uint64_t at = offset + got;
    const std::uint64_t length = real_.length();
    const std::uint64_t there = at < length ? length - at : 0;
    return got + (there < n - got ? static_cast<std::size_t>(there) : n - got);
  }

  const std::string& path() const override { return real_.path(); }
  std::string ended_early() const override { return real_.ended_early(); }
  std::optional<platform::fileid> identity() const override {
    if (closed_) return std::nullopt;
    return real_.identity();
  }
  bool piped() const override { return real_.piped(); }
  void close() override { closed_ = true; }

 private:
  platform::archive& real_;
  std::optional<std::uint64_t> head_end_;
  bool closed_ = false;
};

// An entry file that takes every byte and keeps only their digest.
class predictingdisk::digestfile final : public platform::outfile {
 public:
  digestfile(std::vector<file>& files, bool hashes)
      : files_(files), index_(files.size() - 1), hash_(hashes ? new platform::sha256 : nullptr) {}

  std::size_t write(const std::uint8_t* data, std::size_t n) override {
    if (hash_) hash_->add(data, n);
    return n;
  }

  bool close() override {
    if (hash_) files_[index_].digest = hash_->finish();
    hash_.reset();
    return !files_[index_].refused_at_close;
  }

 private:
  std::vector<file>& files_;
  std::size_t index_;
  std::unique_ptr<platform::sha256> hash_;
};

std::unique_ptr<platform::archive> predictingdisk::open(const std::string& path) {
  opened_ = real_.open(path);
  head_ = std::make_unique<image>(*opened_);
  std::optional<std::uint64_t> head_end;
  if (!hashes_) head_end = end_of_head(*head_);
  return std::make_unique<standin>(*opened_, head_end);
}

platform::created predictingdisk::create(const std::vector<std::string_view>& parts,
                                         const platform::archive& open_archive) {
  // An earlier entry's file that this name may reach by its short name.
  const bool alias = dir_.may_alias(parts);
  std::string key;
  bool refused_at_close = false;
  if (standing_) {
    placement l = standing_->create(parts, open_archive.identity());
    const bool stood = l.there.has_value();
    if (archive_met_) {
      // The same entry again, once the archive is closed: what stood there
      // was the archive.
      findings_.back().refusal = std::move(l.refusal);
      findings_.back().no_directory = l.no_directory;
    } else {
      ++asked_;
      if (l.there || !l.refusal.empty()) {
        findings_.push_back({asked_ - 1, std::move(l.there), std::move(l.refusal), l.no_directory});
      }
    }
    archive_met_ = l.leads_to_archive;
    if (archive_met_) return platform::created::archive_itself();
    key = std::move(l.key);
    refused_at_close = l.refused_after_write;
    // A file made where nothing stood gets its short name as in an empty
    // directory; one that stood there has its own, which the look finds.
    if (!key.empty() && !stood) dir_.note_made(parts);
  } else {
    // The directory starts empty, so no name leads to the archive, and an
    // earlier entry's file is a regular file that is overwritten in place.
    key = dir_.create(parts, &refused_);
  }
  if (key.empty()) return platform::created::refused();
  files_.push_back({std::move(key), std::nullopt, alias, refused_at_close});
  return platform::created::made(std::make_unique<digestfile>(files_, hashes_));
}

}  // namespace tamsel::lister
