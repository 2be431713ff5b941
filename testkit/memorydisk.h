// A disk for in-process runs of the driver: the archives it knows are held
// in memory, each under its path and with the size its lookup reports, and
// the entry files are made by another disk (the system's by default, or a
// faultydisk). So a test runs the tool's own per-path handling, catch lines
// and status included, against bytes and sizes of its choice.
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
#include "testkit/fakes.h"

namespace tamsel::testkit {

class memorydisk : public platform::disk {
 public:
  explicit memorydisk(platform::disk& entries = platform::system_disk()) : entries_(&entries) {}

  // Puts an archive of `bytes` at `path`. A lookup reports it as `z` bytes
  // long, and the open file as `length` (both its size when none is given).
  void add(const std::string& path, std::string bytes, std::optional<std::uint64_t> z = {},
           std::optional<std::uint64_t> length = {}) {
    const std::uint64_t size = bytes.size();
    known_[path] = {std::move(bytes), z ? *z : size, length ? *length : size};
  }

  std::uint64_t file_size(const std::string& path) override {
    calls.push_back("file_size " + path);
    return find(path).z;
  }

  std::unique_ptr<platform::archive> open(const std::string& path) override {
    calls.push_back("open " + path);
    const known& k = find(path);
    opened.push_back(std::make_shared<memoryarchive>(k.bytes, path));
    opened.back()->claim_length(k.length);
    return std::make_unique<borrowed>(opened.back());
  }

  platform::created create(const std::vector<std::string_view>& parts,
                           const platform::archive& open_archive) override {
    return entries_->create(parts, open_archive);
  }

  // Every lookup and open asked for, in order ("file_size P", "open P").
  std::vector<std::string> calls;
  // The archives that open() gave, in order, kept for a look after the run.
  std::vector<std::shared_ptr<memoryarchive>> opened;

 private:
  struct known {
    std::string bytes;
    std::uint64_t z;
    std::uint64_t length;
  };

  const known& find(const std::string& path) const {
    const auto it = known_.find(path);
    if (it == known_.end()) throw FileException(path, "No such file or directory");
    return it->second;
  }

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
  std::map<std::string, known> known_;
};

}  // namespace tamsel::testkit
