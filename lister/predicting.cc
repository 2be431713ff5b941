// The disk of an empty working directory, where nothing is written.
#include "lister/predicting.h"

#include <utility>

namespace tamsel::lister {

// The archive as the tool sees it: every read goes to the real file, and
// closing it is only noted.
class predicting_disk::view final : public platform::archive {
 public:
  view(platform::archive& real, bool& close_asked) : real_(real), close_asked_(close_asked) {}

  std::uint64_t length() const override { return real_.length(); }
  std::size_t read(std::uint64_t offset, std::uint8_t* data, std::size_t n) override {
    return real_.read(offset, data, n);
  }
  const std::string& path() const override { return real_.path(); }
  std::string ended_early() const override { return real_.ended_early(); }
  std::optional<platform::fileid> identity() const override {
    if (close_asked_) return std::nullopt;
    return real_.identity();
  }
  bool piped() const override { return real_.piped(); }
  void close() override { close_asked_ = true; }

 private:
  platform::archive& real_;
  bool& close_asked_;
};

// An entry file that takes every byte and keeps only their digest.
class predicting_disk::outfile final : public platform::outfile {
 public:
  outfile(std::vector<file>& files, bool hashes)
      : files_(files), index_(files.size() - 1), hash_(hashes ? new platform::sha256 : nullptr) {}

  std::size_t write(const std::uint8_t* data, std::size_t n) override {
    if (hash_) hash_->add(data, n);
    return n;
  }

  bool close() override {
    file& f = files_[index_];
    if (hash_) f.digest = hash_->finish();
    hash_.reset();
    f.closed = true;
    return true;
  }

 private:
  std::vector<file>& files_;
  std::size_t index_;
  std::unique_ptr<platform::sha256> hash_;
};

std::uint64_t predicting_disk::file_size(const std::string& path) {
  looked_up_ = real_.file_size(path);
  return looked_up_;
}

std::unique_ptr<platform::archive> predicting_disk::open(const std::string& path) {
  opened_ = real_.open(path);
  close_asked_ = false;
  return std::make_unique<view>(*opened_, close_asked_);
}

platform::created predicting_disk::create(const std::vector<std::string_view>& parts,
                                          const platform::archive&) {
  // The directory starts empty, so no name leads to the archive, and an
  // earlier entry's file is a regular file that is overwritten in place.
  std::string key = dir_.create(parts, &refused_);
  if (key.empty()) return {};
  files_.push_back({std::move(key), std::nullopt, false});
  return {std::make_unique<outfile>(files_, hashes_), false};
}

}  // namespace tamsel::lister
