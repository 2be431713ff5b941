// The byte image: the head of one archive file in memory, from its first
// byte through its record table. Every index is checked against the file's
// length L; the bytes are read from the file as the decoding reaches them,
// which may move those held before (see view()).
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "common/bounds.h"
#include "common/source.h"

namespace tamsel {

class image {
 public:
  // An image of the file behind `from`, which must outlive it. Holds no
  // byte yet.
  explicit image(source& from) : from_(&from), size_(from.length()) {}

  // An image that holds a copy of the given bytes from the start (tests and
  // tools).
  static image copy_of(const void* data, std::size_t length);

  // Returns L, the length of the whole file.
  std::uint64_t size() const { return size_; }

  // Returns the byte at `index`, checked at check site `site`, reading it in
  // first when it is not held yet.
  std::uint8_t at(std::uint64_t index, unsigned site) const {
    check(index < size_, site);
    if (index >= held_) hold(index + 1);
    return bytes_[static_cast<std::size_t>(index)];
  }

  // Returns the position of the first zero byte at or after `from`, or L
  // when there is none, reading in what it looks at.
  // Requires: from < size().
  std::uint64_t find_zero(std::uint64_t from) const;

  // Reads in the bytes up to `end` (at most L) that are not held yet.
  // Raises std::bad_alloc when they cannot be held, FileException
  // when the read fails.
  void hold(std::uint64_t end) const;

  // Returns `n` held bytes from `start`, a view that lives as long as the
  // image and no further hold() is made.
  // Requires: start + n <= held().
  std::string_view view(std::uint64_t start, std::size_t n) const {
    assert(start <= held_ && n <= held_ - start);
    return {reinterpret_cast<const char*>(bytes_.get()) + start, n};
  }

  // Returns how many bytes from the start are held.
  std::uint64_t held() const { return held_; }

 private:
  image() = default;

  struct release {
    void operator()(std::uint8_t* p) const;
  };

  // Reading bytes in does not change what the image stands for, the file.
  source* from_ = nullptr;
  std::uint64_t size_ = 0;
  mutable std::unique_ptr<std::uint8_t[], release> bytes_;
  mutable std::size_t held_ = 0;
};

}  // namespace tamsel
