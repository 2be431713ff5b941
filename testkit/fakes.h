// Stand-ins for the file system seam: an archive held in memory, and a
// disk that writes real files but fails on purpose where a test says so.
#pragma once

#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/errors.h"
#include "platform/joined.h"
#include "platform/platform.h"

namespace tamsel::testkit {

// An archive in memory, named `path`. It can end early (as a file that
// shrank after its length was taken), and it counts its reads.
class memoryarchive : public platform::archive {
 public:
  explicit memoryarchive(std::string bytes, std::string path = "GAME.EXE")
      : bytes_(std::move(bytes)), path_(std::move(path)), length_(bytes_.size()) {}

  // Makes the file report `length` while only its first bytes_.size()
  // bytes can be read.
  void claim_length(std::uint64_t length) { length_ = length; }

  std::uint64_t length() const override { return length_; }

  std::size_t read(std::uint64_t offset, std::uint8_t* data, std::size_t n) override {
    ++reads;
    if (!open_) throw std::logic_error("read after close");
    const std::size_t there =
        offset < bytes_.size() ? bytes_.size() - static_cast<std::size_t>(offset) : 0;
    if (n > there) n = there;
    if (n != 0) std::memcpy(data, bytes_.data() + offset, n);
    return n;
  }

  const std::string& path() const override { return path_; }

  // The POSIX back end's text, which the expected catch lines use.
  std::string ended_early() const override { return "unexpected end of file"; }

  std::optional<platform::fileid> identity() const override {
    if (!open_) return std::nullopt;
    return platform::fileid{~std::uint64_t{0}, 1};
  }

  bool piped() const override { return false; }

  void close() override { open_ = false; }

  bool is_open() const { return open_; }

  int reads = 0;

 private:
  std::string bytes_;
  std::string path_;
  std::uint64_t length_;
  bool open_ = true;
};

// What a faultydisk does to the entry files it creates.
struct faults {
  std::vector<std::string> refused = {};       // names whose creation fails
  std::size_t write_at_most = 0;               // when non-zero, each write stores at most this
  std::optional<std::size_t> full_after = {};  // after this many bytes a file takes no more
  bool close_fails = false;
  std::string archive_name = {};  // the name that leads to the open archive
  // Names whose file refuses to be readied for its bytes, as a longer file
  // that another process has mapped refuses its cut on Windows.
  std::vector<std::string> unfit = {};
};

// Entry files go to the real working directory through the system's disk,
// with `faults` applied; what it did is counted.
class faultydisk : public platform::disk {
 public:
  explicit faultydisk(faults f) : f_(std::move(f)) {}

  std::uint64_t file_size(const std::string& path) override {
    return platform::system_disk().file_size(path);
  }
  std::unique_ptr<platform::archive> open(const std::string& path) override {
    return platform::system_disk().open(path);
  }

  platform::created create(const std::vector<std::string_view>& parts,
                           const platform::archive& open_archive) override {
    const std::string name = platform::joined(parts, '/');
    creates.push_back(name);
    for (const std::string& r : f_.refused) {
      if (r == name) return {};
    }
    if (name == f_.archive_name && open_archive.identity()) {
      return {.file = nullptr, .leads_to_archive = true};
    }
    platform::created made = platform::system_disk().create(parts, open_archive);
    if (made.file) {
      bool unfit = false;
      for (const std::string& u : f_.unfit) unfit = unfit || u == name;
      made.file = std::make_unique<faultyfile>(std::move(made.file), f_, unfit);
    }
    return made;
  }

  std::vector<std::string> creates;  // every name asked for, in order

 private:
  class faultyfile : public platform::outfile {
   public:
    faultyfile(std::unique_ptr<platform::outfile> real, const faults& f, bool unfit)
        : real_(std::move(real)), f_(f), unfit_(unfit) {}
    bool fit(std::uint64_t size) override { return !unfit_ && real_->fit(size); }
    std::size_t write(const std::uint8_t* data, std::size_t n) override {
      if (f_.write_at_most != 0 && n > f_.write_at_most) n = f_.write_at_most;
      if (f_.full_after) {
        const std::size_t room = *f_.full_after > written_ ? *f_.full_after - written_ : 0;
        if (n > room) n = room;
        if (n == 0) return 0;
      }
      const std::size_t stored = real_->write(data, n);
      written_ += stored;
      return stored;
    }
    bool close() override { return real_->close() && !f_.close_fails; }

   private:
    std::unique_ptr<platform::outfile> real_;
    const faults& f_;
    bool unfit_;
    std::size_t written_ = 0;
  };

  faults f_;
};

}  // namespace tamsel::testkit
