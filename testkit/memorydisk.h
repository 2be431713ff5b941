// A disk for in-process runs of the driver: the archives it knows are held
// in memory, each under its path and with the size its lookup reports, and
// the entry files are made by another disk (the system's by default, or a
// faultydisk). So a test runs the tool's own per-path handling, catch lines
// and status included, against bytes and sizes of its choice. Its write side
// (platform/newfile.h) makes new files in memory too, failing where
// `newfaults` say, so that what a program writes whole can be read again.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/errors.h"
#include "platform/disk.h"
#include "platform/joined.h"
#include "platform/newfile.h"
#include "testkit/fakes.h"

namespace tamsel::testkit {

class memorydisk : public platform::disk, public platform::newfiles {
 public:
  explicit memorydisk(platform::disk& entries = platform::system_disk()) : entries_(&entries) {}

  // Puts an archive of `bytes` at `path`, a file of its own (a new one
  // where one was there before). A lookup reports it as `z` bytes long, and
  // the open file as `length` (both its size when none is given).
  void add(const std::string& path, std::string bytes, std::optional<std::uint64_t> z = {},
           std::optional<std::uint64_t> length = {}) {
    const std::uint64_t size = bytes.size();
    known_[path] =
        std::make_shared<known>(known{std::move(bytes), z ? *z : size, length ? *length : size,
                                      static_cast<std::uint64_t>(++stamp_), stamp_});
  }

  // Makes `path` another name of the file at `existing` (a hard link).
  void link(const std::string& path, const std::string& existing) {
    known_[path] = known_.at(existing);
  }

  // Puts something that is not a regular file (a directory, a FIFO) at
  // `path`: a look finds it, an open fails.
  void add_special(const std::string& path) { specials_.push_back(path); }

  // Returns the bytes of the file at `path`; none when there is none.
  std::optional<std::string> bytes(const std::string& path) const {
    const auto it = known_.find(path);
    if (it == known_.end()) return std::nullopt;
    return it->second->bytes;
  }

  // Returns every path that names a file, in order.
  std::vector<std::string> paths() const {
    std::vector<std::string> all;
    for (const auto& [path, file] : known_) all.push_back(path);
    return all;
  }

  std::optional<platform::found> look(const std::string& path) override {
    for (const std::string& s : specials_) {
      if (s == path) return platform::found{{~std::uint64_t{0}, 0}, false};
    }
    const auto it = known_.find(path);
    if (it == known_.end()) return std::nullopt;
    return platform::found{id_of(*it->second), true};
  }

  std::unique_ptr<platform::archive> open_regular(const std::string& path) override {
    const std::optional<platform::found> seen = look(path);
    if (seen && !seen->regular) return nullptr;
    return open(path);
  }

  bool same(const platform::fileid& a, const platform::fileid& b) const override {
    return a.device == b.device && a.node == b.node;
  }

  std::unique_ptr<platform::newfile> beside(const std::string& target, bool keep) override {
    if (keep && known_.count(target) == 0) throw FileException(target, "No such file or directory");
    const std::size_t slash = target.rfind('/');
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    const std::string path = target.substr(0, base) + "." + target.substr(base) + ".tamsel-pack-" +
                             std::to_string(++stamp_);
    add(path, "");
    return std::make_unique<memorynewfile>(*this, target, path);
  }

  // What the new files of the write side do wrong.
  newfaults faults;
  // Inputs that another program changes right after they were opened: a
  // file at the path with these bytes takes the place of the one opened.
  std::map<std::string, std::string> changed_on_open;

  std::uint64_t file_size(const std::string& path) override {
    calls.push_back("file_size " + path);
    return find(path).z;
  }

  std::unique_ptr<platform::archive> open(const std::string& path) override {
    calls.push_back("open " + path);
    const known& k = find(path);
    opened.push_back(std::make_shared<memoryarchive>(k.bytes, path, id_of(k)));
    opened.back()->claim_length(k.length);
    const auto change = changed_on_open.find(path);
    if (change != changed_on_open.end()) {
      const std::string bytes = change->second;
      changed_on_open.erase(change);
      add(path, bytes);
    }
    return std::make_unique<borrowed>(opened.back());
  }

  platform::created create(const std::vector<std::string_view>& parts,
                           const platform::archive& open_archive) override {
    creates.push_back(platform::joined(parts, '/'));
    return entries_->create(parts, open_archive);
  }

