// A running 64-bit digest of bytes, to tell whether what was read back is
// what was written without holding either: not a defence against someone
// who chooses the bytes, only against a disk or a program that changed them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tamsel::packer {

class digest {
 public:
  // Takes `n` more bytes. The result does not depend on how the bytes are
  // split between calls.
  void add(const std::uint8_t* data, std::size_t n) {
    count_ += n;
    // A step begun by the call before is filled first, then whole steps go
    // at a time: eight words in eight lanes that do not wait on each other.
    if (filled_ != 0) {
      const std::size_t k = n < kStep - filled_ ? n : kStep - filled_;
      std::memcpy(pending_.data() + filled_, data, k);
      filled_ += k;
      data += k;
      n -= k;
      if (filled_ < kStep) return;
      step(pending_.data());
      filled_ = 0;
    }
    for (; n >= kStep; data += kStep, n -= kStep) step(data);
    if (n > 0) std::memcpy(pending_.data(), data, n);
    filled_ = n;
  }

  // Returns the digest of the bytes taken so far.
  std::uint64_t value() const {
    digest d = *this;
    // The last bytes padded with zeros; the count tells them from zeros taken.
    if (d.filled_ != 0) {
      std::memset(d.pending_.data() + d.filled_, 0, kStep - d.filled_);
      d.step(d.pending_.data());
    }
    std::uint64_t s = mixed(count_ << 3);
    for (const std::uint64_t lane : d.lanes_) s = mixed(s ^ lane);
    return s;
  }

 private:
  static constexpr std::size_t kLanes = 8;
  static constexpr std::size_t kStep = 8 * kLanes;

  // The eight bytes at `p` as a little-endian word, on every host.
  static std::uint64_t little_endian(const std::uint8_t* p) {
    std::uint64_t w = 0;
    for (unsigned i = 0; i < 8; ++i) w |= std::uint64_t{p[i]} << (8 * i);
    return w;
  }

  static std::uint64_t mixed(std::uint64_t x) {
    x *= 0x9E3779B97F4A7C15u;
    return x ^ (x >> 29);
  }

  void step(const std::uint8_t* p) {
    for (std::size_t l = 0; l < kLanes; ++l)
      lanes_[l] = mixed(lanes_[l] ^ little_endian(p + 8 * l));
  }

  // The same start turned by a byte more in each lane.
  std::array<std::uint64_t, kLanes> lanes_ = {
      0xCBF29CE484222325u, 0xF29CE484222325CBu, 0x9CE484222325CBF2u, 0xE484222325CBF29Cu,
      0x84222325CBF29CE4u, 0x222325CBF29CE484u, 0x2325CBF29CE48422u, 0x25CBF29CE4842223u};
  std::array<std::uint8_t, kStep> pending_ = {};
  std::size_t filled_ = 0;
  std::uint64_t count_ = 0;
};

}  // namespace tamsel::packer
