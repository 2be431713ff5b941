// A running 64-bit digest of bytes, to tell whether what was read back is
// what was written without holding either: not a defence against someone
// who chooses the bytes, only against a disk or a program that changed them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tamsel::packer {

class digest {
 public:
  // Takes `n` more bytes. The result does not depend on how the bytes are
  // split between calls.
  void add(const std::uint8_t* data, std::size_t n) {
    count_ += n;
    // A word begun by the call before is filled first, then whole words go
    // at a time (a large share of the packer's time was here byte by byte).
    for (; n > 0 && filled_ != 0; ++data, --n) take(*data);
    for (; n >= 8; data += 8, n -= 8) {
      word_ = little_endian(data);
      mix();
    }
    for (; n > 0; ++data, --n) take(*data);
  }

  // Returns the digest of the bytes taken so far.
  std::uint64_t value() const {
    digest d = *this;
    d.word_ ^= d.count_ << 3;
    d.mix();
    return d.state_;
  }

 private:
  // The eight bytes at `p` as a little-endian word, on every host.
  static std::uint64_t little_endian(const std::uint8_t* p) {
    std::uint64_t w = 0;
    for (unsigned i = 0; i < 8; ++i) w |= std::uint64_t{p[i]} << (8 * i);
    return w;
  }

  void take(std::uint8_t b) {
    word_ |= std::uint64_t{b} << (8 * filled_);
    if (++filled_ == 8) mix();
  }

  void mix() {
    state_ = (state_ ^ word_) * 0x9E3779B97F4A7C15u;
    state_ ^= state_ >> 29;
    word_ = 0;
    filled_ = 0;
  }

  std::uint64_t state_ = 0xCBF29CE484222325u;
  std::uint64_t word_ = 0;
  unsigned filled_ = 0;
  std::uint64_t count_ = 0;
};

}  // namespace tamsel::packer