  // Returns how many bytes the reads of every archive opened gave.
  std::uint64_t bytes_read() const {
    std::uint64_t total = 0;
    for (const auto& file : opened) total += file->bytes_read;
    return total;
  }

  // Every lookup and open asked for, in order ("file_size P", "open P").
  std::vector<std::string> calls;
  // Every entry file asked for, its parts joined by '/', in order.
  std::vector<std::string> creates;
  // The archives that open() gave, in order, kept for a look after the run.
  std::vector<std::shared_ptr<memoryarchive>> opened;

 private:
  struct known {
    std::string bytes;
    std::uint64_t z;
    std::uint64_t length;
    std::uint64_t node;
    std::int64_t changed;  // a stamp of its last change
  };

  static platform::fileid id_of(const known& k) {
    return {~std::uint64_t{0}, k.node, k.bytes.size(), k.changed, k.changed};
  }

  const known& find(const std::string& path) const {
    const auto it = known_.find(path);
    if (it == known_.end()) throw FileException(path, "No such file or directory");
    return *it->second;
  }

  // A new file of the write side, its bytes at its own path on the disk.
  class memorynewfile : public platform::newfile {
   public:
    memorynewfile(memorydisk& disk, std::string target, std::string path)
        : disk_(disk), target_(std::move(target)), path_(std::move(path)) {}
    ~memorynewfile() override {
      if (!replaced_) disk_.known_.erase(path_);
    }
    void write(const std::uint8_t* data, std::size_t n) override {
      if (disk_.faults.write_fails && *disk_.faults.write_fails == writes_++) full();
      bytes().append(reinterpret_cast<const char*>(data), n);
    }
    void write_at(std::uint64_t offset, const std::uint8_t* data, std::size_t n) override {
      if (disk_.faults.write_at_fails) full();
      bytes().replace(static_cast<std::size_t>(offset), n, reinterpret_cast<const char*>(data), n);
    }
    void flush() override {
      if (disk_.faults.flush_fails) throw FileException(target_, "Input/output error");
    }
    std::unique_ptr<platform::archive> read_back() override {
      std::string b = bytes();
      if (disk_.faults.read_back_differs && !b.empty()) b.back() = static_cast<char>(~b.back());
      auto back = std::make_unique<memoryarchive>(b, path_, id_of(*disk_.known_.at(path_)));
      if (disk_.faults.read_back_fails) {
        // Its length as it should be, but its last byte cannot be read.
        back = std::make_unique<memoryarchive>(b.substr(0, b.empty() ? 0 : b.size() - 1), path_);
        back->claim_length(b.size());
      }
      return back;
    }
    void replace() override {
      if (disk_.faults.replace_fails) throw FileException(target_, "Permission denied");
      known& k = *disk_.known_.at(path_);
      k.z = k.length = k.bytes.size();
      disk_.known_[target_] = disk_.known_.at(path_);
      disk_.known_.erase(path_);
      replaced_ = true;
    }

   private:
    [[noreturn]] void full() { throw FileException(target_, "No space left on device"); }
    std::string& bytes() {
      known& k = *disk_.known_.at(path_);
      k.changed = ++disk_.stamp_;
      return k.bytes;
    }

    memorydisk& disk_;
    std::string target_;
    std::string path_;
    std::size_t writes_ = 0;
    bool replaced_ = false;
  };

  // The driver owns what open() returns; the disk keeps the archive itself,
  // so that a test can look at it after the run.
  class borrowed : public platform::archive {
   public:
    explicit borrowed(std::shared_ptr<memoryarchive> file) : file_(std::move(file)) {}
    std::uint64_t length() const override { return file_->length(); }
    std::size_t read(std::uint64_t offset, std::uint8_t* data, std::size_t n) override {
      return file_->read(offset, data, n);
    }
    const std::string& path() const override { return file_->path(); }
    std::string ended_early() const override { return file_->ended_early(); }
    std::optional<platform::fileid> identity() const override { return file_->identity(); }
    bool piped() const override { return file_->piped(); }
    void close() override { file_->close(); }

   private:
    std::shared_ptr<memoryarchive> file_;
  };

  platform::disk* entries_;
  // Each path's file; two paths share one through link().
  std::map<std::string, std::shared_ptr<known>> known_;
  std::vector<std::string> specials_;
  std::int64_t stamp_ = 0;
};

}  // namespace tamsel::testkit
