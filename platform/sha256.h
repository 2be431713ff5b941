// SHA-256 as the system computes it: libcrypto on POSIX, CNG on Windows.
// Only the programs that check entries link it; the tool itself needs none.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace tamsel::platform {

class sha256 {
 public:
  using digest = std::array<std::uint8_t, 32>;

  // Starts a hash. Raises Exception when the system has no SHA-256.
  sha256();
  ~sha256();
  sha256(const sha256&) = delete;
  sha256& operator=(const sha256&) = delete;

  // Adds `n` bytes.
  void add(const std::uint8_t* data, std::size_t n);

  // Returns the digest of the bytes added. Requires: called once, last.
  digest finish();

 private:
  struct state;
  std::unique_ptr<state> state_;
};

}  // namespace tamsel::platform
