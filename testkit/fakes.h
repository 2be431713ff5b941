// Stand-ins for the file system seam: an archive held in memory, and a
// disk that writes real files but fails on purpose where a test says so.
#pragma once

#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/errors.h"
#include "platform/disk.h"
#include "platform/joined.h"

namespace tamsel::testkit {

// An archive in memory, named `path`. It can end early (as a file that
// shrank after its length was taken), and it counts its reads and the
// bytes they gave.
class memoryarchive : public platform::archive {
 public:
  explicit memoryarchive(std::string bytes, std::string path = "GAME.EXE",
                         platform::fileid id = {~std::uint64_t{0}, 1})
      : bytes_(std::move(bytes)), path_(std::move(path)), length_(bytes_.size()), id_(id) {}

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
    bytes_read += n;
    return n;
  }

  const std::string& path() const override { return path_; }

  // The POSIX back end's text, which the expected catch lines use.
  std::string ended_early() const override { return "unexpected end of file"; }

  std::optional<platform::fileid> identity() const override {
    if (!open_) return std::nullopt;
    return id_;
  }

  bool piped() const override { return false; }

  void close() override { open_ = false; }

  bool is_open() const { return open_; }

  int reads = 0;
  std::uint64_t bytes_read = 0;

 private:
  std::string bytes_;
  std::string path_;
  std::uint64_t length_;
  platform::fileid id_;
  bool open_ = true;
};

// What a memorydisk does to the new files of its write side.
struct newfaults {
  std::optional<std::size_t> write_fails = {};  // this write() (from 0 on) finds the disk full
  bool write_at_fails = false;                  // the records' write over the head fails
  bool flush_fails = false;
  bool replace_fails = false;      // the rename over the target fails
  bool read_back_fails = false;    // the file read back ends early
  bool read_back_differs = false;  // the file read back has its last byte changed
};

// What a faultydisk does to the entry files it creates.
struct faults {
  std::vector<std::string> refused = {};       // names whose creation fails
  std::size_t write_at_most = 0;               // when non-zero, each write stores at most this
  std::optional<std::size_t> full_after = {};  // after this many bytes a file takes no more
  // A file that takes no more is out of space: one that held bytes before
  // is then cut to zero on restart() and takes at most `room_after_cut`
  // bytes from its start (any number when none is given).
  bool no_space = false;
  std::optional<std::size_t> room_after_cut = {};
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
      if (r == name) return platform::created::refused();
    }
    if (name == f_.archive_name && open_archive.identity()) {
      return platform::created::archive_itself();
    }
    std::error_code ignored;
    const bool held_bytes = std::filesystem::is_regular_file(name, ignored) &&
                            std::filesystem::file_size(name, ignored) > 0;
    platform::created made = platform::system_disk().create(parts, open_archive);
    if (made.file) {
      made.file = std::make_unique<faultyfile>(std::move(made.file), f_, name, held_bytes);
    }
    return made;
  }

  std::vector<std::string> creates;  // every name asked for, in order

 private:
  class faultyfile : public platform::outfile {
   public:
    faultyfile(std::unique_ptr<platform::outfile> real, const faults& f, std::string name,
               bool held_bytes)
        : real_(std::move(real)),
          f_(f),
          name_(std::move(name)),
          held_bytes_(held_bytes),
          room_(f.full_after) {}
    bool fit(std::uint64_t size) override {
      for (const std::string& u : f_.unfit) {
        if (u == name_) return false;
      }
      return real_->fit(size);
    }
    std::size_t write(const std::uint8_t* data, std::size_t n) override {
      if (f_.write_at_most != 0 && n > f_.write_at_most) n = f_.write_at_most;
      if (room_) {
        const std::size_t room = *room_ > written_ ? *room_ - written_ : 0;
        if (n > room) n = room;
        if (n == 0) return 0;
      }
      const std::size_t stored = real_->write(data, n);
      written_ += stored;
      return stored;
    }
    // Cut as the system's file would be: the real file is closed, emptied
    // and opened again, now as a file that held nothing.
    bool restart() override {
      if (!f_.no_space || !held_bytes_) return false;
      static_cast<void>(real_->close());
      std::filesystem::resize_file(name_, 0);
      const std::vector<std::string_view> parts = {name_};
      real_ = platform::system_disk().create(parts, nowhere_).file;
      if (!real_) throw std::runtime_error("cannot open " + name_ + " again");
      held_bytes_ = false;
      written_ = 0;
      room_ = f_.room_after_cut;
      return true;
    }
    bool close() override { return real_->close() && !f_.close_fails; }

   private:
    // The reopened file is never the archive: that case is decided before.
    class closedarchive : public platform::archive {
     public:
      std::uint64_t length() const override { return 0; }
      std::size_t read(std::uint64_t, std::uint8_t*, std::size_t) override { return 0; }
      const std::string& path() const override { return path_; }
      std::string ended_early() const override { return {}; }
      std::optional<platform::fileid> identity() const override { return std::nullopt; }
      bool piped() const override { return false; }
      void close() override {}

     private:
      std::string path_;
    };

    std::unique_ptr<platform::outfile> real_;
    const faults& f_;
    std::string name_;
    bool held_bytes_;
    std::optional<std::size_t> room_;
    std::size_t written_ = 0;
    closedarchive nowhere_;
  };

  faults f_;
};

}  // namespace tamsel::testkit
